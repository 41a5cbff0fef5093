/*
 * Backs up a user's gateway history, then runs a guarded migration of it as a child process and
 * accepts the result only when its report is clean. guarded_migration_prepare looks for legacy
 * identity-state files and, only when one exists, checks the session's owner and calls
 * backup_state_dir. That function inventories the tree (symlink targets, plus size and SHA-256 of
 * regular files), writes a gzip pax archive of everything except the backups folder, and
 * inventories again. start_guarded_migration takes an exclusive flock on a lock file in the
 * backups folder, hands it to the spawned node process and keeps it in the MigrationRun.
 * complete_guarded_migration waits for that run, saves its output and checks the report.
 * await_earlier_migration lets a later start wait on the same lock.
 */
#include "velmor/session/session_migration.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "velmor/base/file_io.h"
#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
#include "velmor/process/child_process.h"
#include "velmor/provision/agent_workspace.h"
#include "velmor/session/session.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Read size for hashing and for streaming file data into the archive: 65536 bytes per read.
constexpr std::size_t kReadChunk = 64 * 1024;

// The names in a folder, in listing order.
Result<std::vector<std::string>> list_names(const fs::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return fail(os_error(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end of the listing and on error, so errno is cleared first;
    // only a nonzero errno after a null entry is an error.
    errno = 0;
    dirent* entry = ::readdir(handle);
    if (!entry) {
      int code = errno;
      ::closedir(handle);
      if (code) return fail(os_error(code));
      return names;
    }
    std::string_view name(entry->d_name);
    // Without skipping these, the recursive walks would descend into the folder itself and its
    // parent forever.
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

Result<struct stat> lstat_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(os_error(errno));
  return info;
}

Result<std::string> read_link(const fs::path& path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (got < 0) return fail(os_error(errno));
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut; the buffer doubles (256, 512, 1024, …) until the target fits with room to spare.
    if (static_cast<std::size_t>(got) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(got));
    buffer.resize(buffer.size() * 2);
  }
}

// Exact names plus two suffixes: "a.attested" and "a.attested.doctor-importing" match, but
// "a.attested.bak" does not.
bool is_identity_state_name(std::string_view name) {
  return name == "sessions.json" || name == "openclaw-workspace-state.json" ||
         name == "openclaw-workspace-state.json.doctor-importing" || name.ends_with(".attested") ||
         name.ends_with(".attested.doctor-importing");
}

// Creates `file` (0600), failing when it exists, writes `content` and flushes it to disk.
Status write_new_file(const fs::path& file, std::string_view content, bool sync) {
  // O_EXCL with O_NOFOLLOW fails if anything is already at the name, including a symlink, so an
  // existing file is never overwritten or followed.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error(errno));
  if (const int err = write_all(fd.get(), content)) return fail(os_error(err));
  if (sync && ::fsync(fd.get()) != 0) return fail(os_error(errno));
  // release() hands the descriptor to close so UniqueFd does not close it a second time; a close
  // error is reported because a write failure can surface there.
  if (::close(fd.release()) != 0) return fail(os_error(errno));
  return {};
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Length (from the open file) and SHA-256 of a regular file, opened without following links.
Result<std::pair<std::uint64_t, std::string>> hash_file(const fs::path& file) {
  // O_NOFOLLOW refuses a symlink put in place after the caller's lstat, and O_NONBLOCK keeps a
  // FIFO swapped in from blocking the open. The size comes from fstat on this same descriptor.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return fail(os_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error(errno));
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return fail("sha256 unavailable");
  std::vector<char> buffer(kReadChunk);
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error(errno));
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // For SHA-256 the length comes back as 32, so hex_lower yields a 64-character digest.
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return std::make_pair(static_cast<std::uint64_t>(info.st_size),
                        hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length)));
}

