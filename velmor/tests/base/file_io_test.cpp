/*
 * Checks the file helpers against real kernel objects built in a temporary folder.
 * read_regular_file and read_json_file must read only regular files, write_all must keep writing
 * through short writes and report errno, and rename_no_replace must never overwrite. Failures are
 * compared as full text: the system message followed by "(os error N)". A change in how errors are
 * joined therefore breaks these tests.
 */
#include "velmor/base/file_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(FileIoTest, ReadsRegularFilesAndRefusesEverythingElse) {
  velmor_test::TempDir dir;
  const fs::path file = dir.path() / "file";
  // The content is 20000 bytes of 'x', then a NUL and "tail". The length argument keeps the NUL,
  // so a read that stops at a NUL, or after one buffer, fails the comparison.
  const std::string content = std::string(20000, 'x') + std::string("\0tail", 5);
  std::ofstream(file, std::ios::binary) << content;
  // No process ever opens the FIFO for writing, so its case returns only if the reader refuses it
  // before a blocking open.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(file, dir.path() / "link");

  const std::string kMissing = std::string(std::strerror(ENOENT)) + " (os error 2)";
  // This is the text expected for a link read with follow_links false.
  const std::string kLinkRefused = std::string(std::strerror(ELOOP)) + " (os error " + std::to_string(ELOOP) + ")";
  const struct {
    std::string name;
    bool follow_links;
    std::optional<std::string> content;
    std::string error;
  } cases[] = {
      {"file", true, content, ""},
      {"file", false, content, ""},
      {"link", true, content, ""},
      {"link", false, std::nullopt, kLinkRefused},
      {"fifo", true, std::nullopt, "not a regular file"},  // refused without waiting for a writer
      {"folder", true, std::nullopt, "not a regular file"},
      {"missing", true, std::nullopt, kMissing},
  };
  for (const auto& c : cases) {
    auto read = read_regular_file(dir.path() / c.name, c.follow_links);
    if (c.content) {
      // ASSERT stops the whole test at the first failing case and prints that case's error text.
      ASSERT_TRUE(read) << c.name << ": " << read.error().joined();
      EXPECT_EQ(*read, *c.content) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().joined(), c.error) << c.name;
    }
  }
}

TEST(FileIoTest, WriteAllWritesEverythingOrGivesTheError) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A small send buffer makes the kernel take the data in several short writes.
  int size = 4096;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  const std::string data(1 << 20, 'd');
  std::string received;
  // The reader drains the peer end at the same time; without it, write_all would block once the
  // small buffer filled.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fds[1], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  });
  EXPECT_EQ(write_all(fds[0], data), 0);
  ::close(fds[0]);
  reader.join();
  ::close(fds[1]);
  EXPECT_EQ(received, data);

  // write_all returns 0 on success and the errno value on failure.
  EXPECT_EQ(write_all(-1, "x"), EBADF);
  EXPECT_EQ(write_all(-1, ""), 0);  // nothing to write is no write
}

TEST(ReadJsonFile, GivesValueOrNothing) {
  using nlohmann::json;
  velmor_test::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::optional<json> expected;
  };
  // Only a file holding exactly one JSON value, optionally followed by whitespace, gives a value.
  // A byte order mark, invalid UTF-8 or extra text gives nothing, as a missing file does.
  const Case cases[] = {
      {"object", R"({"version":"1"})", json{{"version", "1"}}},
      {"trailing-space", "[1, 2]\n \t\r\n", json{1, 2}},
      {"scalar", "\"text\"", json("text")},
      {"missing", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"garbage-after", "{} x", std::nullopt},
      {"two-values", "{}{}", std::nullopt},
      {"broken", "{\"a\":", std::nullopt},
      {"bad-utf8", "{\"a\":\"\xff\"}", std::nullopt},
      {"bom", "\xEF\xBB\xBF{}", std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / c.name;
    if (c.content) std::ofstream(file, std::ios::binary) << *c.content;
    EXPECT_EQ(read_json_file(file), c.expected) << c.name;
  }
  // Nothing but a regular file is read: a FIFO would block the reader until a writer came.
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const char* other : {"folder", "fifo"}) EXPECT_EQ(read_json_file(dir.path() / other), std::nullopt) << other;
}

// A move into place that another writer may have taken first: it never replaces what is
// there (a folder, a dangling link).
TEST(RenameNoReplace, NeverReplacesAnExistingTarget) {
  velmor_test::TempDir dir;
  velmor_test::place_file(dir.path() / "from" / "a.txt", "a");
  fs::create_directory(dir.path() / "to");
  fs::create_symlink("missing", dir.path() / "dangling");
  // "to" is an empty folder, which a plain rename of a folder may replace. Both targets must fail
  // with EEXIST (17).
  for (const char* taken : {"to", "dangling"}) {
    auto moved = rename_no_replace(dir.path() / "from", dir.path() / taken);
    ASSERT_FALSE(moved) << taken;
    EXPECT_EQ(moved.error().joined(), "File exists (os error 17)") << taken;
  }
  // The refused moves left the source whole and the target folder untouched.
  EXPECT_TRUE(fs::exists(dir.path() / "from" / "a.txt"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "to"));
  ASSERT_TRUE(rename_no_replace(dir.path() / "from", dir.path() / "fresh"));
  EXPECT_TRUE(fs::exists(dir.path() / "fresh" / "a.txt"));
}

}  // namespace
}  // namespace velmor
