// ZIP unpacking in phases: scan (names, case collisions, entry types, link targets), the
// crossing check, link resolution, the destination check, and only then folders and files,
// and last the links (see extract_zip_safely in velmor/archive/unpack.h).
#pragma once

#include <filesystem>

#include "velmor/base/result.h"
#include "velmor/archive/zip_reader.h"

namespace velmor {

Status unpack_zip(const ZipReader& reader, const std::filesystem::path& destination);

}  // namespace velmor
