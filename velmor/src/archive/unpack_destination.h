// The folder an archive is unpacked into: checked (missing, or an empty folder that is not
// a link), created when missing, opened; a staging folder beside it for unpackers that
// write while they check; and the removal of what a failed unpack wrote.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmor/base/result.h"
#include "velmor/archive/unpack.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

// Every folder an unpacker creates (the destination, its missing parents, the staging
// folder and the folders of the archive) is the user's alone, like the rest of the profile.
inline constexpr mode_t kFolderPermissions = 0700;

// The failure texts of the destination checks (each archive type has its own).
struct DestinationTexts {
  const char* is_link;
  const char* not_empty;
};

struct Destination {
  UniqueFd root;
  std::string root_text;                      // canonical absolute path
  std::vector<std::filesystem::path> created;  // folders this call created, outermost first
};

// Checks the destination and creates it (with its parents) when missing.
Result<Destination> prepare_destination(const std::filesystem::path& destination, DestinationTexts texts);

// Removes what a failed write left: everything in the (formerly empty) root, then the
// folders that were created for it. Links are removed, never followed.
void discard_written(const std::string& root_text, const std::vector<std::filesystem::path>& created);

// A hidden folder beside the destination that an archive is unpacked into while it is
// still being checked: `.<name>.unpacking-<pid>` (no extra "." when the name has one), so
// the destination is not touched until the whole archive has passed its checks.
class Staging {
 public:
  // Creates the destination's missing parents and the staging folder.
  static Result<Staging> create(const std::filesystem::path& destination);
  Staging(Staging&&) noexcept = default;
  Staging& operator=(Staging&&) noexcept = delete;
  ~Staging();  // removes the staging folder and the parents it created, unless placed

  [[nodiscard]] int fd() const { return folder_.get(); }
  // The destination's canonical path as it will be once placed (for failure texts).
  [[nodiscard]] const std::string& destination_text() const { return destination_text_; }

  // Moves the unpacked tree into the destination after the same checks as
  // prepare_destination: a missing destination becomes the staging folder itself; an
  // empty one receives its entries.
  Status place(DestinationTexts texts);

 private:
  Staging() = default;
  std::filesystem::path destination_;
  std::filesystem::path parent_;
  std::string destination_name_;  // the destination's name in parent_
  std::string name_;  // the staging folder's name in parent_
  std::string destination_text_;
  UniqueFd parent_fd_;
  UniqueFd folder_;
  std::vector<std::filesystem::path> created_;  // parents created for it, outermost first
  bool placed_ = false;
};

// remove_tree_at: declared in velmor/archive/unpack.h.

}  // namespace velmor
