/*
 * Scoped test fixtures. TempDir makes a unique folder under TMPDIR (or /tmp) and deletes it with
 * its contents, ScopedEnv sets or unsets one environment variable and restores it, and TempHome
 * points HOME at its own TempDir. Each undoes its change in its destructor.
 */
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

namespace velmor_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmor-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX of the pattern in place; on failure path_ stays empty and the
  // destructor removes nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Make read-only leftovers (the folder itself included) removable before removing them.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Each directory gets owner rwx before the next increment descends into it; symlinks are
    // skipped so no permission outside the folder changes.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is saved before the change so the destructor can restore it, or unset the
  // variable when there was none.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

TempHome::TempHome() {
  // dir_ is built before this body runs, so path() already names the new folder.
  if (const char* home = std::getenv("HOME")) previous_ = home;
  ::setenv("HOME", path().c_str(), 1);
}

TempHome::~TempHome() {
  // dir_ is destroyed after this body, so HOME is restored before the folder is removed.
  if (previous_) ::setenv("HOME", previous_->c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace velmor_test
