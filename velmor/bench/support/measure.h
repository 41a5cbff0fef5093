// Measuring for the benchmarks: child programs timed with their peak memory, paired samples
// summarised as a median with its spread, and the machine they ran on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor_bench {

struct ChildRun {
  int exit_code = -1;     // -1 when it could not start or did not exit normally
  double seconds = 0;     // wall time from start to exit
  double cpu_seconds = 0; // user and system time (less disturbed by other work on the machine)
  long peak_kib = 0;      // its peak resident set size (through /usr/bin/time when present)
  std::string output;     // what it wrote to standard output
};

// Runs a program found on PATH (or by its path) and waits for it. Standard output is
// captured; standard error is passed through.
ChildRun run_child(const std::vector<std::string>& argv);

// Whether a program can be found on PATH.
bool on_path(const std::string& program);

// A new folder under $TMPDIR (or /tmp) named <prefix>-XXXXXX; exits the program on failure.
std::string new_work_folder(const char* prefix);

// The folder of the running benchmark program (its helper programs sit beside it).
std::string own_folder();

struct Spread {
  double median = 0, low = 0, high = 0;  // median, smallest and largest sample
  std::size_t samples = 0;
};
Spread spread_of(std::vector<double> samples);
// "0.874 (0.851-0.902, 9 pairs)"
std::string describe(const Spread& spread, const char* unit = "pairs");

double seconds_since(std::chrono::steady_clock::time_point start);

// One line about this machine: CPU model and count, memory, kernel, load average.
std::string machine_line();

// Flushes dirty pages so one run's writes do not slow the next one down.
void settle_disk();

}  // namespace velmor_bench
