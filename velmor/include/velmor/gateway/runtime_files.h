// The runtime files through which other processes find a running gateway, and the ways a
// gateway is stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/runtime_error.h"
#include "velmor/base/text.h"  // trim_white and text_is_utf8, which callers use on these files
#include "velmor/process/child_process.h"

namespace velmor {

inline constexpr std::string_view kPortFileName = "openclaw.port";
inline constexpr std::string_view kTokenFileName = "openclaw.token";
inline constexpr std::string_view kPidFileName = "openclaw.pid";
inline constexpr std::string_view kUserKeyFileName = "openclaw.userkey";
// The gateway a start has started and not yet published (see record_starting_gateway).
inline constexpr std::string_view kStartingFileName = "openclaw.starting";

// The runtime folder, when its files may be read and acted on: it and the korvex home above
// it pass the rule for private folders (open_private_dir_to_read: folders of this user,
// reached only through links of this user; a missing one passes, its files are simply not
// there). Else the rule's refusal: the files of another user's folder could name anybody's
// gateway, token or process, and are never read, removed or followed. Every reader below
// takes the folder from here; stop_runtime_in's caller checks the folder it passes.
Result<std::filesystem::path> readable_runtime_dir();

// A whole runtime file as text: none when it is missing, unreadable or not valid UTF-8.
std::optional<std::string> read_runtime_text(const std::filesystem::path& file);

// A trimmed pid file: decimal, optional "+" or "-", signed 32-bit range; else none.
std::optional<std::int32_t> parse_pid_text(std::string_view text);
// A trimmed port file: decimal digits with at most one leading "+", 0..65535; else none.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// Writes port, token, pid, then the user key; each write replaces its file whole
// (temporary file + rename, mode 0600). The first failed write ends the publish: the four
// files are removed and the error returned ("publish runtime files: write <file>: <cause>").
// `written` hears each file's name once it is in place (tests stop the program there).
Status publish_runtime_files(const std::filesystem::path& runtime_dir, std::uint16_t port,
                             std::string_view token, std::uint32_t pid, std::string_view user_key,
                             const std::function<void(std::string_view file)>& written = {});
// The trimmed content of <korvex home>/runtime/openclaw.userkey; none when empty or missing,
// or when the folder is refused (readable_runtime_dir).
std::optional<std::string> read_runtime_userkey();

// Kills whatever gateway the pid file names (with its tree) and clears the runtime files:
// an unreadable pid file touches nothing; an unparsable one removes only itself; a parsed
// one removes pid, port, token and user-key files. Never fails. The caller has held
// `runtime_dir` to the rule for private folders first (make_private_dir).
void stop_runtime_in(const std::filesystem::path& runtime_dir);
// Kills the tree named by the pid file (when it parses), then removes the pid, port and
// token files in every case; the user key stays. Fails only without a profile folder, or
// with the refusal of readable_runtime_dir (then nothing is read, killed or removed).
RuntimeStatus stop_runtime_files();
// A gateway started and not yet published is found by no probe and by no pid file: were the
// program killed before the runtime files name it (while it starts, during its health wait,
// between its health and the files, or half-way through them), it would run on unknown, on
// the user's state and the port the next start picks. So a start records it first, under the
// runtime lock and before the child runs its program (SpawnOptions::hold_until_run), in
// openclaw.starting: its pid, its start time (clock ticks since boot, /proc/<pid>/stat) and
// the boot's id, a JSON object {"pid", "startTime", "bootId"} written whole (mode 0600). The
// record goes once the runtime files name the gateway, or once the gateway has been ended.
Status record_starting_gateway(const std::filesystem::path& runtime_dir, pid_t pid);
void forget_starting_gateway(const std::filesystem::path& runtime_dir);

// Whether openclaw.starting names a gateway that runs now (this boot, the same start time, a
// process of this user) and that this process did not start (it is not its descendant): a gateway a
// start killed before publishing it left running, whose user nobody can tell. A link in the
// record's place is not followed (false).
bool unpublished_gateway_of_another_start(const std::filesystem::path& runtime_dir);

// Ends the gateway a start killed before publishing it left running, as the next start's first
// step, under the runtime lock: the process openclaw.starting names, its process group and its
// descendants, but only while that pid still names the very process recorded (this boot, the
// same start time, a process of this user): one that ended, or another process (of this user or
// another) that got its pid since, never gets a signal. The record goes in every case; a link
// in its place is neither read nor followed. Never fails. The caller has held `runtime_dir` to
// the rule for private folders first (make_private_dir).
void stop_unpublished_gateway(const std::filesystem::path& runtime_dir);

// Kills the process and all its descendants (and its group when it leads one), then waits
// a bounded time until they are gone. Ids 0, 1 and this process are never signalled.
void kill_process_tree(std::uint32_t pid);
// Ends the gateway this process started (its whole process group), waits for it, and
// removes the port and token files; the pid and user-key files stay. With `only_if_port`
// the two files go only while the port file still names that port: a gateway given up late
// must not take the files another start has published meanwhile; in a folder that
// readable_runtime_dir refuses no file is read or removed. Never fails.
void stop_spawned_runtime(ChildProcess& child, std::optional<std::uint16_t> only_if_port = std::nullopt);

// Whether a process is a gateway this user started from one of its runtimes: a process of
// this uid whose program (/proc/<pid>/exe) is an installed runtime's own `node`
// (<korvex home>/openclaw/<version>/node), or, with a developer runtime set, a program named
// node whose arguments are exactly <program> <dir>/upstream/openclaw/openclaw.mjs gateway or
// whose environment names a configuration under this user's <korvex home>/users. Never by
// the process's title or arguments alone: the gateway retitles itself (process.title), which
// overwrites its arguments. Ids read from a pid file are only killed when this holds;
// anything else (another program that merely mentions "openclaw") is left alone.
bool looks_like_gateway(pid_t pid);

}  // namespace velmor
