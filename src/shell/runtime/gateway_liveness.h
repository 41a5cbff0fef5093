// When a held gateway that misses its health checks is given up.
//
// A gateway that works is never stopped: an open page connection that delivers frames proves it
// alive, and one late answer to a health request (a busy event loop, a loaded machine) proves
// nothing. A status check gives the gateway up only
//   - when the user asks to connect again (重新连接) while the page has no working connection to it
//     and it misses the health request, or
//   - when its misses go on (kMissesToGiveUp of them, the first kMissSpan or longer before the
//     last) and the page has had no working connection to it at any of those checks.
// A page load or a token renewal is an ordinary check: on its own it never stops a gateway.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::shell::runtime {

// Why a status check is made.
enum class CheckPurpose {
  Look,       // a page load, a token renewal, a re-check while a start runs elsewhere
  Reconnect,  // the user's 重新连接
};

// "look" and "reconnect", as the page names them; none for any other text.
std::optional<CheckPurpose> check_purpose_from_text(std::string_view text);

// What the page says about its connection to the gateway when it asks.
enum class PageSocket {
  None,     // no connection past its handshake (never opened, connecting, given up)
  Working,  // open past its handshake, and frames arrive (the page gives up a silent one)
};

// "working" and "none"; none for any other text.
std::optional<PageSocket> page_socket_from_text(std::string_view text);

inline constexpr int kMissesToGiveUp = 3;
inline constexpr std::chrono::seconds kMissSpan{30};

// "openclaw gateway did not answer /_health within 2s, and the page had no working connection to it"
std::string gave_up_on_reconnect_text();
// "openclaw gateway did not answer /_health at 3 checks over 30s, and nothing came from it on the page's connection"
std::string gave_up_on_misses_text();

// The record of one held gateway's health misses; a new gateway starts a new record.
class HealthMisses {
 public:
  using Clock = std::chrono::steady_clock;

  struct Check {
    CheckPurpose purpose = CheckPurpose::Look;
    PageSocket socket = PageSocket::None;
    // Whether the health request was answered in time (not asked when the socket works).
    bool healthy = true;
    Clock::time_point at;
  };

  // Takes one check into the record. Returns the reason to give the gateway up, or none to keep it.
  std::optional<std::string> take(const Check& check);
  // Forgets every miss (a new gateway is held).
  void clear();

  [[nodiscard]] int count() const { return count_; }

 private:
  int count_ = 0;
  Clock::time_point first_{};
};

}  // namespace korvex::shell::runtime
