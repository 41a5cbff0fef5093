// A small program that tests start as a real child process.
//   sleep                      wait until killed
//   exit <code>                exit with that code
//   env <NAME>                 print the variable's value (or "<unset>")
//   chatter <bytes>            write that many bytes to stdout and to stderr, interleaved
//   fds                        print the open descriptor numbers
//   signals                    print the blocked and ignored signal masks
//   append <file>              keep appending a line to <file> until killed
//   tree <file> [own-group]    start a grandchild ("sleep"), write "<pid> <grandchild pid>"
//                              into <file> (whole, by rename), then wait until killed;
//                              with own-group the grandchild leads a session of its own
//   tree-ending-with-me <file> as tree, the grandchild started to end with this process
//   guarded-tree <file> [own-group]
//                              start "tree <file> [own-group]" as a guarded child
//                              (end_descendants_with_parent), then wait until killed
//   tree-held <file> <ran>     as tree, the grandchild ("append <ran>") held before it runs
//                              its program and never let go
//   <dir>/openclaw.mjs gateway run as a gateway is (copied to a runtime's `node`): the mode
//                              and its arguments come from HELPER_ARGS (split at blanks);
//                              HELPER_ARGS starting "retitled " first retitles the process
//                              as Node's process.title does (cmdline "openclaw-gateway")
//   serve [<address> <port> [v6only]]
//                              listen on <address>:<port> (default 127.0.0.1 and a free
//                              port; an IPv6 address may be IPv6-only), print "port <n>",
//                              then answer each request 200 after printing "request <first
//                              line>" (plus " with-authorization" when it carried one)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmor/process/child_process.h"

extern char** environ;

namespace {

[[noreturn]] void sleep_forever() {
  for (;;) ::pause();
}

// Writes "<pid> <grandchild pid>" into `file` whole (by rename).
void write_pids(const std::string& file, pid_t grandchild) {
  std::string temp = file + ".tmp";
  {
    std::ofstream out(temp);
    out << ::getpid() << " " << grandchild;
  }
  std::rename(temp.c_str(), file.c_str());
}

int start_tree(const char* self, const std::string& file, bool own_group) {
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  if (own_group) ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char sleep_arg[] = "sleep";
  char* argv[] = {const_cast<char*>(self), sleep_arg, nullptr};
  pid_t grandchild = -1;
  if (::posix_spawn(&grandchild, self, nullptr, &attr, argv, environ) != 0) return 3;
  ::posix_spawnattr_destroy(&attr);
  write_pids(file, grandchild);
  sleep_forever();
}

int serve(const char* address, int port, bool v6only) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
  } else {
    return 2;
  }
  int listener = ::socket(storage.ss_family, SOCK_STREAM, 0);
  if (listener < 0) return 3;
  if (storage.ss_family == AF_INET6) {
    int only = v6only ? 1 : 0;
    if (::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return 3;
  }
  if (::bind(listener, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return 3;
  std::printf("port %u\n", ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port));
  std::fflush(stdout);
  for (;;) {
    int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::printf("request %s%s\n", head.substr(0, head.find("\r\n")).c_str(),
                lower.find("\r\nauthorization:") != std::string::npos ? " with-authorization" : "");
    std::fflush(stdout);
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(client, reply, sizeof reply - 1);
    ::close(client);
  }
}

// A grandchild ("sleep") started as the gateway library starts a child that must not outlive
// its caller.
int start_tree_ending_with_me(const char* self, const std::string& file) {
  velmor::SpawnOptions options;
  options.program = self;
  options.args = {"sleep"};
  options.environment = velmor::Environment::current();
  options.end_with_parent = true;
  auto child = velmor::ChildProcess::spawn(options);
  if (!child) return 3;
  write_pids(file, child->pid());
  sleep_forever();
}

// A guarded child (end_descendants_with_parent) running "tree <file> [own-group]": the program
// and its child, under a guard of this process's; this process then waits until it is killed.
int start_guarded_tree(const char* self, const std::string& file, bool own_group) {
  velmor::SpawnOptions options;
  options.program = self;
  options.args = {"tree", file};
  if (own_group) options.args.push_back("own-group");
  options.environment = velmor::Environment::current();
  options.end_descendants_with_parent = true;
  auto child = velmor::ChildProcess::spawn(options);
  if (!child) return 3;
  sleep_forever();
}

// A grandchild held before it runs its program ("append <ran>"), never let run: this process
// waits until it is killed.
int start_tree_held(const char* self, const std::string& file, const std::string& ran) {
  velmor::SpawnOptions options;
  options.program = self;
  options.args = {"append", ran};
  options.environment = velmor::Environment::current();
  options.hold_until_run = true;
  auto child = velmor::ChildProcess::spawn(options);
  if (!child) return 3;
  write_pids(file, child->pid());
  sleep_forever();
}

void print_status_line(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) std::printf("%s\n", line.c_str());
}

}  // namespace

