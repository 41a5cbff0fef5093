// Runtime install throughput and memory: a large runtime archive from the loopback fake
// platform, fetched once by the curl program and once by install_runtime in the same run.
// Prints the download throughput of both, their ratio, and the install's peak memory
// growth (download, digest and unpack). Targets: ratio >= 0.90, growth < 64 MiB.
//
// Usage: bench_install_download [archive MiB, default 256]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/fake_platform.h"
#include "support/runtime_archive.h"
#include "velmor/net/download.h"
#include "velmor/provision/install.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Resets the peak resident set size so VmHWM measures from here on.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run_curl(const std::string& url, const fs::path& out) {
  const char* argv[] = {"curl", "-s", "-f", "--noproxy", "*", "-o", out.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  std::string pattern = (fs::temp_directory_path() / "bench-install-XXXXXX").string();
  const fs::path home = ::mkdtemp(pattern.data());
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("KORVEX_OPENCLAW_DEV_PATH");

  const fs::path archive = home / "runtime.zip";
  std::printf("building a %llu MiB runtime archive...\n", static_cast<unsigned long long>(mib));
  velmor_test::write_large_runtime_zip(archive, mib << 20);
  const std::uint64_t size = fs::file_size(archive);
  auto digest = velmor::sha256_file_hex(archive);
  if (!digest) {
    std::fprintf(stderr, "digest: %s\n", digest.error().joined().c_str());
    return 1;
  }

  velmor_test::FakePlatform platform;
  const std::string url = platform.base_url() + "/files/runtime.zip";
  platform.set_routes(nlohmann::json::array({
      {{"path", "/api/v1/platform/velmor/linux-x64/manifest"},
       {"body_json",
        {{"platform", "linux-x64"}, {"version", "bench-1"}, {"downloadUrl", url}, {"sha256", *digest},
         {"sizeBytes", size}, {"archiveType", "zip"}}}},
      {{"path", "/files/runtime.zip"}, {"body_file", archive.string()}},
  }));

  // curl first (the archive is in the page cache for both runs after the digest above).
  const fs::path curl_out = home / "curl.out";
  auto curl_start = Clock::now();
  if (run_curl(url, curl_out) != 0 || fs::file_size(curl_out) != size) {
    std::fprintf(stderr, "curl failed\n");
    return 1;
  }
  const double curl_seconds = seconds_since(curl_start);
  fs::remove(curl_out);

  std::optional<Clock::time_point> download_start, download_end;
  const long rss_before = status_kib("VmRSS");
  reset_peak_rss();
  auto install_start = Clock::now();
  auto installed = velmor::install_runtime("bench", platform.base_url(), [&](velmor::DownloadProgress p) {
    if (p.phase == "downloading" && p.message && !download_start) download_start = Clock::now();
    if (p.phase == "downloading" && p.message == "下载完成") download_end = Clock::now();
  });
  const double install_seconds = seconds_since(install_start);
  const long peak_after = status_kib("VmHWM");
  if (!installed || !download_start || !download_end) {
    std::fprintf(stderr, "install failed: %s\n", installed ? "no download reports" : installed.error().joined().c_str());
    return 1;
  }

  const double ours_seconds = std::chrono::duration<double>(*download_end - *download_start).count();
  const double size_mib = static_cast<double>(size) / (1 << 20);
  const double curl_rate = size_mib / curl_seconds;
  const double ours_rate = size_mib / ours_seconds;
  const double ratio = ours_rate / curl_rate;
  const double growth_mib = static_cast<double>(peak_after - rss_before) / 1024.0;
  std::printf("archive            %.1f MiB\n", size_mib);
  std::printf("curl download      %.2f s  %.1f MiB/s\n", curl_seconds, curl_rate);
  std::printf("install download   %.2f s  %.1f MiB/s\n", ours_seconds, ours_rate);
  std::printf("throughput ratio   %.3f (target >= 0.90) %s\n", ratio, ratio >= 0.90 ? "ok" : "BELOW TARGET");
  std::printf("whole install      %.2f s (download, digest, unpack)\n", install_seconds);
  std::printf("peak memory growth %.1f MiB (target < 64) %s\n", growth_mib, growth_mib < 64 ? "ok" : "ABOVE TARGET");

  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}
