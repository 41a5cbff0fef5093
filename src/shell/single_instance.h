// One running copy per profile. The profile's instance folder,
// <profile>/.local/state/com.korvex.site (the profile folder as the whole program has it: HOME
// when absolute, else the passwd entry's home), is a private folder of this user, held to the
// rule of every private folder; the first copy holds an exclusive flock on the file
// "instance.lock" made in that folder once it is private (no other user can open it, so no other
// user can take the lock, whatever they opened of the folder before), for as long as it runs.
//
// Beside the lock the copy holds a name no file operation can remove: a Linux abstract Unix
// socket named from the user's uid and the profile folder's device and inode (so every spelling of
// HOME, a link or a bind mount of it, gives the same name), in the first of a few slots that is
// free. A later start looks there first: a listener of this user at one of those names is the
// running copy, whatever happened to its instance folder (moved, renamed, removed), to its socket
// file or to the disk, and the start hands its working folder, arguments and start-up id over to
// it, waits for the acknowledgement and exits 0, without ever opening a display. A listener of
// another user at one of those names (anyone can bind an abstract name) never hears a word and
// stops no start: that slot is passed over. A start that takes the lock and then finds a copy of
// this user at one of the names (its folder was removed under it) lets the lock go and hands over.
//
// The lock says whether a copy is alive where the names cannot (all their slots taken by other
// users, another network namespace): the kernel lets it go with the process, so a reused pid or a
// dead copy's socket fools nobody. A start that cannot have the lock (no profile folder, the folder
// refused by the rule or impossible to make) is told so (InstanceClaim::no_lock) and must end
// without running.
//
// The names cannot be counted on (other users may hold every slot; a start in another network
// namespace sees other names; a profile folder replaced by a new one has a new inode), so a copy
// that serves keeps its lock where a later start looks for it: it watches the instance folder,
// every folder above it up to the profile folder, and the lock file, and as soon as the lock file
// at the instance folder's path is no longer the one it holds (the folder moved, removed, or the
// profile folder replaced), it makes the folder again by the rule for private folders, takes the
// lock there and writes its record; what cannot be done now is tried again every 2 s. The profile
// folder itself is never made: its lock is taken again once the user has made it. When another
// start took the lock at the path first, the copy says loudly that two copies may now run. A start
// that made the lock afresh while other users hold every name says so on standard error.
//
// The copy also listens on a Unix socket in a folder of its own that it makes afresh, with a name
// nobody can guess, in $XDG_RUNTIME_DIR (else /tmp, where the path stays under the system's limit
// for a socket's path), and writes the socket's path with its pid, and later the page's language,
// into the record "instance" in the instance folder: the way in when the names are taken, and the
// language of a later start's message. The copy writes the record again when it is removed or
// changed under it, and tries again while it cannot be written (a full disk); a copy that takes the
// lock after a crash removes the socket the dead copy's record names.
//
// While a copy runs a later start never runs beside it: when the copy does not answer in time
// (stopped, hung, still starting), the later start is told so (InstanceClaim::unanswered) and must
// end without doing what it was started for. The acknowledgement decides: a later start that has
// read it reports its hand-off taken, however late; one that gives up first shuts its reading side,
// so the copy's acknowledgement fails and the message is dropped unanswered, and its hand-off is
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
// The record of the running copy in the instance folder.
inline constexpr std::string_view kInstanceRecordName = "instance";
// The file in the instance folder whose flock the running copy holds.
inline constexpr std::string_view kInstanceLockName = "instance.lock";
// How many abstract socket names a profile has (the copy binds the first free one).
inline constexpr unsigned kInstanceNameSlots = 4;

std::string encode_instance_message(const SecondInstanceMessage& message);
std::optional<SecondInstanceMessage> decode_instance_message(std::string_view text);

struct InstanceOptions {
  std::string dir;  // the instance folder; empty: default_instance_dir()
  // The profile folder whose identity names the copy's abstract sockets; empty: the profile the
  // instance folder lies in (three folders above it), or the instance folder itself when it does
  // not lie at .local/state/com.korvex.site.
  std::string profile;
  // Where the socket's own folder is made, the first that can hold it; empty: $XDG_RUNTIME_DIR
  // (when it is an absolute path to a folder of this user), then /tmp.
  std::vector<std::string> socket_places;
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

// The profile's instance folder (not created); empty when there is no profile folder.
std::string default_instance_dir();

// The abstract socket name (without its leading NUL) of `slot` for the profile folder at
// `profile` and the user `uid`; none when the profile folder cannot be looked at.
std::optional<std::string> instance_socket_name(const std::string& profile, uid_t uid, unsigned slot);

// The first instance's side: the lock, the record and the listening socket.
struct InstanceClaim;

class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Serves the socket on the default main context; `on_message` runs on the main thread for
  // every accepted message. Peers of another uid, over-long and malformed messages, and
  // connections that do not deliver within the message timeout are dropped. From here on the
  // record is written again whenever it is removed or changed under the copy.
  void serve(std::function<void(SecondInstanceMessage)> on_message);

  // Connections being read now (never more than the options' maximum).
  [[nodiscard]] std::size_t connections() const;

  // The socket later starts reach this copy at; empty when it has none.
  [[nodiscard]] const std::string& socket_path() const;

  // The abstract socket name this copy holds (without its leading NUL); empty when every slot was
  // taken by another user.
  [[nodiscard]] const std::string& socket_name() const;

  // Records the page's language ("zh-CN") in the record, for the words of a later start that
  // finds this copy not answering. Anything but a language tag is not recorded.
  void record_page_language(std::string_view language);

  struct Impl;

 private:
  friend struct InstanceClaim;
  InstanceServer() = default;
  std::unique_ptr<Impl> impl_;
};

// A later start's side of one hand-over on the connected socket `fd`: sends `payload`, ends its
// writing side and waits until `deadline` for the copy's acknowledgement. An acknowledgement read
// is the hand-over taken, however late it is read; once the wait is given up the reading side is
// shut, so an acknowledgement the copy tries after that fails on its side (and it drops the message).
velmor::Status hand_over_message(int fd, const std::string& payload, std::chrono::steady_clock::time_point deadline);

// A copy that holds the lock, as its record describes it.
struct RunningCopy {
  pid_t pid = 0;          // 0: not written yet (the copy is still starting)
  std::string socket;     // where it listens; empty when it has no socket
  std::string language;   // its page's language; empty when not known
};

// What the record says: "<pid>\n<socket path>\n<language>\n", the last two possibly empty.
// Anything else reads as nothing known.
RunningCopy running_copy_from(std::string_view record_text);
// The record for `copy`.
std::string record_of(const RunningCopy& copy);

// Why a start cannot have the profile's lock.
struct NoLock {
  std::string folder;  // the instance folder; empty when there is no profile folder
  std::string reason;  // the system's or the folder rule's words
  // The folder (or the link in its place, where that leads, or a folder above it) belongs to this
  // other user; `other_owned` is the path of what that user owns (or the folder a link of the
  // user leads to).
  std::optional<uid_t> other_owner;
  std::string other_owned;
};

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
  // Set: the profile's lock cannot be had; this process must end without starting.
  std::optional<NoLock> no_lock;

  static velmor::Result<InstanceClaim> claim(const SecondInstanceMessage& message, InstanceOptions options);
};

}  // namespace korvex::shell
