// Files and folders that only the user may read: folders 0700, files 0600, written
// through a temporary file in the same folder and renamed into place.
#pragma once

#include <filesystem>
#include <string_view>

#include "velmor/base/result.h"

namespace velmor {

// Creates `dir` and its missing parents, each new folder with mode 0700. Existing
// folders keep their mode.
Status create_private_dirs(const std::filesystem::path& dir);

// Takes group and other bits off an existing folder of this user (never through a link in
// its place): a folder made by an older version, or by hand, becomes 0700 again.
Status tighten_private_dir(const std::filesystem::path& dir);

// Replaces `file` whole with `content` (mode 0600): written to a temporary file beside it,
// flushed to disk, then renamed over it, so no reader sees half a file. The old file stays on failure.
Status write_private_file(const std::filesystem::path& file, std::string_view content);

}  // namespace velmor
