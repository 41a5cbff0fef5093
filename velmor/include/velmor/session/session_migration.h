// Carrying a user's gateway history forward: the move of the old shared gateway home into
// the user's folder, and the guarded migration of older identity state (backup, proof
// that nothing changed during it, the runtime's own migration script, report check).
// Nothing here ever deletes a file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/base/unique_fd.h"
#include "velmor/process/child_process.h"

namespace velmor {

inline constexpr std::string_view kMigrationBackupsDirName = ".migration-backups";
inline constexpr std::string_view kMigrationEntryName = "korvex-desktop-migrate.mjs";
inline constexpr std::chrono::seconds kMigrationTimeout{660};

inline constexpr std::string_view kBackupChanged = "identity state changed while backing up; refusing migration";
inline constexpr std::string_view kInvalidReport = "invalid official migration report";
inline constexpr std::string_view kNotClean = "official session migration did not complete cleanly";
inline constexpr std::string_view kEntryDirMissing = "runtime entry directory missing";
inline constexpr std::string_view kMigrationTimedOut = "official migration timed out; backup retained";

// The lock a history migration holds while it, or anything it started, is at work: a file in
// the backups folder, locked (flock) by the start that runs the migration and handed on to the
// migration's child, so that it stays held as long as any of them runs.
inline constexpr std::string_view kMigrationLockName = "migration.lock";
inline constexpr std::string_view kEarlierMigrationRunning =
    "the history migration of an earlier start is still running; start again once it has ended";
// How often a start looks whether an earlier migration has ended.
inline constexpr std::chrono::milliseconds kEarlierMigrationPoll{250};

// Moves <korvex home>/.openclaw to <user root>/.openclaw when only the old one exists, and
// only when the old one passes the rule for private folders (a folder of this user, or this
// user's link to one): a folder of another user, or a link to one, is never moved into the
// user's folder. Best effort: writes one line to standard error on a move, a refusal or a
// failure; never fails.
void migrate_legacy_openclaw_home(const std::filesystem::path& user_root);

// Whether a file of older identity state lies anywhere below `dir` (links are never entered).
Result<bool> has_legacy_identity_state(const std::filesystem::path& dir);

// Adds one member per regular file ({"bytes", "sha256"}) and per symbolic link
// ({"symlink"}) below `dir` to `inventory`, keyed by the path relative to `user_root`
// with "/" separators. The top-level `.migration-backups` is left out, and so are sockets,
// FIFOs and devices (never opened).
Status inventory_tree(const std::filesystem::path& dir, const std::filesystem::path& user_root,
                      nlohmann::json& inventory);

// Backs the user root up into <user root>/.migration-backups/october-<pid>-<16 hex>.tar.gz
// with an inventory beside it, the backups folder held to the rule for private folders (a
// link of the user to a folder of another user is refused, never written through); fails
// with kBackupChanged (archive kept, no inventory) when the user root changed while the
// archive was written. Returns the archive path.
Result<std::filesystem::path> backup_state_dir(const std::filesystem::path& user_root);

// The diagnostics folder of a backup archive: its last extension replaced by "diagnostics".
std::filesystem::path migration_diagnostics_dir(const std::filesystem::path& archive);

// Accepts only exit status 0 with a JSON report whose "/totals/issues" is the unsigned
// integer 0 and whose "ready" is true.
Status check_migration_report(bool exit_ok, std::string_view stdout_bytes);

// First half, before openclaw.json is written, for runtimes past the version gate (the
// caller asks the gate): legacy search, session check and backup. Returns the archive
// when older state was found, none when there is none.
Result<std::optional<std::filesystem::path>> guarded_migration_prepare(const std::filesystem::path& user_root,
                                                                       std::string_view user_key);

// Waits while the history migration of an earlier start (its child, or anything that child
// started) still holds the user's migration lock: a program killed during a migration leaves
// nothing that may run beside the next start. At most `limit` or until `cancel`; then
// kEarlierMigrationRunning (or kStepCancelledText). A backups folder that the rule for private
// folders refuses never held a migration of ours: nothing to wait for.
Status await_earlier_migration(const std::filesystem::path& user_root, const CancelToken& cancel,
                               std::chrono::nanoseconds limit = kMigrationTimeout);

// The runtime's migration script for one backup, once started.
struct MigrationRun {
  ChildProcess child;
  std::filesystem::path backup;
  std::filesystem::path diagnostics;
  UniqueFd lock;  // the migration lock, held with the child
};

// Second half, after openclaw.json is written, in two steps. The start: session check, the
// migration lock (refused while an earlier migration holds it), diagnostics folder, the
// runtime's migration script started. The script holds the lock too, and ends (SIGKILL)
// when the thread that started it ends, with this program or on its own: start it on the
// thread that completes it.
Result<MigrationRun> start_guarded_migration(const std::filesystem::path& backup,
                                             const std::filesystem::path& node_program,
                                             const std::filesystem::path& entry_script,
                                             const std::filesystem::path& user_root, std::string_view user_key);
// The completion: the script awaited for `limit` from now (or until `cancel`; cut short, it
// is killed with its process group), its outputs kept, the report checked, and the session
// checked once more.
Status complete_guarded_migration(MigrationRun& run, std::string_view user_key, const CancelToken& cancel,
                                  std::chrono::nanoseconds limit = kMigrationTimeout);
// Both steps.
Status guarded_migration_finish(const std::filesystem::path& backup, const std::filesystem::path& node_program,
                                const std::filesystem::path& entry_script, const std::filesystem::path& user_root,
                                std::string_view user_key, const CancelToken& cancel,
                                std::chrono::nanoseconds limit = kMigrationTimeout);

}  // namespace velmor