// Keys are paths relative to the inventory root, joined with '/', with names passed through
// lossy_utf8 so they are valid JSON keys. Folders get no key of their own, so an empty folder
// leaves no entry.
Status inventory_walk(const fs::path& dir, const std::string& prefix, bool top, nlohmann::json& inventory) {
  VELMOR_TRY(auto names, list_names(dir));
  for (const auto& name : names) {
    // The backups folder gains the archive between the two inventories, so it is left out of both.
    if (top && name == kMigrationBackupsDirName) continue;
    const fs::path path = dir / name;
    const std::string key = prefix.empty() ? lossy_utf8(name) : prefix + "/" + lossy_utf8(name);
    VELMOR_TRY(struct stat info, lstat_of(path));
    if (S_ISLNK(info.st_mode)) {
      VELMOR_TRY(auto target, read_link(path));
      // A link is recorded by its target text and never followed.
      inventory[key] = {{"symlink", lossy_utf8(target)}};
    } else if (S_ISDIR(info.st_mode)) {
      VELMOR_TRY_STATUS(inventory_walk(path, key, false, inventory));
    } else if (S_ISREG(info.st_mode)) {
      VELMOR_TRY(auto hashed, hash_file(path));
      inventory[key] = {{"bytes", hashed.first}, {"sha256", hashed.second}};
    }
    // Sockets, FIFOs and devices are never opened and leave no trace.
  }
  return {};
}

// ---- The backup archive ---------------------------------------------------------------

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

Error archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  return Error(text ? text : "archive write failed");
}

// Writes a pax archive, gzip-compressed, to a descriptor it does not own. Call open once, then add
// for each top-level entry, then finish. The caller closes and fsyncs the descriptor.
class BackupWriter {
 public:
  explicit BackupWriter(int fd) : archive_(archive_write_new()), fd_(fd) {}

  Status open() {
    struct archive* a = archive_.get();
    if (!a) return fail("archive write failed");
    // A bytes_in_last_block value of 1 stops libarchive from padding the final block, so the file
    // ends where the compressed data ends.
    if (archive_write_set_format_pax(a) != ARCHIVE_OK || archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
        archive_write_set_filter_option(a, "gzip", "compression-level", "6") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK || archive_write_open_fd(a, fd_) != ARCHIVE_OK)
      return fail(archive_error(a));
    return {};
  }

