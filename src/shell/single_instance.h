// One running copy per user. The first process holds an exclusive flock on "instance.lock" and
// listens on the Unix socket "instance.sock" in $XDG_RUNTIME_DIR/com.korvex.site/ (fallback
// /tmp/korvex-site-<uid>/; the folder is created 0700 and must be ours and not a symlink).
// A later process sends its working folder, arguments and start-up id to it, waits for the
// acknowledgement and exits 0, without ever opening a display.
//
// The lock says whether a copy is alive: the kernel lets it go with the process (however it ends),
// so a pid used again by another program, or a socket a dead copy left, fools nobody. While the
// lock is held a later start never runs beside its holder: when the holder does not answer in
// time (stopped, hung, still starting), the later start is told so (InstanceClaim::unanswered)
// and must end without doing what it was started for. The holder writes its pid, and later the
// page's language, into the lock file, for the later start's words. A message whose sender has
// gone by the time it is read (it gave up waiting) is dropped unanswered, so its hand-off is
// never taken after its start was told that nothing happened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"

namespace korvex::shell {

struct SecondInstanceMessage {
  std::string cwd;
  std::vector<std::string> args;  // program path first
  std::string startup_id;         // DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN, possibly empty
};

inline constexpr std::size_t kMaxInstanceMessageBytes = 64 * 1024;
// The tag of this module's lines on standard error.
inline constexpr std::string_view kSingleInstanceTag = "[single-instance] ";

std::string encode_instance_message(const SecondInstanceMessage& message);
std::optional<SecondInstanceMessage> decode_instance_message(std::string_view text);

struct InstanceOptions {
  std::string dir;  // empty: the default folder described above
  // Accepts a connecting peer by its uid; default: the uid of this process.
  std::function<bool(uid_t)> peer_allowed;
  // How long a later process waits for a first one that is still starting.
  std::chrono::milliseconds wait_for_owner{15000};
  // The running copy's side: how long one connection may take to deliver its whole message
  // before it is dropped, and how many are read at once (further peers wait their turn).
  std::chrono::milliseconds message_timeout{5000};
  std::size_t max_connections = 4;
  // Where the running copy's warnings go (default: a "[single-instance] " line on stderr), and
  // its clock (for the pace of repeated warnings).
  std::function<void(const std::string&)> warn;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Repeated warnings: the first is written, later ones at most once a minute, each saying how
// many were left out since the last.
class WarningPace {
 public:
  static constexpr std::chrono::seconds kInterval{60};
  // The line to write for `text` now, or nullopt when it is left out.
  std::optional<std::string> next(const std::string& text, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::size_t left_out_ = 0;
};

// The default folder (not created).
std::string default_instance_dir();

// The first instance's side: the lock and the listening socket.
struct InstanceClaim;

class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Serves the socket on the default main context; `on_message` runs on the main thread for
  // every accepted message. Peers of another uid, over-long and malformed messages, and
  // connections that do not deliver within the message timeout are dropped.
  void serve(std::function<void(SecondInstanceMessage)> on_message);

  // Connections being read now (never more than the options' maximum).
  [[nodiscard]] std::size_t connections() const;

  // Records the page's language ("zh-CN") beside the pid in the lock file, for the words of a
  // later start that finds this copy not answering. Anything but a language tag is not recorded.
  void record_page_language(std::string_view language);

  struct Impl;

 private:
  friend struct InstanceClaim;
  InstanceServer() = default;
  std::unique_ptr<Impl> impl_;
};

// A copy that holds the lock, as its lock file describes it.
struct RunningCopy {
  pid_t pid = 0;          // 0: not written yet (the copy is still starting)
  std::string language;   // its page's language; empty when not known
};

// What the lock file says: "<pid>\n" and, once known, "<language>\n". Anything else reads as
// nothing known.
RunningCopy running_copy_from(std::string_view lock_file_text);

// The outcome of claim_instance().
struct InstanceClaim {
  std::unique_ptr<InstanceServer> server;  // set: this process is the first instance
  bool forwarded = false;                  // true: the running instance has the message
  // Set: another copy runs and cannot take this start's message (it is over the hand-over
  // limit); this process must end without starting. The text says why.
  std::string refused;
  // Set: another copy holds the lock (it is alive) but did not take the message in time; this
  // process must end without starting and without acting on its arguments.
  std::optional<RunningCopy> unanswered;

  static velmor::Result<InstanceClaim> claim(const SecondInstanceMessage& message, InstanceOptions options);
};

}  // namespace korvex::shell
