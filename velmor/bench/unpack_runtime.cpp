// Unpacking a realistic gateway runtime: `unpack_archive` against `unzip -q` and `bsdtar -xf`
// on the same archive, side by side in one run. Every unpacker runs as a child process in
// an empty folder, in an order that rotates from round to round; the benchmark prints each
// one's median time and peak memory (ru_maxrss), and the median and spread of the per-round
// ratios. Our peak is also shown above the program's own baseline (the same child
// unpacking a one-entry archive).
//
//   bench_unpack_runtime [--entries N] [--binary-mib M] [--rounds R] [--types zip,tar.gz] [--work DIR]
//
// Defaults: 37,000 entries, a 96 MiB binary, 7 rounds, both types, a new folder under
// $TMPDIR (removed at the end; a given --work folder is kept, and archives found there are
// reused). The goals the figures are read against: ZIP time <= 0.7 x unzip -q, ZIP peak
// <= 2 x bsdtar's on the 37,000-entry runtime and <= 64 MiB above the baseline on 160,000
// entries; tar.gz time <= 1.0 x bsdtar -xf.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/arguments.h"
#include "support/measure.h"
#include "support/runtime_tree.h"
#include "velmor/archive/unpack.h"

namespace fs = std::filesystem;
using namespace velmor_bench;

