// Writes a file the way another program may write the launcher's session: in place, in steps that
// the test sets, holding the file open between them. Reads one command a line from standard
// input and answers each with "ok" (or "failed <errno>") on standard output once it is done:
//   open <path>      open for writing, created or cut to empty (O_WRONLY | O_CREAT | O_TRUNC)
//   write <text>     write the rest of the line (no line end) to the open file
//   close            close the open file
//   rename <a> <b>   rename a over b
//   unlink <path>    remove the file
// Ends at the end of standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void answer(bool done) {
  if (done) std::printf("ok\n");
  else std::printf("failed %d\n", errno);
  std::fflush(stdout);
}

}  // namespace

int main() {
  int file = -1;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "open") {
      file = ::open(rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      answer(file >= 0);
    } else if (command == "write") {
      answer(::write(file, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()));
    } else if (command == "close") {
      answer(::close(file) == 0);
      file = -1;
    } else if (command == "rename") {
      const auto split = rest.find(' ');
      answer(::rename(rest.substr(0, split).c_str(), rest.substr(split + 1).c_str()) == 0);
    } else if (command == "unlink") {
      answer(::unlink(rest.c_str()) == 0);
    } else {
      errno = EINVAL;
      answer(false);
    }
  }
  return 0;
}