  // Adds `path` under `name`; a folder with everything below it.
  Status add(const fs::path& path, const std::string& name) {
    VELMOR_TRY(struct stat info, lstat_of(path));
    // lstat keeps links as links; sockets, FIFOs and devices are skipped silently, matching what
    // inventory_walk records.
    if (!S_ISLNK(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return {};
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_copy_stat(entry.get(), &info);
    archive_entry_copy_pathname(entry.get(), name.c_str());
    UniqueFd file;
    if (S_ISLNK(info.st_mode)) {
      VELMOR_TRY(auto target, read_link(path));
      archive_entry_copy_symlink(entry.get(), target.c_str());
      archive_entry_set_size(entry.get(), 0);
    } else if (S_ISDIR(info.st_mode)) {
      archive_entry_set_size(entry.get(), 0);
    } else {
      // The data file is opened before the header is written, so an open failure stops the run
      // before any partial entry is written.
      file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (!file) return fail(os_error(errno));
    }
    // Warnings are tolerated; only results below ARCHIVE_WARN (failed or fatal) abort the backup.
    if (archive_write_header(archive_.get(), entry.get()) < ARCHIVE_WARN) return fail(archive_error(archive_.get()));
    if (file) VELMOR_TRY_STATUS(copy_data(file.get(), static_cast<std::uint64_t>(info.st_size)));
    if (archive_write_finish_entry(archive_.get()) < ARCHIVE_WARN) return fail(archive_error(archive_.get()));
    // A folder's own entry precedes its children, so extraction creates it before their entries.
    // Recursion depth follows the tree's depth.
    if (S_ISDIR(info.st_mode)) {
      VELMOR_TRY(auto names, list_names(path));
      for (const auto& child : names) VELMOR_TRY_STATUS(add(path / child, name + "/" + child));
    }
    return {};
  }

  Status finish() {
    if (archive_write_close(archive_.get()) != ARCHIVE_OK) return fail(archive_error(archive_.get()));
    return {};
  }

 private:
  // Streams at most `size` bytes (the header's size); a file that shrank meanwhile is padded
  // by the archive writer, and the second inventory notices the change.
  Status copy_data(int fd, std::uint64_t size) {
    std::vector<char> buffer(kReadChunk);
    std::uint64_t left = size;
    while (left > 0) {
      // Each read is capped at what the header still promises. For example, with a 100-byte header
      // and a file that has grown to 150 bytes, only 100 bytes are copied.
      ssize_t got = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(os_error(errno));
      if (got == 0) break;
      if (archive_write_data(archive_.get(), buffer.data(), static_cast<std::size_t>(got)) < 0)
        return fail(archive_error(archive_.get()));
      left -= static_cast<std::uint64_t>(got);
    }
    return {};
  }

  std::unique_ptr<struct archive, ArchiveDeleter> archive_;
  int fd_;
};

// The name carries 64 random bits from RAND_bytes, or falls back to the steady clock XOR the pid
// shifted left 32 bits. For example, pid 4321 with random value 0x1f gives
// "october-4321-000000000000001f". The archive's O_EXCL open still refuses a clash.
std::string backup_name() {
  std::uint64_t random = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1) {
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32);
  }
  char text[64];
  std::snprintf(text, sizeof text, "october-%d-%016llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(random));
  return text;
}

// The backups folder, private to the user (or refused by the rule), and in it the migration
// lock, locked for this start: refused while an earlier migration still holds it.
Result<UniqueFd> take_migration_lock(const fs::path& user_root) {
  const fs::path backups = user_root / kMigrationBackupsDirName;
  VELMOR_TRY_STATUS(make_private_dir(backups, user_root));
  const fs::path file = backups / kMigrationLockName;
  // The lock file is created once and left in place; the lock is an flock on this open
  // description, not the file's existence.
  UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(os_error(errno));
  for (;;) {
    // LOCK_NB makes a held lock fail at once with kEarlierMigrationRunning instead of waiting;
    // EINTR is retried.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(std::string(kEarlierMigrationRunning));
    return fail(os_error(errno));
  }
}

// Turns verify_session_identity's refusal (refused folder, unreadable file or another owner) into
// a Status carrying its displayed text.
Status session_still_matches(std::string_view user_key) {
  auto verified = verify_session_identity(user_key);
  if (!verified) return fail(runtime_error_display(verified.error()));
  return {};
}

}  // namespace

// Moves korvex_home/.openclaw to user_root/.openclaw at most once. Every failure is logged and
// returns normally, so the start carries on without the old history.
void migrate_legacy_openclaw_home(const fs::path& user_root) {
  auto home = korvex_home();
  if (!home) return;
  const fs::path old_home = *home / ".openclaw";
  const fs::path new_home = user_root / ".openclaw";
  struct stat info {};
  // Anything at the new path (stat follows links) means the move already happened or is not
  // wanted.
  if (::stat(new_home.c_str(), &info) == 0) return;
  if (::stat(old_home.c_str(), &info) != 0) return;
  // Only a folder of this user (reached, if at all, through links of this user) becomes the
  // user's gateway home: another user's folder would be read and written as the user's own.
  if (auto readable = open_private_dir_to_read(old_home, *home); !readable) {
    log_line(kMigrateTag, "老结构不可用,跳过迁移: " + readable.error().joined());
    return;
  }
  if (auto created = make_private_dir(user_root, *home); !created) {
    log_line(kMigrateTag, "mkdir user_root 失败,跳过迁移: " + created.error().joined());
    return;
  }
  // rename_no_replace refuses to overwrite a new_home that appeared after the check above.
  if (auto moved = rename_no_replace(old_home, new_home); !moved) {
    log_line(kMigrateTag, "rename 失败(降级 fresh 起,不阻塞 spawn): " + moved.error().joined());
    return;
  }
  log_line(kMigrateTag, "老结构 " + old_home.string() + " → " + new_home.string() + "(保住现有历史)");
}