// Retitles this process as Node's process.title does: the whole argument area is overwritten
// with the new title and zeros (so /proc/<pid>/cmdline reads "openclaw-gateway"), and the
// thread's name is set to it.
void retitle(int argc, char** argv) {
  char* start = argv[0];
  char* end = argv[argc - 1] + std::strlen(argv[argc - 1]);
  const char title[] = "openclaw-gateway";
  std::memset(start, 0, static_cast<std::size_t>(end - start));
  std::memcpy(start, title, std::min(sizeof title - 1, static_cast<std::size_t>(end - start)));
  ::prctl(PR_SET_NAME, title);
}

int main(int argc, char** argv) {
  // "retitled": the rest of the arguments run after the title has changed (a gateway's
  // arguments are copied first: they live in the area the title overwrites).
  if (argc == 3 && std::string(argv[2]) == "gateway" && std::getenv("HELPER_ARGS") &&
      std::string(std::getenv("HELPER_ARGS")).starts_with("retitled ")) {
    std::string rest = std::string(std::getenv("HELPER_ARGS")).substr(9);
    ::setenv("HELPER_ARGS", rest.c_str(), 1);
    std::vector<std::string> kept(argv, argv + argc);
    static std::vector<char*> copied;
    for (auto& word : kept) copied.push_back(strdup(word.c_str()));
    copied.push_back(nullptr);
    retitle(argc, argv);
    argv = copied.data();
  }
  std::vector<std::string> gateway_args;
  std::vector<char*> gateway_argv;
  if (argc == 3 && std::string(argv[2]) == "gateway" && std::getenv("HELPER_ARGS")) {
    std::istringstream words(std::getenv("HELPER_ARGS"));
    for (std::string word; words >> word;) gateway_args.push_back(word);
    gateway_argv.push_back(argv[0]);
    for (auto& word : gateway_args) gateway_argv.push_back(word.data());
    gateway_argv.push_back(nullptr);
    argc = static_cast<int>(gateway_argv.size()) - 1;
    argv = gateway_argv.data();
  }
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "sleep") sleep_forever();
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "env" && argc > 2) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s", value ? value : "<unset>");
    return 0;
  }
  if (mode == "chatter" && argc > 2) {
    long total = std::atol(argv[2]);
    std::string block(4096, 'x');
    for (long done = 0; done < total; done += static_cast<long>(block.size())) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      std::fwrite(block.data(), 1, block.size(), stderr);
    }
    return 0;
  }
  if (mode == "append" && argc > 2) {
    for (long i = 0;; ++i) {
      std::ofstream(argv[2], std::ios::app) << "line " << i << "\n";
      ::usleep(500);
    }
  }
  if (mode == "fds") {
    DIR* dir = ::opendir("/proc/self/fd");
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == own) continue;
      std::printf("%s\n", entry->d_name);
    }
    ::closedir(dir);
    return 0;
  }
  if (mode == "signals") {
    print_status_line("SigBlk:");
    print_status_line("SigIgn:");
    return 0;
  }
  if (mode == "serve") {
    if (argc == 2) return serve("127.0.0.1", 0, false);
    if (argc >= 4) return serve(argv[2], std::atoi(argv[3]), argc > 4 && std::string(argv[4]) == "v6only");
    return 2;
  }
  if (mode == "tree" && argc > 2) return start_tree(argv[0], argv[2], argc > 3 && std::string(argv[3]) == "own-group");
  if (mode == "tree-ending-with-me" && argc > 2) return start_tree_ending_with_me(argv[0], argv[2]);
  if (mode == "guarded-tree" && argc > 2)
    return start_guarded_tree(argv[0], argv[2], argc > 3 && std::string(argv[3]) == "own-group");
  if (mode == "tree-held" && argc > 3) return start_tree_held(argv[0], argv[2], argv[3]);
  return 2;
}
