// Files and folders that only the user may read: folders 0700, files 0600, written
// through a temporary file in the same folder and renamed into place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "velmor/base/result.h"

namespace velmor {

// Creates `dir` and its missing parents, each new folder with mode 0700. Existing
// folders keep their mode.
Status create_private_dirs(const std::filesystem::path& dir);

// Takes group and other bits off an existing folder of this user (never through a link in
// its place): a folder made by an older version, or by hand, becomes 0700 again. A missing
// folder is left missing; a link or a file in its place fails with the system's error, a
// folder of another user with "not a folder of this user".
Status tighten_private_dir(const std::filesystem::path& dir);

// A private folder of this user at `dir`, the one way the program makes one: creates it and
// its missing parents (create_private_dirs), then tightens it (tighten_private_dir), so it
// ends 0700 even when it was there before. Fails as either does.
Status make_private_dir(const std::filesystem::path& dir);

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

}  // namespace velmor