// Returns false for a missing path or a non-folder rather than failing. Symlinks are skipped, so
// the search never leaves the tree or loops. The first matching file name anywhere below returns
// true.
Result<bool> has_legacy_identity_state(const fs::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  VELMOR_TRY(auto names, list_names(dir));
  for (const auto& name : names) {
    const fs::path path = dir / name;
    VELMOR_TRY(struct stat entry, lstat_of(path));
    if (S_ISLNK(entry.st_mode)) continue;
    if (S_ISDIR(entry.st_mode)) {
      VELMOR_TRY(bool found, has_legacy_identity_state(path));
      if (found) return true;
      continue;
    }
    if (is_identity_state_name(lossy_utf8(name))) return true;
  }
  return false;
}

// A non-object inventory is replaced; an existing object keeps its keys, so several trees can be
// merged into one. For example, dir user_root/.openclaw/state gets prefix ".openclaw/state".
// lexically_relative gives "." for the root itself and an empty path when no relative form exists;
// both count as top, with no prefix and the backups folder skipped.
Status inventory_tree(const fs::path& dir, const fs::path& user_root, nlohmann::json& inventory) {
  if (!inventory.is_object()) inventory = nlohmann::json::object();
  std::error_code ignored;
  const fs::path relative = dir.lexically_relative(user_root);
  const bool top = relative.empty() || relative == ".";
  std::string prefix;
  if (!top) {
    for (const auto& part : relative) prefix += (prefix.empty() ? "" : "/") + lossy_utf8(part.string());
  }
  return inventory_walk(dir, prefix, top, inventory);
}

Result<fs::path> backup_state_dir(const fs::path& user_root) {
  const fs::path backups = user_root / kMigrationBackupsDirName;
  VELMOR_TRY_STATUS(make_private_dir(backups, user_root));
  const std::string name = backup_name();
  const fs::path archive = backups / (name + ".tar.gz");

  nlohmann::json before = nlohmann::json::object();
  VELMOR_TRY_STATUS(inventory_tree(user_root, user_root, before));

  {
    // O_EXCL fails with EEXIST rather than overwrite an archive of the same name.
    UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(os_error(errno));
    BackupWriter writer(fd.get());
    VELMOR_TRY_STATUS(writer.open());
    VELMOR_TRY(auto names, list_names(user_root));
    for (const auto& entry : names) {
      if (entry == kMigrationBackupsDirName) continue;
      VELMOR_TRY_STATUS(writer.add(user_root / entry, entry));
    }
    VELMOR_TRY_STATUS(writer.finish());
    // finish has flushed the compressed stream; fsync puts the archive on disk before the
    // inventory that vouches for it is written. The descriptor closes at the end of this block.
    if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  }

  nlohmann::json after = nlohmann::json::object();
  VELMOR_TRY_STATUS(inventory_tree(user_root, user_root, after));
  // Any file added, removed, resized or rehashed during the archive write fails the backup; the
  // archive file stays where it was written.
  if (before != after) return fail(std::string(kBackupChanged));

  // Indented two spaces; invalid UTF-8 is replaced instead of throwing. The inventory is written,
  // synced, only after both inventories agree.
  const std::string text = before.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  VELMOR_TRY_STATUS(write_new_file(backups / (name + ".inventory.json"), text, true));
  return archive;
}

// replace_extension swaps only the last extension: backups/october-4321-…tar.gz becomes
// backups/october-4321-….tar.diagnostics.
fs::path migration_diagnostics_dir(const fs::path& archive) {
  fs::path dir = archive;
  dir.replace_extension("diagnostics");
  return dir;
}

