// ZIP entry names and identity keys, for the unpacker's checks (the public forms are
// validate_zip_entry_name and zip_path_key in velmor/archive/unpack.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"

namespace velmor {

// validate_zip_entry_name with the components as views into `name` (cleared first).
Status split_zip_name(std::string_view name, bool allow_parent, std::vector<std::string_view>& components);

// The identity key of one path component (zip_path_key; no lower-case mapping looks
// across a "/", so a path's key is its components' keys joined with "/").
std::string zip_key(std::string_view component);

}  // namespace velmor
