// Safe unpacking of a downloaded gateway runtime archive into an empty folder.
//
// Guarantees of `unpack_archive` / `extract_zip_safely` (both synchronous, no
// shared state, safe to call from any thread):
// - Nothing is written outside the destination, nothing is written through a
//   link, no two entries land on the same path regardless of letter case (ZIP),
//   and every link created points at a location inside the destination.
// - Every check runs before the first write: when one fails, the destination is
//   left exactly as it was (a missing destination is not even created).
// - The destination must be missing (it is then created with its parents) or an
//   empty folder that is not itself a symbolic link.
// - A failure while writing (corrupt data, a CRC mismatch, a file-system error)
//   removes what this call wrote and the destination folder if this call
//   created it, so no half-unpacked tree is left behind.
// - What is unpacked is the user's alone: regular files are 0700 when the entry's
//   Unix mode has an execute bit, else 0600 (also without a mode); never setuid,
//   setgid, sticky or ownership. Folders (the destination and its parents when
//   created here too) are 0700. The process umask can only take bits away.
// - ZIP links: a link to a folder becomes a relative symbolic link built from the
//   resolved components; a link to a file becomes a hard link. Links are made
//   after every file has been written.
// - Errors are chains whose texts are fixed (see unpack.cpp); reader and
//   file-system errors pass through without an extra context, tar.gz failures
//   carry the context "tar.gz unpack".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"

namespace velmor {

// The refusal of a ZIP archive with an entry below a file or a link, or a file or a link where
// a folder is needed, followed by that file's or link's path.
inline constexpr std::string_view kZipEntryCrossesText = "ZIP entry traverses a link or file: ";

// Dispatches on the exact, case-sensitive archive type: "tar.gz" or "tgz" go to
// the tar reader, "zip" to extract_zip_safely, anything else fails with
// "unsupported archive type: {type}".
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      std::string_view archive_type);

// Unpacks a ZIP archive from disk into `destination` (see the file comment).
Status extract_zip_safely(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Splits a ZIP entry name (or, with allow_parent, a link target) into path
// components under the Windows name rules: '/' and '\' separate, empty and "."
// pieces are skipped, ".." is kept only with allow_parent. Fails with one of
// "absolute or empty ZIP path", "parent component in ZIP entry",
// "ambiguous Windows ZIP name", "invalid Windows ZIP name",
// "reserved Windows ZIP name", "empty ZIP entry path" (the last only without
// allow_parent; with it an empty list is valid). `name` must be UTF-8.
Result<std::vector<std::string>> validate_zip_entry_name(std::string_view name, bool allow_parent);

// The identity key of a relative path: its full, locale-independent Unicode
// lower case (a final capital sigma becomes a final small sigma).
std::string zip_path_key(std::string_view relative_path);

// Removes `name` in the folder `dir_fd` with everything below it, never following a link,
// however deep the tree (no path is ever formed; at most two folders are open at a time): a
// link inside the tree is removed itself, never what it leads to.
void remove_tree_at(int dir_fd, const std::string& name);

}  // namespace velmor