// Clean means all of these: a successful exit, a top-level object, "totals" an object whose
// "issues" is an unsigned integer equal to 0, and "ready" the boolean true. For example,
// {"totals":{"issues":0},"ready":true} passes, but issues 0.0 or ready "true" fails. Unparsable
// output is kInvalidReport even after a failed exit.
Status check_migration_report(bool exit_ok, std::string_view stdout_bytes) {
  auto report = decode_json_record<nlohmann::json>(stdout_bytes);
  if (!report) return fail(Error(report.error().text()).context(std::string(kInvalidReport)));
  bool clean = false;
  if (exit_ok && report->is_object()) {
    auto totals = report->find("totals");
    auto ready = report->find("ready");
    if (totals != report->end() && totals->is_object() && ready != report->end()) {
      auto issues = totals->find("issues");
      clean = issues != totals->end() && issues->is_number_unsigned() && issues->get<std::uint64_t>() == 0 &&
              ready->is_boolean() && ready->get<bool>();
    }
  }
  if (!clean) return fail(std::string(kNotClean));
  return {};
}

// Returns none, writing nothing, when neither .openclaw nor the agents workspace holds identity
// state. Otherwise the session owner is checked before any backup is written.
Result<std::optional<fs::path>> guarded_migration_prepare(const fs::path& user_root, std::string_view user_key) {
  VELMOR_TRY(bool found, has_legacy_identity_state(user_root / ".openclaw"));
  if (!found) {
    VELMOR_TRY(bool in_agents, has_legacy_identity_state(agents_workspace_root(user_root)));
    found = in_agents;
  }
  if (!found) return std::optional<fs::path>();
  VELMOR_TRY_STATUS(session_still_matches(user_key));
  VELMOR_TRY(fs::path archive, backup_state_dir(user_root));
  return std::optional<fs::path>(std::move(archive));
}

