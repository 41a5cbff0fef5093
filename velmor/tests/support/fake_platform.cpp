/*
 * Runs the fake platform as a python3 child process, sharing a temporary folder with it. The test
 * changes routes by rewriting routes.json there and reads requests back from requests.jsonl. The
 * constructor writes the starting table and spawns the server with its standard input and output
 * on pipes. It then blocks until the server prints its port as its first output line. The
 * destructor closes the input pipe, kills the child and reaps it.
 */
#include "support/fake_platform.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmor_test {

FakePlatform::FakePlatform() {
  write_routes();
  std::ofstream(dir_.path() / "requests.jsonl").close();

  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of the child; the dup2 actions below give it fresh copies
  // as descriptors 0 and 1, which do not carry the flag, so only those survive the exec.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  const std::string script = std::string(VELMOR_TEST_DIR) + "/support/fake_platform.py";
  const std::string routes = (dir_.path() / "routes.json").string();
  const std::string log = (dir_.path() / "requests.jsonl").string();
  std::vector<const char*> argv = {"python3", script.c_str(), "--routes", routes.c_str(), "--log", log.c_str(), nullptr};
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start python3 for the fake platform");
  stdin_fd_ = in_pipe[1];

  // Reads one byte at a time up to the first newline or the end of output, so nothing past the
  // port line is consumed; "43017\n" gives port 43017, while an empty line or an early exit gives
  // 0 and the constructor throws.
  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out_pipe[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("fake platform did not report its port");
}

FakePlatform::~FakePlatform() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string FakePlatform::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePlatform::write_routes() const {
  // Written to a temporary file and renamed, so the server never reads half a table.
  const auto tmp = dir_.path() / "routes.json.tmp";
  std::ofstream(tmp) << routes_.dump();
  std::filesystem::rename(tmp, dir_.path() / "routes.json");
}

void FakePlatform::set_routes(const nlohmann::json& routes_array) {
  routes_ = routes_array;
  write_routes();
}

void FakePlatform::add_route(const nlohmann::json& route) {
  routes_.push_back(route);
  write_routes();
}

std::vector<nlohmann::json> FakePlatform::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path() / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    // Lines that do not parse become discarded JSON values instead of exceptions, so a line still
    // being written does not fail the read.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return out;
}

void FakePlatform::clear_requests() { std::ofstream(dir_.path() / "requests.jsonl", std::ios::trunc).close(); }

}  // namespace velmor_test
