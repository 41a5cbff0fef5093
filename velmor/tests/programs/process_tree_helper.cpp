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
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

[[noreturn]] void sleep_forever() {
  for (;;) ::pause();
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
  std::string temp = file + ".tmp";
  {
    std::ofstream out(temp);
    out << ::getpid() << " " << grandchild;
  }
  std::rename(temp.c_str(), file.c_str());
  sleep_forever();
}

void print_status_line(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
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
  if (mode == "tree" && argc > 2) return start_tree(argv[0], argv[2], argc > 3 && std::string(argv[3]) == "own-group");
  return 2;
}