Status await_earlier_migration(const fs::path& user_root, const CancelToken& cancel, std::chrono::nanoseconds limit) {
  auto folder = open_private_dir_to_read(user_root / kMigrationBackupsDirName, user_root);
  // A missing backups folder or one refused by the private-folder rule both mean there is nothing
  // to wait for.
  if (!folder || !*folder) return {};
  UniqueFd lock(::openat((*folder)->get(), std::string(kMigrationLockName).c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!lock) return {};  // no migration ever ran here
  const auto until = std::chrono::steady_clock::now() + limit;
  bool told = false;
  for (;;) {
    // Taking and at once dropping the lock only probes it; any open description holding it, even
    // in this process, makes LOCK_NB fail.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      ::flock(lock.get(), LOCK_UN);
      return {};
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(os_error(errno).context(std::string(kMigrationLockName)));
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return fail(std::string(kEarlierMigrationRunning));
    if (!told) {
      log_line(kMigrateTag, "an earlier start's history migration is still running in " + user_root.string() +
                                "; waiting for its end");
      told = true;
    }
    // Sleeps the shorter of kEarlierMigrationPoll and the time left, so the limit is not overshot;
    // a cancelled sleep ends the wait as cancelled.
    if (!cancel.sleep_for(std::min<std::chrono::steady_clock::duration>(kEarlierMigrationPoll, until - now)))
      return fail(std::string(kStepCancelledText));
  }
}

Result<MigrationRun> start_guarded_migration(const fs::path& backup, const fs::path& node_program,
                                             const fs::path& entry_script, const fs::path& user_root,
                                             std::string_view user_key) {
  // Checks the session owner before taking the lock, so the lock is never taken for a session that
  // no longer matches.
  VELMOR_TRY_STATUS(session_still_matches(user_key));
  // Held from here to the migration's end, by this start and by what the migration starts.
  VELMOR_TRY(UniqueFd lock, take_migration_lock(user_root));

  const fs::path diagnostics = migration_diagnostics_dir(backup);
  // Plain mkdir fails with EEXIST if this backup's diagnostics folder exists, so each backup gets
  // at most one run.
  if (::mkdir(diagnostics.c_str(), 0700) != 0) return fail(os_error(errno));

  // Only an empty path or the root alone has no parent folder; a bare file name lies in
  // the working folder.
  if (!entry_script.has_relative_path()) return fail(std::string(kEntryDirMissing));
  // For a bare "main.js" the parent is empty, so the migration entry is looked up by its name
  // alone, relative to the working folder.
  const fs::path entry_dir = entry_script.parent_path();
  const fs::path migrate_script = entry_dir / kMigrationEntryName;
  struct stat info {};
  if (::stat(migrate_script.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(
        "this runtime lacks the guarded desktop migration entry; update the runtime before upgrading existing "
        "history (backup: " +
        backup.string() + ")");
  }

  const fs::path gateway_home = user_root / ".openclaw";
  SpawnOptions options;
  options.program = node_program;
  options.args = {migrate_script.string(), "--backup", backup.string()};
  options.environment = Environment::current();
  // Points the child's home, state folder and config at user_root. Proxy variables are removed and
  // local addresses are exempted, so local traffic goes direct.
  options.environment.set("OPENCLAW_HOME", user_root.string());
  options.environment.set("OPENCLAW_STATE_DIR", (gateway_home / "state").string());
  options.environment.set("OPENCLAW_CONFIG_PATH", (gateway_home / "openclaw.json").string());
  options.environment.set("KORVEX_OPENCLAW_HOME", user_root.string());
  options.environment.set("OPENCLAW_NO_RESPAWN", "1");
  options.environment.set("NO_PROXY", "localhost,127.0.0.1,::1");
  options.environment.set("no_proxy", "localhost,127.0.0.1,::1");
  for (std::string_view name : kProxyVariables) options.environment.remove(name);
  // Both streams are piped so wait_with_output can capture them for the diagnostics files.
  options.stdout_to = ChildOutput::pipe();
  options.stderr_to = ChildOutput::pipe();
  // The migration never outlives this program, and what it starts holds the lock as it does:
  // no later start works on the history while any of it runs.
  options.end_with_parent = true;
  options.pass_fd = lock.get();

  VELMOR_TRY(ChildProcess child, ChildProcess::spawn(options));
  // The lock moves into the MigrationRun and is held until that run is destroyed.
  return MigrationRun{std::move(child), backup, diagnostics, std::move(lock)};
}

Status complete_guarded_migration(MigrationRun& run, std::string_view user_key, const CancelToken& cancel,
                                  std::chrono::nanoseconds limit) {
  auto outputs =
      run.child.wait_with_output(&cancel, std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
  // An error (such as cancellation) or a missing exit status within the limit kills the whole
  // process group and reaps it; the second case is reported as a timeout.
  if (!outputs || !outputs->status) {
    run.child.kill_group();
    (void)run.child.wait();
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    return fail(std::string(kMigrationTimedOut));
  }

  // Output is saved before the report is judged, so a refused migration leaves its stdout and
  // stderr in the diagnostics folder. These files are not fsynced.
  VELMOR_TRY_STATUS(write_new_file(run.diagnostics / "migration.stdout", outputs->out, false));
  VELMOR_TRY_STATUS(write_new_file(run.diagnostics / "migration.stderr", outputs->err, false));

  if (auto checked = check_migration_report(outputs->status->success(), outputs->out); !checked) {
    return fail(std::move(checked.error())
                    .context("history migration refused; backup: " + run.backup.string() +
                             "; diagnostics: " + run.diagnostics.string()));
  }
  // The owner is checked again after the run, so a session that changed meanwhile fails the step
  // even after a clean report.
  VELMOR_TRY_STATUS(session_still_matches(user_key));
  return {};
}

Status guarded_migration_finish(const fs::path& backup, const fs::path& node_program, const fs::path& entry_script,
                                const fs::path& user_root, std::string_view user_key, const CancelToken& cancel,
                                std::chrono::nanoseconds limit) {
  // The run, and with it the lock, is released when this function returns.
  VELMOR_TRY(MigrationRun run, start_guarded_migration(backup, node_program, entry_script, user_root, user_key));
  return complete_guarded_migration(run, user_key, cancel, limit);
}

}  // namespace velmor
