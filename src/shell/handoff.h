// Launcher hand-off tickets: recognising them in links and arguments, and the list of tickets
// waiting for the page (taken with take_pending_launcher_handoffs).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::shell {

inline constexpr std::string_view kDeepLinkScheme = "korvex-site";
inline constexpr std::string_view kHandoffEvent = "launcher-handoff";

// The ticket in a hand-off link (korvex-site://handoff?ticket=<40 hex>, or a korvex-site: link
// whose path begins "/handoff") or in an argument "--handoff=<40 hex>"; nullopt otherwise.
std::optional<std::string> extract_handoff_ticket(std::string_view text);

// True when `text` is a link of our own scheme (what the deep-link state remembers).
bool is_own_scheme_link(std::string_view text);

// Tickets waiting for the page, in arrival order, duplicates kept. Thread-safe.
class PendingHandoffTickets {
 public:
  void append(std::string ticket);
  // Returns the whole list and leaves it empty.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> tickets_;  // guarded by mutex_
};

// What delivering a ticket does besides appending it. Main thread.
struct HandoffDelivery {
  std::function<void(const std::string& ticket)> emit;  // "launcher-handoff" to the page
  std::function<void()> present;                       // show, de-iconify, raise the main window
};

// Appends the ticket (an empty one is skipped); with `emit`, sends the event once; then presents
// the main window.
void deliver_handoff_ticket(PendingHandoffTickets& pending, const HandoffDelivery& delivery,
                            std::string ticket, bool emit);

// Tickets of an argument list, each argument read once, in order. `skip_first` leaves out the
// program path.
std::vector<std::string> tickets_in_arguments(const std::vector<std::string>& args, bool skip_first);

// The start URL the deep-link "get current" query answers: the last own-scheme link of the
// process's arguments, replaced by a later second instance's one. Thread-safe.
class DeepLinkState {
 public:
  // Remembers the last own-scheme link of `args` (if any); returns whether there was one.
  bool take_from_arguments(const std::vector<std::string>& args);
  [[nodiscard]] std::optional<std::string> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> current_;  // guarded by mutex_
};

}  // namespace korvex::shell
