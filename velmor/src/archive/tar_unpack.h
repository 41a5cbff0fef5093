// tar.gz unpacking (see unpack_archive in velmor/archive/unpack.h).
#pragma once

#include <filesystem>

#include "velmor/base/result.h"

namespace velmor {

// Opens the archive (a failure is the file-system error) and unpacks it into the
// destination; any other failure carries the context "tar.gz unpack".
Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace velmor
