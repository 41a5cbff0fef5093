// Command lines of the benchmarks: "--name value" options, each read by its own handler,
// and the options the runtime benchmarks share (the tree's shape and the work folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/runtime_tree.h"

namespace velmor_bench {

// One "--name value" option; `read` takes the value.
struct Option {
  std::string name;
  std::function<void(const char* value)> read;
};

// Reads argv[1..] as "--name value" pairs. An unknown name, or a name without its value,
// prints "usage: <program> <usage>" on standard error and exits with 2.
void parse_options(int argc, char** argv, const std::vector<Option>& options, const char* usage);

// A count of at least `least` (smaller values, and text that is no number, give `least`).
std::function<void(const char*)> count_of(int& into, int least);

// The folder a benchmark writes in. One given with --work is kept at the end, and what it
// holds from an earlier run is reused; otherwise a new one under $TMPDIR is removed.
struct WorkFolder {
  std::filesystem::path path;
  bool keep = false;

  // Makes the folder (a new one named <prefix>-XXXXXX when none was given).
  void open(const char* prefix);
  // Removes the folder unless it was given.
  void close() const;
};

// --entries N, --binary-mib M and --work DIR.
std::vector<Option> runtime_options(TreeShape& shape, WorkFolder& work);

}  // namespace velmor_bench
