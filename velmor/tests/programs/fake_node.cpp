// A stand-in for the runtime's `node` in tests. It reads its behaviour from the script it
// is asked to run (a JSON object; anything else counts as {}), and appends one JSON line
// with its arguments, environment and pid to "<script>.calls.jsonl".
//
//   node --version                      prints <own folder>/fake-node-version, else "v22.12.0"
//   node <dir>/openclaw.mjs gateway     serves /_health on 127.0.0.1:$OPENCLAW_GATEWAY_PORT
//   node <dir>/korvex-desktop-migrate.mjs --backup <archive>   a migration run
//   node <anything else>                prints, sleeps and exits as told
//
// Behaviour keys: "stdout", "stderr" (texts to print), "stderr_lines" (N numbered lines to
// stderr), "sleep_ms", "exit_code" (default 0), and for the gateway: "exit_after_ms" (exit
// with "exit_code" after that long), "healthy_after_ms" (503 before), "health_status"
// (default 200), "never_answer" (hold every connection unanswered), "exit_on_request" (exit
// with "exit_code" on the first request, unanswered), and for any run "grandchild" (start a
// sleeping grandchild, which inherits every descriptor not closed on exec, and write its pid to
// "<script>.grandchild.pid").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

json behaviour_of(const std::string& script) {
  auto parsed = json::parse(read_text(script), nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

void record_call(const std::string& script, int argc, char** argv) {
  json call{{"pid", getpid()}, {"argv", json::array()}, {"env", json::object()}};
  for (int i = 0; i < argc; ++i) call["argv"].push_back(argv[i]);
  for (char** entry = environ; *entry; ++entry) {
    std::string line(*entry);
    auto eq = line.find('=');
    if (eq != std::string::npos) call["env"][line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::ofstream(script + ".calls.jsonl", std::ios::app) << call.dump(-1, ' ', false, json::error_handler_t::replace)
                                                       << "\n";
}

void print_outputs(const json& b) {
  if (b.contains("stdout")) std::cout << b["stdout"].get<std::string>() << std::flush;
  if (b.contains("stderr")) std::cerr << b["stderr"].get<std::string>() << std::flush;
  for (int i = 1; i <= b.value("stderr_lines", 0); ++i) std::cerr << "stderr line " << i << "\n";
  std::cerr << std::flush;
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void start_grandchild(const std::string& script) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return;
  self[n] = '\0';
  char* args[] = {self, const_cast<char*>("--sleep-forever"), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, args, environ) == 0) {
    std::ofstream(script + ".grandchild.pid") << pid;
  }
}

void answer(int fd, int status) {
  std::string body = status / 100 == 2 ? "ok" : "no";
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
  (void)!write(fd, reply.data(), reply.size());
}

void serve_connection(int fd, const json& b, Clock::time_point healthy_at, const std::string& token) {
  std::string request;
  char buf[2048];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) {
      close(fd);
      return;
    }
    request.append(buf, n);
  }
  if (b.value("exit_on_request", false)) std::_Exit(b.value("exit_code", 0));
  if (b.value("never_answer", false)) {
    sleep_ms(3600 * 1000);
    return;
  }
  const bool health = request.starts_with("GET /_health ");
  const bool authorised = request.find("\r\nAuthorization: Bearer " + token + "\r\n") != std::string::npos ||
                          request.find("\r\nauthorization: Bearer " + token + "\r\n") != std::string::npos;
  int status = 404;
  if (health) {
    if (!authorised) status = 401;
    else if (Clock::now() < healthy_at) status = 503;
    else status = b.value("health_status", 200);
  }
  answer(fd, status);
  close(fd);
}

int run_gateway(const std::string& script, const json& b) {
  print_outputs(b);
  if (b.value("grandchild", false)) start_grandchild(script);
  const auto started = Clock::now();
  if (b.contains("exit_after_ms")) {
    const long after = b["exit_after_ms"].get<long>();
    const int code = b.value("exit_code", 0);
    std::thread([after, code] {
      sleep_ms(after);
      std::_Exit(code);
    }).detach();
  }
  const char* port_text = std::getenv("OPENCLAW_GATEWAY_PORT");
  const char* token = std::getenv("OPENCLAW_GATEWAY_TOKEN");
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_text ? std::atoi(port_text) : 0));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener, 64) != 0) {
    std::cerr << "fake node: cannot listen on port " << (port_text ? port_text : "?") << "\n";
    return 3;
  }
  const auto healthy_at = started + std::chrono::milliseconds(b.value("healthy_after_ms", 0));
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(serve_connection, fd, b, healthy_at, std::string(token ? token : "")).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--sleep-forever") {
    for (;;) pause();
  }
  if (argc >= 2 && std::string(argv[1]) == "--version") {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string version = "v22.12.0\n";
    if (n > 0) {
      self[n] = '\0';
      auto file = std::filesystem::path(self).parent_path() / "fake-node-version";
      if (std::filesystem::exists(file)) version = read_text(file);
    }
    std::cout << version << std::flush;
    return 0;
  }
  if (argc < 2) return 2;
  const std::string script = argv[1];
  record_call(script, argc, argv);
  const json b = behaviour_of(script);
  if (argc >= 3 && std::string(argv[2]) == "gateway") return run_gateway(script, b);
  if (b.value("grandchild", false)) start_grandchild(script);
  print_outputs(b);
  sleep_ms(b.value("sleep_ms", 0));
  return b.value("exit_code", 0);
}
