// Finding a program on a search path (the ":"-separated folders of PATH), as a child's
// program is found before it is started (ChildProcess runs its program as given).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmor {

// The first executable regular file called `name` in the folders of `search_path`, in
// order. Empty entries are skipped: a bare name is never taken from the current folder.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path);

// `program` as given when it names a folder (holds a "/"), else find_on_search_path.
std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program,
                                                     std::string_view search_path);

}  // namespace velmor
