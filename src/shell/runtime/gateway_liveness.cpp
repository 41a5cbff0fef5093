/*
 * Parses the page's purpose and socket words and keeps a per-gateway record of health misses that
 * decides when to give the gateway up. Every check goes through take: a working socket or a
 * healthy answer wipes the record, and otherwise the miss is counted.
 */
#include "shell/runtime/gateway_liveness.h"

#include "velmor/gateway/health.h"

namespace korvex::shell::runtime {

std::optional<CheckPurpose> check_purpose_from_text(std::string_view text) {
  if (text == "look") return CheckPurpose::Look;
  if (text == "reconnect") return CheckPurpose::Reconnect;
  return std::nullopt;
}

std::optional<PageSocket> page_socket_from_text(std::string_view text) {
  if (text == "none") return PageSocket::None;
  if (text == "working") return PageSocket::Working;
  return std::nullopt;
}

std::string gave_up_on_reconnect_text() {
  return "openclaw gateway did not answer /_health within " + velmor::duration_short_form(velmor::kHealthRequestTimeout) +
         ", and the page had no working connection to it";
}

std::string gave_up_on_misses_text() {
  return "openclaw gateway did not answer /_health at " + std::to_string(kMissesToGiveUp) + " checks over " +
         velmor::duration_short_form(kMissSpan) + ", and nothing came from it on the page's connection";
}

std::optional<std::string> HealthMisses::take(const Check& check) {
  // Frames on the page's connection are proof of life, whatever the health path says.
  if (check.socket == PageSocket::Working || check.healthy) {
    clear();
    return std::nullopt;
  }
  // The first miss starts the span clock.
  if (count_ == 0) first_ = check.at;
  ++count_;
  // A reconnect miss gives up at once, whatever the count.
  if (check.purpose == CheckPurpose::Reconnect) return gave_up_on_reconnect_text();
  // Both limits must hold. For misses at 0s, 10s and 20s, the count reaches 3 but the span is only
  // 20s, so the gateway is kept. A fourth miss at 35s gives it up.
  if (count_ >= kMissesToGiveUp && check.at - first_ >= kMissSpan) return gave_up_on_misses_text();
  return std::nullopt;
}

void HealthMisses::clear() {
  count_ = 0;
  first_ = {};
}

}  // namespace korvex::shell::runtime
