/*
 * Turns argv into calls of per-option handlers. parse_options matches each "--name value" pair
 * against a list of Options. runtime_options builds such a list that writes into a TreeShape and a
 * WorkFolder held by reference, so both must outlive the parse.
 */
#include "support/arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/measure.h"

namespace fs = std::filesystem;

namespace velmor_bench {

void parse_options(int argc, char** argv, const std::vector<Option>& options, const char* usage) {
  // Steps by two, so each odd index must be a known name followed by its value. A repeated name
  // runs its handler again, and the later value wins.
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
    if (option == options.end() || i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
      std::exit(2);
    }
    option->read(argv[i + 1]);
  }
}

std::function<void(const char*)> count_of(int& into, int least) {
  // atoi gives 0 for text that is no number, so `least` then applies: with least 1, "0" or "x"
  // give 1.
  return [&into, least](const char* value) { into = std::max(least, std::atoi(value)); };
}

void WorkFolder::open(const char* prefix) {
  if (path.empty()) path = new_work_folder(prefix);
  fs::create_directories(path);
}

void WorkFolder::close() const {
  if (!keep) fs::remove_all(path);
}

std::vector<Option> runtime_options(TreeShape& shape, WorkFolder& work) {
  return {
      {"--entries", [&shape](const char* value) { shape.entries = std::strtoull(value, nullptr, 10); }},
      {"--binary-mib", [&shape](const char* value) { shape.binary_bytes = std::strtoull(value, nullptr, 10) << 20; }},
      {"--work",
       [&work](const char* value) {
         work.path = value;
         work.keep = true;
       }},
  };
}

}  // namespace velmor_bench
