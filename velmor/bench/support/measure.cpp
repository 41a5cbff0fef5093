/*
 * Runs child programs and measures them, summarises samples and describes the machine, using Linux
 * and POSIX calls. run_child spawns a program with its standard output piped back, optionally
 * under /usr/bin/time. It waits for the program and fills a ChildRun from wait4's resource usage.
 * It then replaces the peak and CPU time with what time wrote to a temporary file.
 */
#include "support/measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmor_bench {

namespace {

constexpr const char* kTimeProgram = "/usr/bin/time";

// A child's ru_maxrss also counts the memory of the process it was spawned from (the kernel
// carries the old address space's peak over an exec), so the benchmark's own generated
// data would show up in every child's peak. GNU time is small: a child started by it
// reports its own peak, which time writes to a file.
std::string peak_file() {
  // Made once per process by mkstemp. The descriptor is closed at once and only the path is kept,
  // so every timed run writes to the same file.
  static const std::string file = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench-peak-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    return pattern;
  }();
  return file;
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv) {
  ChildRun run;
  std::vector<std::string> command;
  const bool timed = ::access(kTimeProgram, X_OK) == 0;
  if (timed) command = {kTimeProgram, "-f", "%M %U %S", "-o", peak_file(), "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child, while the dup2 copy on descriptor 1
  // stays open in it. A failed pipe returns a ChildRun with exit code -1.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  // Output is drained before waiting, so a child that fills the pipe cannot block while the parent
  // waits on it.
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = seconds_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Seconds and microseconds are added separately: 1 s 600000 µs of user time and 0 s 500000 µs of
  // system time give 1 + 1.1 = 2.1.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (timed) {
    // The last line is "<peak KiB> <user s> <system s>" (a line before it tells of a
    // non-zero exit).
    std::ifstream in(peak_file());
    // Every line is tried, and the last one that parses as three numbers wins. A text line fails
    // the first %ld and is passed over.
    for (std::string line; std::getline(in, line);) {
      long peak = 0;
      double user = 0, system = 0;
      if (std::sscanf(line.c_str(), "%ld %lf %lf", &peak, &user, &system) == 3) {
        run.peak_kib = peak;
        run.cpu_seconds = user + system;
      }
    }
  }
  return run;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH finds nothing, and empty entries between colons are skipped.
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string new_work_folder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the XXXXXX in place and creates
  // the folder.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

std::string own_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Takes the samples by value, so sorting leaves the caller's vector unchanged, and empty input
// gives zeros. Example: {3, 1, 4, 2} sorts to 1 2 3 4; n is even, so the median is (2 + 3) / 2 =
// 2.5, low 1 and high 4.
Spread spread_of(std::vector<double> samples) {
  Spread out;
  out.samples = samples.size();
  if (samples.empty()) return out;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  out.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  out.low = samples.front();
  out.high = samples.back();
  return out;
}

std::string describe(const Spread& spread, const char* unit) {
  char text[128];
  std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f, %zu %s)", spread.median, spread.low, spread.high, spread.samples,
                unit);
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string machine_line() {
  std::string model = "unknown CPU";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // The line reads "model name\t: <model>", and skipping ": " leaves the model. Only the first
      // such line is used.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  long memory_kib = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);)
    if (line.rfind("MemTotal:", 0) == 0) memory_kib = std::strtol(line.c_str() + 9, nullptr, 10);
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  utsname name{};
  ::uname(&name);
  char text[512];
  std::snprintf(text, sizeof text, "%s, %u CPUs, %.1f GiB, Linux %s, load %s", model.c_str(),
                std::thread::hardware_concurrency(), memory_kib / 1048576.0, name.release,
                load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1)).c_str());
  return text;
}

void settle_disk() { ::sync(); }

}  // namespace velmor_bench
