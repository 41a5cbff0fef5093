// Files and folders that only the user may read: folders 0700, files 0600, written
// through a temporary file in the same folder and renamed into place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

// Creates `dir` and its missing parents, each new folder with mode 0700. Existing
// folders keep their mode.
Status create_private_dirs(const std::filesystem::path& dir);

// A private folder of this user at `dir`, the one rule for every folder the program keeps to
// itself:
// - missing: it is made, with its missing parents, each 0700;
// - a folder of this user: it ends without group and other bits (0700), even when it was
//   there before;
// - a link of this user (a folder moved to another disk, with a link left in its place): the
//   link is followed, through further links of this user, to a folder of this user, which is
//   made private; the link stays;
// - anything else is refused and left as it is, with a text that says what was found: "<dir>
//   is a link of another user (uid <n>)", "<dir> is a folder of another user (uid <n>)",
//   "<dir> links to <target>, a folder (or a link) of another user (uid <n>)", "<dir> links to
//   <target>: <system error>" (missing, not a folder), or the system's error alone (a file in
//   its place).
// The user is the effective user, compared by uid.
Status make_private_dir(const std::filesystem::path& dir);

// make_private_dir for `top` and each folder below it down to `dir` (`top` must be `dir` or
// one of its parents; else `dir` alone): every folder of the chain is private, or the first
// one that is not refuses.
Status make_private_dir(const std::filesystem::path& dir, const std::filesystem::path& top);

// Why the folder at `dir` could not be opened, from the system's error `code`, in the rule's
// words: a folder of another user that keeps this user out (mode 0700), `dir` or one above it, is
// "<folder> is a folder of another user (uid <n>)"; a link of `dir` that leads where nothing is,
// "<dir> links to <target>: <the system's words>"; else the system's words after `dir`.
Error folder_open_refusal(const std::filesystem::path& dir, int code);

// The same rule for reading: the folder at `dir` opened, to read the files in it, only when
// make_private_dir would take it (a folder of this user, or a link of this user leading
// through links of this user to one); nothing is made or changed (a folder open to others
// is read as it is). None when nothing is at `dir`. What make_private_dir refuses is
// refused with its text: nothing is ever read from a folder of another user, or through a
// link of one.
Result<std::optional<UniqueFd>> open_private_dir_to_read(const std::filesystem::path& dir);

// open_private_dir_to_read for `top` and each folder below it down to `dir` (as the chain of
// make_private_dir): the first refusal refuses, a missing folder gives none; the descriptor
// is `dir`'s.
Result<std::optional<UniqueFd>> open_private_dir_to_read(const std::filesystem::path& dir,
                                                         const std::filesystem::path& top);

// How a whole-file replacement failed: the step, and the system's error number.
struct ReplaceFailure {
  enum class Step : std::uint8_t { kWrite, kRename };
  Step step;
  int code;
};

struct ReplaceOptions {
  std::filesystem::path temp;  // the temporary file, in the target's folder
  mode_t mode = 0600;          // the new file's mode, whatever the umask
  bool keep_temp_on_failed_rename = false;
};

// Replaces `file` whole with `content`: the bytes go to `options.temp` (created, or truncated
// when a stale one is there, never through a link in its place), reach the disk, and the
// temporary file is renamed over `file`. Readers see the old file or the new one, never half
// of one, and a crash never leaves an empty file in place of a good one. The old file stays
// on every failure. The temporary file is removed after a failed write, and after a failed
// rename unless `keep_temp_on_failed_rename`.
std::expected<void, ReplaceFailure> replace_file_whole(const std::filesystem::path& file, std::string_view content,
                                                       const ReplaceOptions& options);

// replace_file_whole with mode 0600 through "<file>.tmp-<random>"; the error is the system's.
Status write_private_file(const std::filesystem::path& file, std::string_view content);

// Whether `name` is one that write_private_file gives the temporary file of a file named
// `file_name`: "<file_name>.tmp-" followed by 12 lower-case hex digits.
bool is_private_file_temp_name(std::string_view name, std::string_view file_name);

// Removes what write_private_file left beside `file` when its program was killed between the
// write and the rename (a copy of what `file` holds: a token, say): the regular files of that
// name in `file`'s folder; never a folder, never a link. The caller holds what every writer of
// `file` takes (the start's lock), so that none of them is at work.
void remove_private_file_leftovers(const std::filesystem::path& file);

// The temporary name of a writer that works outside any lock, so that what it leaves when its
// program is killed between the write and the rename can be told from what a live writer is
// still writing: "<file name>.<pid>.<n>.tmp", with the writer's pid and a number of its own
// (both decimal).
std::string writer_temp_name(std::string_view file_name, pid_t pid, std::uint64_t number);

// Removes, in the folder open at `folder`, the files of writer_temp_name's form for `file_name`
// whose writer is not at work: a process that no longer exists, or this process when
// `own_at_work` says no write of it uses that number. A process that exists (of this user or
// another, and one that got a dead writer's pid since) keeps its files. Only regular files go,
// by their name in that folder: never a folder, never a link (nor what it leads to).
void remove_dead_writers_temps(int folder, std::string_view file_name,
                               const std::function<bool(std::uint64_t number)>& own_at_work);

}  // namespace velmor
