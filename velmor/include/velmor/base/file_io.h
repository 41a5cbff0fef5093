// Reading a whole regular file and writing all of a buffer, on plain descriptors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"

namespace velmor {

// The bytes of a regular file, read through a close-on-exec descriptor that is opened
// without waiting: a FIFO, socket, device or folder in the file's place is refused, never
// read (reading a FIFO would block until some writer appeared). With `follow_links` false
// a symbolic link in the last place is refused too. Errors read "<system text> (os error
// N)", or "not a regular file".
Result<std::string> read_regular_file(const std::filesystem::path& file, bool follow_links = true);

// read_regular_file for the file `name` in the folder open at `folder`: the file of that
// folder, whatever its path names by now. None when no file of that name is there.
Result<std::optional<std::string>> read_regular_file_in(int folder, const std::string& name);

// The rest of the file open at `fd` (opened without waiting), when it is a regular file.
Result<std::string> read_open_regular_file(int fd);

// A whole regular file (as read_regular_file reads it) parsed as one JSON value: UTF-8, no
// byte-order mark, only white space after the value. None on any failure, silently.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& file);

// Deletes a file (a folder in its place stays) or, with remove_tree_quietly, a whole tree,
// where a failure changes nothing the caller could act on (clean-up after another error).
void remove_quietly(const std::filesystem::path& path);
void remove_tree_quietly(const std::filesystem::path& path);

// Renames `from` to `to` without ever replacing an existing `to` (renameat2 with
// RENAME_NOREPLACE; a plain rename only where the flag is unsupported).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes all of `data` to `fd`, writing again after a short write or a signal. 0 on
// success, else the errno of the write that failed.
int write_all(int fd, std::string_view data);

}  // namespace velmor
