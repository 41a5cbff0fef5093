// Runtime download and install against the curl program, side by side in one run, from one
// loopback server that sends with sendfile (bench_file_server), so the server is not the
// limit and both clients fetch the same file the same way.
//
// - Download pairs: `download_archive` against `curl -o` on the runtime archive; the order
//   alternates from pair to pair. Prints each side's median throughput and the median and
//   spread of the per-pair ratio (ours / curl's throughput; goal >= 1.0), and how many
//   progress reports one download made.
// - Install pairs: `install_runtime` (manifest, download, digest, unpack) in a child process
//   against `curl -o && sha256sum && unzip -q` in a shell; time ratio and peak memory.
//
//   bench_install_download [--entries N] [--binary-mib M] [--pairs P] [--install-pairs Q] [--work DIR]
//
// Defaults: the 37,000-entry runtime ZIP of bench_unpack_runtime with a 224 MiB binary (about
// 200 MB of archive),
// 9 download pairs, 3 install pairs, a new folder under $TMPDIR removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/arguments.h"
#include "support/measure.h"
#include "support/runtime_tree.h"
#include "velmor/net/download.h"
#include "velmor/provision/install.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace velmor_bench;

namespace {

struct Options {
  TreeShape shape;
  int pairs = 9;
  int install_pairs = 3;
  WorkFolder work;
};

Options parse(int argc, char** argv) {
  Options options;
  options.shape.binary_bytes = 224ull << 20;
  std::vector<Option> known = runtime_options(options.shape, options.work);
  known.push_back({"--pairs", count_of(options.pairs, 1)});
  known.push_back({"--install-pairs", count_of(options.install_pairs, 0)});
  parse_options(argc, argv, known, "[--entries N] [--binary-mib M] [--pairs P] [--install-pairs Q] [--work DIR]");
  return options;
}

// bench_file_server serving `root`, stopped when this object goes (its stdin closes).
class FileServer {
 public:
  explicit FileServer(const fs::path& root) {
    const std::string program = own_folder() + "/bench_file_server";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {program.c_str(), root.c_str(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = 0;
      ::close(out[0]);
      return;
    }
    // The first line is "port <n>".
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("port ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~FileServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool running() const { return port_ > 0; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

struct Download {
  double seconds = 0;
  double cpu_seconds = 0;
  std::uint64_t reports = 0;
};

double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Download ours_download(const std::string& url, const fs::path& file, std::uint64_t size) {
  Download result;
  velmor::ArchiveDownload job{url, file, size, ""};
  const double cpu_start = own_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto done = velmor::download_archive(job, [&](velmor::DownloadProgress) { ++result.reports; }, velmor::CancelToken());
  result.seconds = seconds_since(start);
  result.cpu_seconds = own_cpu_seconds() - cpu_start;
  if (!done || fs::file_size(file) != size) {
    std::fprintf(stderr, "download_archive failed: %s\n", done ? "wrong size" : done.error().joined().c_str());
    std::exit(1);
  }
  return result;
}

Download curl_download(const std::string& url, const fs::path& file, std::uint64_t size) {
  // curl's own transfer time (its process start is not counted against it).
  ChildRun run = run_child({"curl", "-s", "-f", "--noproxy", "*", "-o", file.string(), "-w", "%{time_total}", url});
  if (run.exit_code != 0 || fs::file_size(file) != size) {
    std::fprintf(stderr, "curl failed (exit %d)\n", run.exit_code);
    std::exit(1);
  }
  return {std::strtod(run.output.c_str(), nullptr), run.cpu_seconds, 0};
}

// The child that an install pair times: one install_runtime into a fresh home.
int install_child(const char* home, const char* base_url) {
  ::setenv("HOME", home, 1);
  ::unsetenv("KORVEX_OPENCLAW_DEV_PATH");
  auto installed = velmor::install_runtime("bench", base_url, {});
  if (!installed) {
    std::fprintf(stderr, "install_runtime: %s\n", installed.error().joined().c_str());
    return 1;
  }
  return 0;
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--install") == 0) return install_child(argv[2], argv[3]);
  Options options = parse(argc, argv);
  options.work.open("install-bench");
  std::printf("machine: %s\n", machine_line().c_str());

  // The server's folder: the archive and the manifest that names it.
  const fs::path served = options.work.path / "served";
  const fs::path archive = served / "files" / "runtime.zip";
  if (!fs::exists(archive)) {
    fs::create_directories(archive.parent_path());
    const auto start = std::chrono::steady_clock::now();
    TreeStats stats = write_runtime_zip(archive, options.shape);
    std::printf("runtime.zip: %zu entries, written in %.1f s\n", stats.entries, seconds_since(start));
  }
  const std::uint64_t size = fs::file_size(archive);
  auto digest = velmor::sha256_file_hex(archive);
  if (!digest) {
    std::fprintf(stderr, "digest: %s\n", digest.error().joined().c_str());
    return 1;
  }
  FileServer server(served);
  if (!server.running()) {
    std::fprintf(stderr, "bench_file_server did not start (it is built beside this program)\n");
    return 1;
  }
  const std::string url = server.base_url() + "/files/runtime.zip";
  const std::string manifest_url = velmor::runtime_manifest_url(server.base_url());
  write_text(served / manifest_url.substr(server.base_url().size() + 1),
             nlohmann::json{{"platform", velmor::kRuntimePlatformSegment},
                            {"version", "bench-1"},
                            {"downloadUrl", url},
                            {"sha256", *digest},
                            {"sizeBytes", size},
                            {"archiveType", "zip"}}
                 .dump());
  const double size_mib = static_cast<double>(size) / (1 << 20);
  std::printf("archive: %.1f MiB from %s\n", size_mib, url.c_str());

  // Download pairs.
  const fs::path out = options.work.path / "download.out";
  std::vector<double> ours_rates, curl_rates, ratios, cpu_ratios;
  std::uint64_t reports = 0;
  for (int pair = 0; pair < options.pairs; ++pair) {
    Download ours, curl;
    for (int side = 0; side < 2; ++side) {
      fs::remove(out);
      settle_disk();
      if ((side == 0) == (pair % 2 == 0)) ours = ours_download(url, out, size);
      else curl = curl_download(url, out, size);
    }
    reports = ours.reports;
    ours_rates.push_back(size_mib / ours.seconds);
    curl_rates.push_back(size_mib / curl.seconds);
    ratios.push_back(curl.seconds / ours.seconds);
    cpu_ratios.push_back(ours.cpu_seconds / curl.cpu_seconds);
  }
  fs::remove(out);
  std::printf("download, %d pairs (order alternating):\n", options.pairs);
  std::printf("  curl -o          %7.1f MiB/s median\n", spread_of(curl_rates).median);
  std::printf("  download_archive %7.1f MiB/s median, %llu progress reports for %.0f MiB\n",
              spread_of(ours_rates).median, static_cast<unsigned long long>(reports), size_mib);
  std::printf("  throughput ours / curl  %s\n", describe(spread_of(ratios)).c_str());
  std::printf("  cpu time ours / curl    %s\n", describe(spread_of(cpu_ratios)).c_str());

  // Install pairs.
  if (options.install_pairs > 0) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path home = options.work.path / "home";
    const fs::path theirs = options.work.path / "theirs";
    const std::string script = "curl -s -f --noproxy '*' -o \"$1/runtime.zip\" \"$2\" && sha256sum \"$1/runtime.zip\" "
                               ">/dev/null && unzip -q \"$1/runtime.zip\" -d \"$1/out\"";
    std::vector<double> install_ratios, cpu_ratios, ours_peaks, their_peaks, ours_times, their_times;
    for (int pair = 0; pair < options.install_pairs; ++pair) {
      ChildRun ours, shell;
      for (int side = 0; side < 2; ++side) {
        fs::remove_all(home);
        fs::remove_all(theirs);
        fs::create_directories(home);
        fs::create_directories(theirs);
        settle_disk();
        if ((side == 0) == (pair % 2 == 0)) ours = run_child({self, "--install", home.string(), server.base_url()});
        else shell = run_child({"sh", "-c", script, "sh", theirs.string(), url});
      }
      if (ours.exit_code != 0 || shell.exit_code != 0) {
        std::fprintf(stderr, "install pair failed (ours exit %d, shell exit %d)\n", ours.exit_code, shell.exit_code);
        return 1;
      }
      install_ratios.push_back(ours.seconds / shell.seconds);
      cpu_ratios.push_back(ours.cpu_seconds / shell.cpu_seconds);
      ours_times.push_back(ours.seconds);
      their_times.push_back(shell.seconds);
      ours_peaks.push_back(ours.peak_kib / 1024.0);
      their_peaks.push_back(shell.peak_kib / 1024.0);
    }
    fs::remove_all(home);
    fs::remove_all(theirs);
    std::printf("install, %d pairs (order alternating):\n", options.install_pairs);
    std::printf("  curl && sha256sum && unzip -q  %6.2f s median, largest peak %.1f MiB\n",
                spread_of(their_times).median, spread_of(their_peaks).median);
    std::printf("  install_runtime                %6.2f s median, peak %.1f MiB\n", spread_of(ours_times).median,
                spread_of(ours_peaks).median);
    std::printf("  time ours / theirs  %s\n", describe(spread_of(install_ratios)).c_str());
    std::printf("  cpu  ours / theirs  %s\n", describe(spread_of(cpu_ratios)).c_str());
  }
  std::printf("load after the run: %s\n", machine_line().substr(machine_line().rfind("load ")).c_str());
  options.work.close();
  return 0;
}
