// A temporary folder that stands in for the user's home during one test: HOME points at
// it while the object lives; the previous value comes back and the folder is removed after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmor_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable while the object lives.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  // <home>/.korvex/runtime (not created).
  std::filesystem::path runtime_dir() const { return path() / ".korvex" / "runtime"; }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace velmor_test
