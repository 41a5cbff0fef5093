// Unpacks a generated ZIP of about 190 MB (20,001 entries, one of them 60 MiB)
// with extract_zip_safely and with `unzip -q`, and prints the times and the
// growth of peak memory during our unpack.
//
//   bench_unpack_large [work folder]   (default: a new folder under $TMPDIR or /tmp)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/zip_forge.h"
#include "velmor/archive/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 20000;
constexpr std::size_t kSmallSize = 8192;
constexpr std::uint64_t kLargeSize = 60ull << 20;

// Returns the number after "<field>:" in /proc/self/status (in kB as the kernel prints it; strtol
// skips the spaces before it), or -1 when no line has that field.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Writing "5" to clear_refs resets the process's peak RSS (VmHWM) to its current RSS, so a later
// VmHWM reflects only what happened after this call.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void generate(const fs::path& archive) {
  velmor_test::ZipBuilder builder(archive);
  const std::string noise = velmor_test::lcg_bytes(7, 1 << 20);
  // Each file takes 6,144 bytes of noise from offset i * 4099 mod (noise size - 8192). For
  // example, i = 1 starts at 4,099. The offset stays below size - 8192, so the slice never runs
  // past the noise.
  for (int i = 0; i < kSmallFiles; ++i) {
    // Three quarters noise, one quarter text: deflate has real work on both parts.
    std::string data = noise.substr((static_cast<std::size_t>(i) * 4099) % (noise.size() - kSmallSize), kSmallSize * 3 / 4);
    while (data.size() < kSmallSize) data += "module " + std::to_string(i) + " exports a value;\n";
    // The last text line usually overshoots 8,192 bytes; this cuts every file to exactly
    // kSmallSize.
    data.resize(kSmallSize);
    velmor_test::ZipMember m = velmor_test::zip_file(
        "lib/node_modules/pkg" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".js", data);
    m.deflate = true;
    builder.add(m);
  }
  std::uint32_t x = 11;
  // The generator restarts its sequence whenever it is asked for offset 0. This keeps a second
  // pass from the start producing the same bytes, provided calls go forward in order. Each byte is
  // the top 8 bits of the 32-bit state.
  builder.add_generated("bin/node", kLargeSize, [&](std::uint64_t at, char* out, std::size_t n) {
    if (at == 0) x = 11;
    for (std::size_t i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      out[i] = static_cast<char>(x >> 24);
    }
  }, 0100755);
  builder.finish();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  if (argc > 1) {
    work = argv[1];
    fs::create_directories(work);
  } else {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/unpack-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so `pattern` then names the
    // created folder.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    work = pattern;
  }
  const fs::path archive = work / "large.zip";
  auto start = std::chrono::steady_clock::now();
  generate(archive);
  std::printf("archive: %.1f MB, %d entries, generated in %.2f s\n", fs::file_size(archive) / 1e6, kSmallFiles + 1,
              seconds_since(start));

  // Starting at 1e9 lets the first round's time always become the best.
  double best_unzip = 1e9, best_ours = 1e9;
  long peak_growth_kib = 0;
  for (int round = 0; round < 2; ++round) {
    const fs::path theirs = work / ("unzip-" + std::to_string(round));
    start = std::chrono::steady_clock::now();
    const std::string command = "unzip -q '" + archive.string() + "' -d '" + theirs.string() + "'";
    const int rc = std::system(command.c_str());
    const double unzip_time = seconds_since(start);
    if (rc != 0) {
      std::fprintf(stderr, "unzip failed (%d)\n", rc);
      return 1;
    }
    best_unzip = std::min(best_unzip, unzip_time);

    const fs::path ours = work / ("ours-" + std::to_string(round));
    // The peak is reset before the RSS baseline is read, so VmHWM minus rss_before is the growth
    // during extract_zip_safely alone.
    reset_peak();
    const long rss_before = status_kib("VmRSS");
    start = std::chrono::steady_clock::now();
    auto done = velmor::extract_zip_safely(archive, ours);
    const double our_time = seconds_since(start);
    const long peak = status_kib("VmHWM");
    if (!done) {
      std::fprintf(stderr, "extract_zip_safely failed: %s\n", done.error().joined().c_str());
      return 1;
    }
    best_ours = std::min(best_ours, our_time);
    peak_growth_kib = std::max(peak_growth_kib, peak - rss_before);
    std::printf("round %d: unzip -q %.2f s, extract_zip_safely %.2f s\n", round + 1, unzip_time, our_time);
    // Both trees are removed so the next round unpacks into a missing destination, which
    // extract_zip_safely requires to be missing or empty.
    fs::remove_all(theirs);
    fs::remove_all(ours);
  }
  std::printf("best: unzip -q %.2f s, extract_zip_safely %.2f s, ratio %.2f (goal <= 1.5)\n", best_unzip, best_ours,
              best_ours / best_unzip);
  std::printf("peak memory growth during extract_zip_safely: %.1f MiB (goal < 64)\n", peak_growth_kib / 1024.0);
  // Only a folder made by mkdtemp is removed; a folder given on the command line keeps large.zip.
  if (argc <= 1) fs::remove_all(work);
  return 0;
}