namespace {

struct Options {
  TreeShape shape;
  int rounds = 7;
  std::vector<std::string> types{"zip", "tar.gz"};
  WorkFolder work;
};

// The unpackers compared for one archive type: a name and the command for (archive, dest).
struct Unpacker {
  std::string name;
  std::vector<std::string> (*command)(const std::string& self, const std::string& type, const fs::path& archive,
                                      const fs::path& dest);
};

std::vector<std::string> ours(const std::string& self, const std::string& type, const fs::path& archive,
                              const fs::path& dest) {
  return {self, "--unpack", type, archive.string(), dest.string()};
}
std::vector<std::string> unzip(const std::string&, const std::string&, const fs::path& archive, const fs::path& dest) {
  return {"unzip", "-q", archive.string(), "-d", dest.string()};
}
std::vector<std::string> bsdtar(const std::string&, const std::string&, const fs::path& archive, const fs::path& dest) {
  return {"bsdtar", "-xf", archive.string(), "-C", dest.string()};
}

std::size_t count_entries(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

double mib(long kib) { return kib / 1024.0; }

Options parse(int argc, char** argv) {
  Options options;
  std::vector<Option> known = runtime_options(options.shape, options.work);
  known.push_back({"--rounds", count_of(options.rounds, 1)});
  known.push_back({"--types", [&options](const char* value) {
                     options.types.clear();
                     const std::string list = value;
                     for (std::size_t start = 0; start <= list.size();) {
                       std::size_t end = list.find(',', start);
                       if (end == std::string::npos) end = list.size();
                       if (end > start) options.types.push_back(list.substr(start, end - start));
                       start = end + 1;
                     }
                   }});
  parse_options(argc, argv, known, "[--entries N] [--binary-mib M] [--rounds R] [--types zip,tar.gz] [--work DIR]");
  return options;
}

// The child that the benchmark times: one unpack_archive call.
int unpack_child(const char* type, const char* archive, const char* dest) {
  auto done = velmor::unpack_archive(archive, dest, type);
  if (!done) {
    std::fprintf(stderr, "unpack_archive: %s\n", done.error().joined().c_str());
    return 1;
  }
  return 0;
}

// Writes the benchmark archive of `type`, or reuses one a kept work folder already holds.
fs::path archive_for(const Options& options, const std::string& type) {
  const fs::path file = options.work.path / ("runtime-" + std::to_string(options.shape.entries) + "-" +
                                        std::to_string(options.shape.binary_bytes >> 20) + "." + type);
  if (fs::exists(file)) return file;
  const auto start = std::chrono::steady_clock::now();
  const fs::path partial = file.string() + ".partial";
  TreeStats stats = type == "zip" ? write_runtime_zip(partial, options.shape) : write_runtime_tar_gz(partial, options.shape);
  fs::rename(partial, file);
  std::printf("%s: %.1f MB, %zu entries (%zu files, %zu folders, %zu links), %.1f MB unpacked,\n"
              "  paths %.0f bytes on average, longest %zu; written in %.1f s\n",
              file.filename().c_str(), fs::file_size(file) / 1e6, stats.entries, stats.files, stats.folders,
              stats.links, stats.file_bytes / 1e6, static_cast<double>(stats.path_bytes) / stats.entries,
              stats.longest_path, seconds_since(start));
  return file;
}

// A one-entry archive of `type`: what our child costs before any entry is unpacked.
fs::path baseline_archive(const Options& options, const std::string& type) {
  TreeShape tiny;
  tiny.entries = 1;
  tiny.binary_bytes = 1;
  const fs::path file = options.work.path / ("baseline." + type);
  if (!fs::exists(file)) type == "zip" ? write_runtime_zip(file, tiny) : write_runtime_tar_gz(file, tiny);
  return file;
}

void fresh_folder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

bool compare(const Options& options, const std::string& self, const std::string& type) {
  std::vector<Unpacker> unpackers{{"ours", ours}};
  if (type == "zip") {
    if (on_path("unzip")) unpackers.push_back({"unzip -q", unzip});
    else std::printf("unzip not found: left out\n");
  }
  if (on_path("bsdtar")) unpackers.push_back({"bsdtar -xf", bsdtar});
  else std::printf("bsdtar not found (Debian: apt-get install libarchive-tools): left out\n");

  const fs::path archive = archive_for(options, type);
  const fs::path dest = options.work.path / "out";
  fresh_folder(dest);
  ChildRun base = run_child(ours(self, type, baseline_archive(options, type), dest));
  if (base.exit_code != 0) return false;

  std::map<std::string, std::vector<double>> seconds, cpu, peaks;
  std::map<std::string, std::vector<double>> time_ratio, cpu_ratio, peak_ratio;  // ours / other, per round
  std::size_t expected_entries = 0;
  for (int round = 0; round < options.rounds; ++round) {
    std::map<std::string, ChildRun> runs;
    for (std::size_t k = 0; k < unpackers.size(); ++k) {
      const Unpacker& unpacker = unpackers[(k + static_cast<std::size_t>(round)) % unpackers.size()];
      fresh_folder(dest);
      settle_disk();
      ChildRun run = run_child(unpacker.command(self, type, archive, dest));
      if (run.exit_code != 0) {
        std::fprintf(stderr, "%s failed on %s (exit %d)\n", unpacker.name.c_str(), archive.c_str(), run.exit_code);
        return false;
      }
      if (round == 0) {
        // Every unpacker must produce the same tree.
        const std::size_t entries = count_entries(dest);
        if (expected_entries == 0) expected_entries = entries;
        if (entries != expected_entries)
          std::printf("note: %s unpacked %zu paths, another unpacker %zu\n", unpacker.name.c_str(), entries,
                      expected_entries);
      }
      seconds[unpacker.name].push_back(run.seconds);
      cpu[unpacker.name].push_back(run.cpu_seconds);
      peaks[unpacker.name].push_back(static_cast<double>(run.peak_kib));
      runs[unpacker.name] = run;
    }
    for (const Unpacker& other : unpackers) {
      if (other.name == "ours") continue;
      time_ratio[other.name].push_back(runs["ours"].seconds / runs[other.name].seconds);
      cpu_ratio[other.name].push_back(runs["ours"].cpu_seconds / runs[other.name].cpu_seconds);
      peak_ratio[other.name].push_back(static_cast<double>(runs["ours"].peak_kib) / runs[other.name].peak_kib);
    }
  }
  fs::remove_all(dest);

  std::printf("%s, %d rounds:\n", type.c_str(), options.rounds);
  for (const Unpacker& unpacker : unpackers) {
    const Spread time = spread_of(seconds[unpacker.name]);
    const Spread peak = spread_of(peaks[unpacker.name]);
    std::printf("  %-11s %6.2f s (%.2f-%.2f), cpu %5.2f s, peak %6.1f MiB", unpacker.name.c_str(), time.median,
                time.low, time.high, spread_of(cpu[unpacker.name]).median, mib(static_cast<long>(peak.median)));
    if (unpacker.name == "ours")
      std::printf(" (%.1f above the one-entry baseline of %.1f)", mib(static_cast<long>(peak.median) - base.peak_kib),
                  mib(base.peak_kib));
    std::printf("\n");
  }
  for (const Unpacker& other : unpackers) {
    if (other.name == "ours") continue;
    std::printf("  time ours / %-11s %s\n", other.name.c_str(), describe(spread_of(time_ratio[other.name]), "rounds").c_str());
    std::printf("  cpu  ours / %-11s %s\n", other.name.c_str(), describe(spread_of(cpu_ratio[other.name]), "rounds").c_str());
    std::printf("  peak ours / %-11s %s\n", other.name.c_str(), describe(spread_of(peak_ratio[other.name]), "rounds").c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--unpack") == 0) return unpack_child(argv[2], argv[3], argv[4]);
  Options options = parse(argc, argv);
  options.work.open("unpack-bench");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("machine: %s\n", machine_line().c_str());
  bool ok = true;
  for (const std::string& type : options.types) ok = compare(options, self, type) && ok;
  std::printf("load after the run: %s\n", machine_line().substr(machine_line().rfind("load ")).c_str());
  options.work.close();
  return ok ? 0 : 1;
}
