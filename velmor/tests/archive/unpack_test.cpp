/*
 * Tests the archive unpacker, from ZIP entry-name rules and case-folded path keys through whole
 * ZIP and tar.gz extractions, and ends with a sharded mutation pass over damaged archives. ZIP
 * inputs come from the zip_forge helpers or the fixtures folder, and tar.gz inputs from
 * write_tar_gz over libarchive. Most tests loop over a table of cases, each in its own TempDir,
 * and compare the exact joined() error text and what is left on disk. A refused archive must leave
 * no destination or an empty one, and an unpacked tree must hold only private modes and links that
 * resolve inside it.
 */
#include "velmor/archive/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "support/files.h"
#include "support/temp_home.h"
#include "support/zip_forge.h"
#include "velmor/archive/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using velmor::extract_zip_safely;
using velmor::unpack_archive;
using velmor::validate_zip_entry_name;
using velmor_test::read_file;
using velmor_test::zip_file;
using velmor_test::zip_folder;
using velmor_test::zip_link;
using velmor_test::ZipMember;

// Every file in this folder is also a seed for the mutation test, so a fixture added here gets
// mutated there as well.
const fs::path kFixtures = fs::path(VELMOR_TEST_DIR) / "archive" / "fixtures" / "zip";

// ---------------------------------------------------------------------------
// Names and keys.

struct NameCase {
  const char* name;
  // Passed straight to validate_zip_entry_name: when true, ".." survives as a component and "." or
  // "./" give an empty list, but absolute, empty and reserved names are still refused.
  bool allow_parent;
  std::vector<std::string> components;  // expected when message is empty
  // Must equal the exact joined() error text; the empty string instead means the name is accepted
  // and must yield `components`.
  const char* message;
};

TEST(ZipEntryNames, FollowTheWindowsNameRules) {
  // Worked rules from the table: "./a//b" drops "." and empty components, a backslash splits like
  // "/", and a device name is reserved whatever its case or extension ("Con.tar.gz"), as are
  // CONIN$ and CONOUT$, yet "COM0", "com10.txt" and "console" are ordinary names; a trailing dot
  // or space is ambiguous, and control characters including U+0085 are invalid while U+00A0 is
  // not.
  const NameCase cases[] = {
      {"a/./b", false, {"a", "b"}, ""},
      {"./a//b", false, {"a", "b"}, ""},
      {"a\\b", false, {"a", "b"}, ""},
      {"a/", false, {"a"}, ""},
      {"../x", false, {}, "parent component in ZIP entry"},
      {"a/../x", false, {}, "parent component in ZIP entry"},
      {"/x", false, {}, "absolute or empty ZIP path"},
      {"\\x", false, {}, "absolute or empty ZIP path"},
      {"", false, {}, "absolute or empty ZIP path"},
      {"C:x", false, {}, "invalid Windows ZIP name"},
      {"./", false, {}, "empty ZIP entry path"},
      {"con.txt", false, {}, "reserved Windows ZIP name"},
      {"Con.tar.gz", false, {}, "reserved Windows ZIP name"},
      {"LPT9", false, {}, "reserved Windows ZIP name"},
      {"conout$", false, {}, "reserved Windows ZIP name"},
      {"dir/CONIN$.log", false, {}, "reserved Windows ZIP name"},
      {"COM0", false, {"COM0"}, ""},
      {"com10.txt", false, {"com10.txt"}, ""},
      {"console", false, {"console"}, ""},
      {".hidden", false, {".hidden"}, ""},
      {"name.", false, {}, "ambiguous Windows ZIP name"},
      {"name ", false, {}, "ambiguous Windows ZIP name"},
      {"a:b.", false, {}, "ambiguous Windows ZIP name"},
      {"a\tb", false, {}, "invalid Windows ZIP name"},
      {"a\x7f", false, {}, "invalid Windows ZIP name"},
      {"a\xc2\x85z", false, {}, "invalid Windows ZIP name"},  // U+0085
      {"what?", false, {}, "invalid Windows ZIP name"},
      {"a|b", false, {}, "invalid Windows ZIP name"},
      {"a*b", false, {}, "invalid Windows ZIP name"},
      {"a<b>", false, {}, "invalid Windows ZIP name"},
      {"say\"hi\"", false, {}, "invalid Windows ZIP name"},
      {"données/ΣΑΣ", false, {"données", "ΣΑΣ"}, ""},
      {"\xc2\xa0x", false, {"\xc2\xa0x"}, ""},  // U+00A0 is allowed
      {"../release", true, {"..", "release"}, ""},
      {".", true, {}, ""},
      {"./", true, {}, ""},
      {"", true, {}, "absolute or empty ZIP path"},
      {"/etc", true, {}, "absolute or empty ZIP path"},
      {"x/nul", true, {}, "reserved Windows ZIP name"},
  };
  for (const auto& c : cases) {
    auto got = validate_zip_entry_name(c.name, c.allow_parent);
    // Tests only the first character, so an empty message selects the accept branch.
    if (*c.message) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().joined(), c.message) << c.name;
    } else {
      // The streamed text is built only when the assertion fails, so got.error() is reached only
      // when got holds an error.
      ASSERT_TRUE(got) << c.name << ": " << got.error().joined();
      EXPECT_EQ(*got, c.components) << c.name;
    }
  }
}

TEST(ZipPathKey, IsTheFullUnicodeLowerCase) {
  // Lowercasing is letter by letter with the full Unicode mapping; "ΟΔΟΣ" ends in the final form
  // "ς", which is why the refusal table's final-sigma pair collides.
  EXPECT_EQ(velmor::zip_path_key("Lib/README.MD"), "lib/readme.md");
  EXPECT_EQ(velmor::zip_path_key("ΟΔΟΣ"), "οδος");             // final sigma
  EXPECT_EQ(velmor::zip_path_key("ΟΔΟΣ/ΑΣ"), "οδος/ας");
  EXPECT_EQ(velmor::zip_path_key("ÄÖÜ"), "äöü");
  EXPECT_EQ(velmor::zip_path_key("İ"), "i\xcc\x87");          // full mapping, not the Turkish one
  EXPECT_EQ(velmor::zip_path_key("ǅ"), "ǆ");
  // No mapping looks across a "/": a path's key is its components' keys joined.
  for (const char* path : {"ΑΣ/ΣΑ", "Σ/Σ", "AΣ.b/.Σ", "ΑΣ'/x", "xΣ/Σ/İ"}) {
    // For "ΑΣ/ΣΑ" the parts "ΑΣ" and "ΣΑ" are keyed alone and rejoined with "/"; the whole path's
    // key must come out the same, so a Σ just before the slash counts as a word end.
    const auto parts = validate_zip_entry_name(path, false);
    ASSERT_TRUE(parts) << path;
    std::string joined;
    for (const auto& part : *parts) {
      if (!joined.empty()) joined += '/';
      joined += velmor::zip_path_key(part);
    }
    EXPECT_EQ(velmor::zip_path_key(path), joined) << path;
  }
}

// ---------------------------------------------------------------------------
// Refusals before the write phase: the destination is not even created.

struct RefusalCase {
  // Label streamed with every failure, so the failing case can be told apart inside the loop.
  const char* what;
  std::vector<ZipMember> members;
  std::string message;
};

// Builds long names and targets by repetition: repeated("./", 3) is "./././", so n copies of a
// 2-byte piece give 2n bytes.
std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// "start" -> l1 -> l2 -> ... -> l<links> -> f: resolving "start" takes `links` hops.
std::vector<ZipMember> link_chain(int links) {
  // For link_chain(2) the list is f, start -> l1, l1 -> l2, l2 -> f; the file comes first so every
  // chain ends at an entry that exists, and the links number links + 1 in all.
  std::vector<ZipMember> members{zip_file("f", "end of the chain"), zip_link("start", "l1")};
  for (int i = 1; i <= links; ++i)
    members.push_back(zip_link("l" + std::to_string(i), i == links ? "f" : "l" + std::to_string(i + 1)));
  return members;
}

// Appends `more` to a copy of `members`, since the vector is taken by value; used to put an extra
// link before or after a whole chain.
std::vector<ZipMember> with(std::vector<ZipMember> members, const std::vector<ZipMember>& more) {
  members.insert(members.end(), more.begin(), more.end());
  return members;
}
// Wraps one member in a vector so a single extra link uses the same call.
std::vector<ZipMember> with(std::vector<ZipMember> members, const ZipMember& one) { return with(std::move(members), std::vector{one}); }

std::vector<RefusalCase> refusal_cases() {
  // The top bits of a Unix mode hold the POSIX file type: 010644 is FIFO type 010000 with
  // permissions 0644, and 0140755 is socket type 0140000 with 0755, so neither entry is a file,
  // folder or link.
  ZipMember fifo = zip_file("pipe", "");
  fifo.unix_mode = 010644;
  ZipMember socket = zip_file("sock", "");
  socket.unix_mode = 0140755;
  // Duplicate messages name the later of two colliding entries in normalised form ("./x" appears
  // as "x"), and link-target messages show the folded key ("a/a/A/nothing" appears as
  // "a/a/a/nothing"). The reversed and later-link cases show the checks cover the whole archive
  // whatever the entry order. One extra link in front of an accepted chain ("pre") fails, and
  // 16383 copies of "./" plus "xyz" make a 32,769-byte target, one byte over the 32,768 accepted
  // below.
  return {
      {"case-colliding files", {zip_file("Readme.md", "1"), zip_file("README.MD", "2")},
       "duplicate/case-colliding ZIP entry: README.MD"},
      {"case-colliding paths", {zip_file("a/b", "1"), zip_file("A/B", "2")}, "duplicate/case-colliding ZIP entry: A/B"},
      {"same name twice", {zip_file("x", "1"), zip_file("./x", "2")}, "duplicate/case-colliding ZIP entry: x"},
      {"final sigma", {zip_file("ΟΔΟΣ", "1"), zip_file("οδος", "2")}, "duplicate/case-colliding ZIP entry: οδος"},
      {"parent", {zip_file("../x", "1")}, "unsafe ZIP entry ../x: parent component in ZIP entry"},
      {"absolute", {zip_file("/x", "1")}, "unsafe ZIP entry /x: absolute or empty ZIP path"},
      {"drive", {zip_file("C:x", "1")}, "unsafe ZIP entry C:x: invalid Windows ZIP name"},
      {"reserved", {zip_file("lib/con.txt", "1")}, "unsafe ZIP entry lib/con.txt: reserved Windows ZIP name"},
      {"empty path", {zip_folder("./")}, "unsafe ZIP entry ./: empty ZIP entry path"},
      {"file below a file", {zip_file("a", "1"), zip_file("a/b", "2")}, "ZIP entry traverses a link or file: a"},
      {"file below a file, reversed", {zip_file("A/b", "2"), zip_file("a", "1")}, "ZIP entry traverses a link or file: a"},
      {"entry below a link", {zip_file("x", "1"), zip_link("a", "x"), zip_file("a/b", "2")},
       "ZIP entry traverses a link or file: a"},
      {"link escapes", {zip_folder("release/"), zip_link("lib/current", "../../x")}, "ZIP link escapes installation root"},
      {"link missing", {zip_folder("release/"), zip_link("lib/current", "../nothing")},
       "ZIP link target missing or traverses a file: nothing"},
      {"link missing below folders", {zip_file("A/A/A/f", "1"), zip_link("m", "a/a/A/nothing")},
       "ZIP link target missing or traverses a file: a/a/a/nothing"},
      {"final sigma in a folder", {zip_file("ΑΣ/x", "1"), zip_file("ας/X", "2")},
       "duplicate/case-colliding ZIP entry: ας/X"},
      {"through a link to a file", {zip_file("d/f", "1"), zip_link("x", "d/f"), zip_link("l", "x/more")},
       "ZIP link target missing or traverses a file: d/f"},
      {"through a later link to a file", {zip_file("d/f", "1"), zip_link("l", "x/more"), zip_link("x", "d/f")},
       "ZIP link target missing or traverses a file: d/f"},
      {"one hop before 256", with(link_chain(256), zip_link("pre", "start")), "cyclic or excessively deep ZIP link chain"},
      {"one hop before 256, first", with({zip_link("pre", "start")}, link_chain(256)),
       "cyclic or excessively deep ZIP link chain"},
      {"link through a file", {zip_file("f", "1"), zip_link("l", "f/x")},
       "ZIP link target missing or traverses a file: f"},
      {"link to itself", {zip_link("l", "l")}, "cyclic or excessively deep ZIP link chain"},
      {"two links in a cycle", {zip_link("a", "b"), zip_link("b", "a")}, "cyclic or excessively deep ZIP link chain"},
      {"257 hops", link_chain(257), "cyclic or excessively deep ZIP link chain"},
      {"link target too long", {zip_file("xyz", "1"), zip_link("l", repeated("./", 16383) + "xyz")},
       "ZIP link target too long"},
      {"empty link", {zip_link("l", "")}, "unsafe ZIP link: l: absolute or empty ZIP path"},
      {"absolute link", {zip_link("dir/l", "/etc")}, "unsafe ZIP link: dir/l: absolute or empty ZIP path"},
      {"invalid link", {zip_link("l", "a:b")}, "unsafe ZIP link: l: invalid Windows ZIP name"},
      {"link not UTF-8", {zip_link("l", "\xff")}, "ZIP link target is not valid UTF-8: l"},
      {"fifo", {fifo}, "unsupported ZIP entry type: pipe"},
      {"socket", {socket}, "unsupported ZIP entry type: sock"},
  };
}

// Each case writes its own archive in a fresh TempDir and extracts into out/v1; the check is on
// "out", so these refusals must not even create a missing parent.
TEST(ExtractZipSafely, RefusalsLeaveTheDestinationUntouched) {
  for (const auto& c : refusal_cases()) {
    velmor_test::TempDir dir;
    const fs::path archive = dir.path() / "in.zip";
    velmor_test::write_zip(archive, c.members);
    const fs::path destination = dir.path() / "out" / "v1";
    auto done = extract_zip_safely(archive, destination);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().joined(), c.message) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.what;
  }
}

// These refusals come from the ZIP reader as it reads entries and their data, and each fixture is
// tried against both a missing and an existing empty destination.
TEST(ExtractZipSafely, ReaderRefusalsLeaveNothingWritten) {
  struct Case {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"zipcrypto.zip", "encrypted ZIP entry is not supported: payload.bin"},
      {"aes.zip", "encrypted ZIP entry is not supported: payload.bin"},
      {"fifo.zip", "unsupported ZIP entry type: pipe"},
      {"name_mismatch.zip", "ZIP local header name differs from the central directory: safe.txt"},
      // The CRC is only known once the data has been written: the written files are removed again.
      {"bad_crc.zip", "CRC-32 mismatch in ZIP entry b.txt"},
  };
  for (const auto& c : cases) {
    velmor_test::TempDir dir;
    // Both runs share one TempDir under different names, "missing" and "existing", so neither sees
    // the other's output.
    for (bool existing : {false, true}) {
      const fs::path destination = dir.path() / (existing ? "existing" : "missing") / "v1";
      if (existing) fs::create_directories(destination);
      auto done = extract_zip_safely(kFixtures / c.fixture, destination);
      ASSERT_FALSE(done) << c.fixture;
      EXPECT_EQ(done.error().joined(), c.message) << c.fixture;
      // An existing destination must be kept but left empty; a missing one must not even get its
      // parent.
      if (existing) {
        EXPECT_TRUE(fs::is_empty(destination)) << c.fixture;
      } else {
        EXPECT_FALSE(fs::exists(destination.parent_path())) << c.fixture;
      }
    }
  }
}

TEST(ExtractZipSafely, ChecksTheDestination) {
  velmor_test::TempDir dir;
  const fs::path archive = dir.path() / "in.zip";
  velmor_test::write_zip(archive, {zip_file("a.txt", "a")});

  // A destination holding nothing but an empty folder still counts as not empty.
  const fs::path not_empty = dir.path() / "not-empty";
  fs::create_directories(not_empty / "sub");
  auto done = extract_zip_safely(archive, not_empty);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "ZIP destination must be empty");

  const fs::path real = dir.path() / "real";
  fs::create_directories(real);
  // The destination is a link to an empty folder: it is refused, and the folder it points to stays
  // empty, so nothing is written through the link.
  fs::create_directory_symlink(real, dir.path() / "link");
  done = extract_zip_safely(archive, dir.path() / "link");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "ZIP destination is a link");
  EXPECT_TRUE(fs::is_empty(real));

  // The destination lies below a dangling link; extraction must fail without creating the link's
  // target "nowhere", so missing parents are never made through a link.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  done = extract_zip_safely(archive, dir.path() / "dangling" / "v1");
  ASSERT_FALSE(done);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  // Missing parents, two levels of them here, are created when the path holds no link.
  done = extract_zip_safely(archive, dir.path() / "new" / "deep" / "v1");
  ASSERT_TRUE(done) << done.error().joined();
  EXPECT_EQ(read_file(dir.path() / "new" / "deep" / "v1" / "a.txt"), "a");

  // The error joins the "open <path>" context with the system's text and errno 2 (ENOENT); since
  // "x" does not exist afterwards, the archive is opened before the destination is made.
  done = extract_zip_safely(dir.path() / "absent.zip", dir.path() / "x");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "open " + (dir.path() / "absent.zip").string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(ExtractZipSafely, RecreatesLinksInsideTheDestination) {
  velmor_test::TempDir dir;
  const fs::path archive = dir.path() / "in.zip";
  // The entries come in an order that forces whole-archive checks: lib/current names a folder that
  // appears later, and chain reaches its target only through another link.
  velmor_test::write_zip(archive, {
      zip_link("lib/current", "../release"),   // a link before its target exists
      zip_folder("release/"),
      zip_file("release/bin/node", "#!/bin/sh\n", 0100755),
      zip_link("node", "release/bin/node"),     // a file link: hard link
      zip_link("lib/self", "."),                // its own folder
      zip_link("top", "lib/.."),                // the destination itself
      zip_link("chain", "lib/current/bin"),     // through another link
      zip_link("Upper", "RELEASE/BIN/NODE"),    // letter case of the target differs
      zip_file("long", "target bytes"),
      zip_link("exact", repeated("./", 16382) + "long"),  // 32,768 bytes of link data
  });
  const fs::path out = dir.path() / "out";
  auto done = extract_zip_safely(archive, out);
  ASSERT_TRUE(done) << done.error().joined();

  EXPECT_TRUE(fs::is_symlink(out / "lib" / "current"));
  // A link whose text already names its target relative to its own folder keeps that text.
  EXPECT_EQ(fs::read_symlink(out / "lib" / "current"), "../release");
  EXPECT_EQ(read_file(out / "lib" / "current" / "bin" / "node"), "#!/bin/sh\n");
  // Folder links are written as the resolved target relative to the link's folder: "lib/self" ->
  // "." resolves to lib and becomes "../lib", "top" -> "lib/.." resolves to the root and becomes
  // ".", and "chain" resolves through lib/current to "release/bin".
  EXPECT_EQ(fs::read_symlink(out / "lib" / "self"), "../lib");
  EXPECT_EQ(fs::read_symlink(out / "top"), ".");
  EXPECT_EQ(fs::read_symlink(out / "chain"), "release/bin");

  struct stat node {}, source {};
  // lstat rather than stat, so a symlink would be seen as one: a ZIP link to a file must come out
  // as a regular file sharing its target's inode, that is, a hard link.
  ASSERT_EQ(::lstat((out / "node").c_str(), &node), 0);
  ASSERT_EQ(::lstat((out / "release" / "bin" / "node").c_str(), &source), 0);
  EXPECT_TRUE(S_ISREG(node.st_mode));
  EXPECT_EQ(node.st_ino, source.st_ino);
  EXPECT_EQ(node.st_nlink, 3u);  // node, Upper and the file itself
  // Upper's target "RELEASE/BIN/NODE" matches "release/bin/node" through the case-folded key, so
  // it too is a hard link of that file.
  EXPECT_EQ(read_file(out / "Upper"), "#!/bin/sh\n");
  // 16382 copies of "./" (32,764 bytes) plus "long" come to exactly 32,768 bytes and are accepted;
  // the refusal table's 32,769-byte target is not.
  EXPECT_EQ(read_file(out / "exact"), "target bytes");
  // Every link stays inside.
  const fs::path root = fs::canonical(out);
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_symlink()) continue;
    auto target = fs::weakly_canonical(e.path());
    // rfind(root, 0) == 0 is a starts-with test: each link's resolved target must begin with the
    // canonical root.
    EXPECT_EQ(target.string().rfind(root.string(), 0), 0u) << e.path();
  }
}

// Names of many thousand components: every check stays linear in the name's
// length (a table of every prefix's full key would need gigabytes here).
TEST(ExtractZipSafely, VeryDeepNamesAreCheckedCheaply) {
  velmor_test::TempDir dir;
  // 16000 copies of "a/" make a 32,000-byte name of 16,000 folders; the link's target spells the
  // same folders in upper case and resolves through the case-folded key.
  const std::string deep = repeated("a/", 16000);
  velmor_test::write_zip(dir.path() / "in.zip", {zip_file(deep + "x", "1"), zip_file(repeated("B/", 16000) + "y", "2"),
                                                 zip_link("l", repeated("A/", 16000) + "X")});
  const fs::path full = dir.path() / "full";
  fs::create_directories(full / "keep");
  // The destination holds "keep", so this must fail; the next call shows the archive checks run
  // before the emptiness check, so reaching this error means all three deep entries passed.
  auto done = extract_zip_safely(dir.path() / "in.zip", full);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "ZIP destination must be empty");

  // Same non-empty destination, but the link target is missing: the link error comes first, with
  // the whole 32,001-byte target in the message.
  velmor_test::write_zip(dir.path() / "bad.zip", {zip_file(deep + "x", "1"), zip_link("l", deep + "y")});
  done = extract_zip_safely(dir.path() / "bad.zip", full);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "ZIP link target missing or traverses a file: " + deep + "y");
}

// A failure in the write phase removes what was written, however deep (paths
// far longer than the system's path limit included).
TEST(ExtractZipSafely, WriteFailureRemovesADeepTree) {
  velmor_test::TempDir dir;
  ZipMember broken = zip_file("z.txt", "data");
  // A stored CRC of 1 that the data does not have: the mismatch shows only after the file's bytes
  // are written, so the write phase must undo the deep tree it has already made.
  broken.crc_override = 1;
  // Ten "Deep/" fold to the same key as the first ten "deep/" folders, so y is written inside the
  // 1000-folder tree rather than beside it.
  velmor_test::write_zip(dir.path() / "in.zip", {zip_file(repeated("deep/", 1000) + "x", "1"),
                                                 zip_file(repeated("Deep/", 10) + "y", "2"), broken});
  // Run against a missing and an existing empty destination, as in the reader-refusal test.
  for (bool existing : {false, true}) {
    const fs::path out = dir.path() / (existing ? "existing" : "missing") / "v1";
    if (existing) fs::create_directories(out);
    auto done = extract_zip_safely(dir.path() / "in.zip", out);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().joined(), "CRC-32 mismatch in ZIP entry z.txt");
    if (existing) {
      EXPECT_TRUE(fs::is_empty(out));
    } else {
      EXPECT_FALSE(fs::exists(out.parent_path()));
    }
  }
}

// A link the file system cannot make (its name is longer than a name may be) fails with the
// context of its kind over the system's error, and the written tree is removed again.
TEST(ExtractZipSafely, LinkThatCannotBeMadeNamesItsKindAndPath) {
  // 300 bytes is over the usual 255-byte limit for one name, so making the link fails with
  // ENAMETOOLONG (error 36).
  const std::string long_name(300, 'l');
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
    std::string context;
  } cases[] = {
      {"to a file", {zip_file("a.txt", "a"), zip_link(long_name, "a.txt")}, "create ZIP hard link "},
      {"to a folder", {zip_folder("d/"), zip_file("d/x", "x"), zip_link(long_name, "d")}, "create ZIP junction "},
  };
  for (const auto& c : cases) {
    velmor_test::TempDir dir;
    velmor_test::write_zip(dir.path() / "in.zip", c.members);
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    auto done = extract_zip_safely(dir.path() / "in.zip", out);
    ASSERT_FALSE(done) << c.what;
    // The message shows canonical(out) joined with the name, and its context tells a hard link
    // (target a file) from a junction (target a folder).
    EXPECT_EQ(done.error().joined(), c.context + (fs::canonical(out) / long_name).string() +
                                         ": File name too long (os error 36)")
        << c.what;
    // The destination was made beforehand, so it must remain, emptied of a.txt and d.
    EXPECT_TRUE(fs::is_empty(out)) << c.what;
  }
}

TEST(ExtractZipSafely, FollowsUpTo256LinkHops) {
  velmor_test::TempDir dir;
  // link_chain(256) holds 257 links: start and l1 to l256.
  velmor_test::write_zip(dir.path() / "in.zip", link_chain(256));
  auto done = extract_zip_safely(dir.path() / "in.zip", dir.path() / "out");
  ASSERT_TRUE(done) << done.error().joined();
  EXPECT_EQ(read_file(dir.path() / "out" / "start"), "end of the chain");
  // All 257 links resolve to f and become hard links of it, so f has 1 + 257 = 258 names.
  EXPECT_EQ(fs::hard_link_count(dir.path() / "out" / "f"), 258u);
}

// Many links through one long chain of links with long targets: each link's
// walk is done once, so this stays quick (walking every chain again would take
// links x hops x target components steps).
TEST(ExtractZipSafely, ManyLinksThroughOneLongChain) {
  velmor_test::TempDir dir;
  // 500 copies of "a/../" make a 2,500-byte detour that walks into a and back, adding 1,000
  // components to every target.
  const std::string detour = repeated("a/../", 500);
  std::vector<ZipMember> members{zip_file("a/f", "chained")};
  // 300 links, L0 to L299, all enter the chain at M1.
  for (int i = 0; i < 300; ++i) members.push_back(zip_link("L" + std::to_string(i), detour + "M1"));
  // M1 to M254 each point to the next and M255 points to a/f, so every L reaches the file through
  // all 255 M links.
  for (int i = 1; i <= 255; ++i)
    members.push_back(zip_link("M" + std::to_string(i), detour + (i < 255 ? "M" + std::to_string(i + 1) : "a/f")));
  velmor_test::write_zip(dir.path() / "in.zip", members);
  auto done = extract_zip_safely(dir.path() / "in.zip", dir.path() / "out");
  ASSERT_TRUE(done) << done.error().joined();
  EXPECT_EQ(read_file(dir.path() / "out" / "L299"), "chained");
  // a/f itself, the 300 L links and the 255 M links make 556 names, since each link that resolves
  // to the file becomes a hard link of it.
  EXPECT_EQ(fs::hard_link_count(dir.path() / "out" / "a" / "f"), 1u + 300u + 255u);
}

TEST(ExtractZipSafely, NamesThatDifferOnlyInCaseShareOneFolder) {
  velmor_test::TempDir dir;
  const fs::path archive = dir.path() / "in.zip";
  // Three spellings of one folder: the spelling in the first entry, "Dir", is the one created.
  velmor_test::write_zip(archive, {zip_file("Dir/a.txt", "a"), zip_file("dir/b.txt", "b"),
                                   zip_folder("DIR/sub/")});
  const fs::path out = dir.path() / "out";
  auto done = extract_zip_safely(archive, out);
  ASSERT_TRUE(done) << done.error().joined();
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(out)) top.push_back(e.path().filename().string());
  // Only one top-level folder, named as first written.
  EXPECT_EQ(top, std::vector<std::string>{"Dir"});
  EXPECT_EQ(read_file(out / "Dir" / "b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(out / "Dir" / "sub"));
}

TEST(ExtractZipSafely, WritesEveryMethodAndTheExecuteBits) {
  velmor_test::TempDir dir;
  // One fixture per compression method, plus a ZIP64 one; each is expected to hold the same small
  // payload.
  for (const char* fixture : {"method_stored.zip", "method_deflate.zip", "method_deflate64.zip", "method_bzip2.zip",
                              "method_lzma.zip", "method_xz.zip", "method_zstd.zip", "zip64_small.zip"}) {
    const fs::path out = dir.path() / fixture;
    // Goes through unpack_archive with the type "zip" rather than calling extract_zip_safely
    // directly.
    auto done = unpack_archive(kFixtures / fixture, out, "zip");
    ASSERT_TRUE(done) << fixture << ": " << done.error().joined();
    // The ZIP64 fixture names its payload two.txt; the others name it payload.bin.
    const bool zip64 = std::string(fixture) == "zip64_small.zip";
    EXPECT_EQ(read_file(out / (zip64 ? "two.txt" : "payload.bin")), velmor_test::fixture_payload("small")) << fixture;
  }
  // The deflate64 fixture holds a second member with its own payload.
  EXPECT_EQ(read_file(dir.path() / "method_deflate64.zip" / "far.bin"), velmor_test::fixture_payload("far"));

  // UTF-8 and code page 437 names land under their decoded names.
  auto names = extract_zip_safely(kFixtures / "names.zip", dir.path() / "names");
  ASSERT_TRUE(names) << names.error().joined();
  EXPECT_EQ(read_file(dir.path() / "names" / "données" / "ΣΑΣ.txt"), "utf-8 name\n");
  EXPECT_EQ(read_file(dir.path() / "names" / "café" / "ÇüΣ.txt"), "cp437 name\n");

  const fs::path out = dir.path() / "modes";
  auto done = extract_zip_safely(kFixtures / "modes.zip", out);
  ASSERT_TRUE(done) << done.error().joined();
  // Private whatever the entries say: an executable (even setuid) file 0700, others (also
  // those without a Unix mode) 0600, folders 0700.
  const std::map<std::string, unsigned> modes = {
      {".", 0700}, {"bin", 0700}, {"bin/tool", 0700}, {"bin/data.txt", 0600}, {"bin/suid", 0700},
      {"dosdir", 0700}, {"dosdir/readme.txt", 0600},
  };
  EXPECT_EQ(velmor_test::permissions_below(out), modes);
}

// Only exact lower-case type strings are accepted: "ZIP", "Tgz", "tar.bz2" and "" are all refused,
// and none of them creates "out".
TEST(UnpackArchive, DispatchesOnTheExactType) {
  velmor_test::TempDir dir;
  for (const char* type : {"ZIP", "tar.bz2", "", "Tgz"}) {
    auto done = unpack_archive(kFixtures / "method_stored.zip", dir.path() / "out", type);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().joined(), std::string("unsupported archive type: ") + type);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// ---------------------------------------------------------------------------
// tar.gz

struct TarMember {
  std::string name;
  // Defaults to a regular file with mode 0644; a hard-link member keeps this type and names its
  // target in `hardlink`.
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string data = {};
  std::string link = {};  // symlink target
  // Name of an earlier member this entry hard-links to; such entries carry no data.
  std::string hardlink = {};
};

// Writes the members in the caller's order as a gzip-compressed pax-restricted tar; the chain and
// hard-link cases depend on that order.
void write_tar_gz(const fs::path& file, const std::vector<TarMember>& members) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_filter_option(a, "gzip", "timestamp", nullptr);  // same members, same bytes
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, m.perm);
    if (!m.link.empty()) archive_entry_set_symlink(e, m.link.c_str());
    if (!m.hardlink.empty()) archive_entry_set_hardlink(e, m.hardlink.c_str());
    // The header's size must match the bytes written after it; empty data gives size 0 and no
    // write.
    archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  // Closing finishes the gzip stream on disk; free then releases the writer.
  archive_write_close(a);
  archive_write_free(a);
}

TEST(UnpackTarGz, UnpacksFilesFoldersAndInnerLinks) {
  velmor_test::TempDir dir;
  const fs::path archive = dir.path() / "runtime.tar.gz";
  write_tar_gz(archive, {
      {.name = "./", .type = AE_IFDIR, .perm = 0755},
      {.name = "bin/", .type = AE_IFDIR, .perm = 0755},
      {.name = "bin/node", .perm = 04755, .data = "#!/bin/sh\n"},
      {.name = "lib/node_modules/npm/cli.js", .data = "cli"},
      {.name = "bin/npm", .type = AE_IFLNK, .perm = 0777, .link = "../lib/node_modules/npm/cli.js"},
      {.name = "bin/node2", .hardlink = "bin/node"},
  });
  const fs::path out = dir.path() / "out";
  // Same archive under both accepted type names; out is removed first because the destination must
  // be empty or missing.
  for (const char* type : {"tar.gz", "tgz"}) {
    fs::remove_all(out);
    auto done = unpack_archive(archive, out, type);
    ASSERT_TRUE(done) << done.error().joined();
    EXPECT_EQ(read_file(out / "bin" / "npm"), "cli");
    // tar symlinks are recreated as symlinks with their text as written, and reading through them
    // reaches cli.js.
    EXPECT_EQ(fs::read_symlink(out / "bin" / "npm"), "../lib/node_modules/npm/cli.js");
    // node and its hard link node2 share one inode, so it has two names.
    EXPECT_EQ(fs::hard_link_count(out / "bin" / "node"), 2u);
    auto perms = fs::status(out / "bin" / "node").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // The execute bit survives, but the setuid bit (04000 in the entry's 04755) is dropped.
    EXPECT_EQ(perms & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit), fs::perms::none);
  }
}

// Whatever modes the entries carry, everything unpacked is the user's alone: folders 0700
// (also the destination and its parents made here), files 0600, 0700 where any execute bit
// is set; hard links share their file's mode, symbolic links have none of their own.
TEST(UnpackArchive, EverythingUnpackedIsPrivate) {
  velmor_test::TempDir dir;
  const fs::path tar = dir.path() / "runtime.tar.gz";
  write_tar_gz(tar, {
      {.name = "./", .type = AE_IFDIR, .perm = 0755},
      {.name = "bin/", .type = AE_IFDIR, .perm = 0777},
      {.name = "bin/node", .perm = 04755, .data = "#!/bin/sh\n"},
      {.name = "bin/group-runs", .perm = 0650, .data = "#!/bin/sh\n"},
      {.name = "lib/node_modules/npm/cli.js", .perm = 0666, .data = "cli"},
      {.name = "bin/npm", .type = AE_IFLNK, .perm = 0777, .link = "../lib/node_modules/npm/cli.js"},
      {.name = "bin/node2", .hardlink = "bin/node"},
      {.name = "share/", .type = AE_IFDIR, .perm = 0555},
      {.name = "share/readme", .perm = 0444, .data = "read me"},
  });
  const fs::path zip = dir.path() / "runtime.zip";
  // These ZIP modes carry the regular-file type 0100000 with the same permissions as the tar
  // members, and 0104755 adds setuid.
  velmor_test::write_zip(zip, {zip_folder("bin/"), zip_file("bin/node", "#!/bin/sh\n", 0104755),
                               zip_file("bin/group-runs", "#!/bin/sh\n", 0100650),
                               zip_file("lib/node_modules/npm/cli.js", "cli", 0100666),
                               zip_link("bin/npm", "../lib/node_modules/npm/cli.js"), zip_folder("share/"),
                               zip_file("share/readme", "read me", 0100444)});
  // Worked mappings: 0650 has a group execute bit, so group-runs becomes 0700; 0666 and 0444
  // become 0600; folders 0777 and 0555 become 0700, and so do folders made only as parents (lib
  // and below).
  const std::map<std::string, unsigned> common = {
      {"bin", 0700}, {"bin/node", 0700}, {"bin/group-runs", 0700}, {"lib", 0700}, {"lib/node_modules", 0700},
      {"lib/node_modules/npm", 0700}, {"lib/node_modules/npm/cli.js", 0600}, {"share", 0700},
      {"share/readme", 0600},
  };
  struct Case {
    const char* type;
    fs::path archive;
    std::map<std::string, unsigned> below;  // beside `common`
  };
  // The expected maps have no entry for the tar symlink bin/npm; node2, a hard link of node, shows
  // node's 0700.
  const Case cases[] = {
      {"tar.gz", tar, {{"bin/node2", 0700}}},
      {"zip", zip, {{"bin/npm", 0600}}},  // a ZIP link to a file becomes a hard link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // made-<type> does not exist beforehand, so unpack_archive must create it, and it must come
    // out 0700.
    const fs::path parent = dir.path() / (std::string("made-") + c.type);
    const fs::path out = parent / "runtime";
    auto done = unpack_archive(c.archive, out, c.type);
    ASSERT_TRUE(done) << done.error().joined();
    auto expected = common;
    expected["."] = 0700;
    expected.insert(c.below.begin(), c.below.end());
    EXPECT_EQ(velmor_test::permissions_below(out), expected);
    EXPECT_EQ(velmor_test::permissions_below(parent).at("."), 0700u) << "a parent made for it";
  }
}

// f, then "start" -> l1 -> ... -> l<links> -> f, then `extra`.
std::vector<TarMember> tar_chain(int links, std::vector<TarMember> extra = {}) {
  std::vector<TarMember> members{{.name = "f", .data = "end of the chain"},
                                 {.name = "start", .type = AE_IFLNK, .link = "l1"}};
  for (int i = 1; i <= links; ++i)
    members.push_back({.name = "l" + std::to_string(i), .type = AE_IFLNK,
                       .link = i == links ? "f" : "l" + std::to_string(i + 1)});
  members.insert(members.end(), extra.begin(), extra.end());
  return members;
}

// Worked traces: in "symlink out through another", a/up -> ".." is the root, so b -> "a/up/.."
// climbs above it; in "out through an unnamed folder", u resolves to a, "new" does not exist, its
// ".." returns to a, the next ".." reaches the root, and the last one leaves it. Every message
// carries the "tar.gz unpack: " context.
TEST(UnpackTarGz, RefusesEscapesBeforeWriting) {
  struct Case {
    const char* what;
    std::vector<TarMember> members;
    const char* message;
  } cases[] = {
      {"absolute", {{.name = "/tmp/evil", .data = "x"}}, "tar.gz unpack: absolute path in tar entry: /tmp/evil"},
      {"dot-dot", {{.name = "a/../../evil", .data = "x"}}, "tar.gz unpack: parent component in tar entry: a/../../evil"},
      {"symlink out", {{.name = "l", .type = AE_IFLNK, .link = "../../etc"}},
       "tar.gz unpack: tar symlink leads outside the destination: l"},
      {"absolute symlink", {{.name = "l", .type = AE_IFLNK, .link = "/etc"}},
       "tar.gz unpack: tar symlink target is absolute or empty: l"},
      {"symlink out through another", {{.name = "a/up", .type = AE_IFLNK, .link = ".."},
                                       {.name = "b", .type = AE_IFLNK, .link = "a/up/.."}},
       "tar.gz unpack: tar symlink leads outside the destination: b"},
      {"symlink cycle", {{.name = "a", .type = AE_IFLNK, .link = "b/x"}, {.name = "b", .type = AE_IFLNK, .link = "a/y"}},
       "tar.gz unpack: cyclic or excessively deep tar symlink chain: a"},
      {"write through a symlink", {{.name = "sub/", .type = AE_IFDIR}, {.name = "l", .type = AE_IFLNK, .link = "sub"},
                                   {.name = "l/x", .data = "x"}},
       "tar.gz unpack: tar entry traverses a link or file: l"},
      {"hard link out", {{.name = "h", .hardlink = "../x"}}, "tar.gz unpack: parent component in tar hard link target: ../x"},
      {"hard link to a symlink", {{.name = "l", .type = AE_IFLNK, .link = "x"}, {.name = "h", .hardlink = "l"}},
       "tar.gz unpack: tar hard link target is not an earlier file of the archive: h"},
      {"fifo", {{.name = "pipe", .type = AE_IFIFO}}, "tar.gz unpack: unsupported tar entry type: pipe"},
      {"device", {{.name = "dev", .type = AE_IFCHR}}, "tar.gz unpack: unsupported tar entry type: dev"},
      {"duplicate", {{.name = "x", .data = "1"}, {.name = "./x", .data = "2"}}, "tar.gz unpack: duplicate tar entry: x"},
      {"257 hops", tar_chain(256, {{.name = "pre", .type = AE_IFLNK, .link = "start"}}),
       "tar.gz unpack: cyclic or excessively deep tar symlink chain: pre"},
      {"out through an unnamed folder", {{.name = "a/", .type = AE_IFDIR}, {.name = "u", .type = AE_IFLNK, .link = "a"},
                                         {.name = "x", .type = AE_IFLNK, .link = "u/new/../../.."}},
       "tar.gz unpack: tar symlink leads outside the destination: x"},
  };
  for (const auto& c : cases) {
    velmor_test::TempDir dir;
    const fs::path archive = dir.path() / "in.tar.gz";
    write_tar_gz(archive, c.members);
    auto done = unpack_archive(archive, dir.path() / "out" / "v1", "tar.gz");
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().joined(), c.message) << c.what;
    // Refusals come before writing, so the destination's parent "out" must never appear.
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.what;
  }
}

// 256 hops are allowed; many symlinks through one long chain with long targets
// are checked once each (not links x hops x target components steps).
TEST(UnpackTarGz, SymlinkChains) {
  velmor_test::TempDir dir;
  // tar_chain(256) with no extra members unpacks, while the refusal table's chain with one more
  // link in front does not.
  write_tar_gz(dir.path() / "chain.tar.gz", tar_chain(256));
  auto done = unpack_archive(dir.path() / "chain.tar.gz", dir.path() / "chain", "tar.gz");
  ASSERT_TRUE(done) << done.error().joined();
  EXPECT_EQ(fs::read_symlink(dir.path() / "chain" / "l256"), "f");  // the system follows at most 40 of them

  // Same shape as the ZIP test: 300 L links into a chain M1 to M255 that ends at a/f, each target
  // carrying the 2,500-byte detour.
  const std::string detour = repeated("a/../", 500);
  std::vector<TarMember> members{{.name = "a/f", .data = "chained"}};
  for (int i = 0; i < 300; ++i) members.push_back({.name = "L" + std::to_string(i), .type = AE_IFLNK, .link = detour + "M1"});
  for (int i = 1; i <= 255; ++i)
    members.push_back({.name = "M" + std::to_string(i), .type = AE_IFLNK,
                       .link = detour + (i < 255 ? "M" + std::to_string(i + 1) : "a/f")});
  write_tar_gz(dir.path() / "many.tar.gz", members);
  done = unpack_archive(dir.path() / "many.tar.gz", dir.path() / "many", "tar.gz");
  ASSERT_TRUE(done) << done.error().joined();
  // Unlike ZIP links, tar symlinks keep their literal target, detour included.
  EXPECT_EQ(fs::read_symlink(dir.path() / "many" / "L299"), detour + "M1");
}

// Long names cost time and memory in proportion to their length, not its square.
TEST(UnpackTarGz, VeryDeepNamesAreCheckedCheaply) {
  velmor_test::TempDir dir;
  // 20000 copies of "a/" make a 40,000-byte name of 20,000 folders.
  const std::string deep = repeated("a/", 20000);
  write_tar_gz(dir.path() / "in.tar.gz", {{.name = deep + "x", .data = "1"},
                                          {.name = repeated("b/", 20000) + "y", .data = "2"},
                                          {.name = "l", .type = AE_IFLNK, .link = deep + "x"},
                                          {.name = "up", .type = AE_IFLNK, .link = deep + repeated("../", 20001)}});
  auto done = unpack_archive(dir.path() / "in.tar.gz", dir.path() / "out", "tar.gz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "tar.gz unpack: tar symlink leads outside the destination: up");
  // The refusal comes before anything is written, so not even "out" exists.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The tar.gz pass writes into a staging folder beside the destination and moves the tree in
// once every check has passed, so the destination's folder ends up holding the destination
// alone (or nothing), whatever the outcome. Members deeper than the first pass writes are
// written by a second pass once the archive has passed its checks.
TEST(UnpackTarGz, StagesBesideTheDestinationAndLeavesNothingElse) {
  // A 200-byte prefix of 100 folders used by the deep-member cases.
  const std::string deep = repeated("d/", 100);
  struct Case {
    const char* what;
    std::vector<TarMember> members;
    bool existing;           // the destination is an empty folder beforehand
    const char* error;       // none: unpacked
    const char* file;        // a file the unpacked tree holds ("x" inside)
  } cases[] = {
      {"missing destination", {{.name = "a/b.txt", .data = "x"}}, false, nullptr, "a/b.txt"},
      {"empty destination", {{.name = "a/b.txt", .data = "x"}}, true, nullptr, "a/b.txt"},
      {"deep member", {{.name = deep + "f", .data = "x"}, {.name = "l", .type = AE_IFLNK, .link = deep + "f"}}, false,
       nullptr, "l"},
      {"refused", {{.name = "a/b.txt", .data = "x"}, {.name = "l", .type = AE_IFLNK, .link = "../x"}}, true,
       "tar.gz unpack: tar symlink leads outside the destination: l", nullptr},
      {"refused after a deep member", {{.name = deep + "f", .data = "x"}, {.name = "/abs", .data = "x"}}, false,
       "tar.gz unpack: absolute path in tar entry: /abs", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmor_test::TempDir dir;
    const fs::path archive = dir.path() / "in.tar.gz";
    write_tar_gz(archive, c.members);
    const fs::path out = dir.path() / "parent" / "v1";
    if (c.existing) fs::create_directories(out);
    auto done = unpack_archive(archive, out, "tar.gz");
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().joined(), c.error);
      // The destination is left as found: present, and then empty, only if it existed before.
      EXPECT_EQ(fs::exists(out), c.existing);
      if (c.existing) {
        EXPECT_TRUE(fs::is_empty(out));
      }
    } else {
      ASSERT_TRUE(done) << done.error().joined();
      EXPECT_EQ(read_file(out / c.file), "x");
    }
    std::vector<std::string> beside;
    std::error_code ec;
    // The error_code overload lets a missing parent end the loop instead of throwing; beside then
    // stays empty.
    for (fs::directory_iterator it(out.parent_path(), ec), end; !ec && it != end; it.increment(ec))
      beside.push_back(it->path().filename().string());
    // A refusal into a missing destination removes the parent it made; every other case leaves the
    // parent holding v1 alone, so no staging folder remains.
    if (c.error && !c.existing) {
      EXPECT_FALSE(fs::exists(out.parent_path()));
    } else {
      EXPECT_EQ(beside, std::vector<std::string>{"v1"});
    }
  }
}

TEST(UnpackTarGz, ChecksTheDestinationAndTheArchive) {
  velmor_test::TempDir dir;
  const fs::path archive = dir.path() / "in.tar.gz";
  write_tar_gz(archive, {{.name = "a.txt", .data = "a"}});
  // full holds the folder x, so it is not empty.
  fs::create_directories(dir.path() / "full" / "x");
  auto done = unpack_archive(archive, dir.path() / "full", "tar.gz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "tar.gz unpack: destination must be empty");
  // A link to a folder is refused as a destination even though the folder it names (full/x) is
  // empty.
  fs::create_directory_symlink(dir.path() / "full" / "x", dir.path() / "link");
  done = unpack_archive(archive, dir.path() / "link", "tar.gz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "tar.gz unpack: destination is a link");

  // Not gzip data at all: only the outermost context is checked, not the text beneath it.
  velmor_test::put_file(dir.path() / "garbage.tar.gz", "this is not gzip data at all");
  done = unpack_archive(dir.path() / "garbage.tar.gz", dir.path() / "g", "tar.gz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().outermost(), "tar.gz unpack");
  EXPECT_FALSE(fs::exists(dir.path() / "g"));

  // The expected text for a missing archive is the bare open error, with no "tar.gz unpack"
  // context in front.
  done = unpack_archive(dir.path() / "absent.tar.gz", dir.path() / "g", "tar.gz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().joined(), "open " + (dir.path() / "absent.tar.gz").string() + ": No such file or directory (os error 2)");
}

}  // namespace

// ---------------------------------------------------------------------------
// A bounded mutation run over the fixtures: damaged archives must fail cleanly
// (AddressSanitizer watches memory) and never write outside the destination.
// VELMOR_MUTATION_COUNT sets the number of inputs (default 20,000), shared out over
// kShards test cases that ctest runs side by side.

namespace mutation {

// Number of parameterised cases; input n belongs to case n % kShards.
constexpr std::size_t kShards = 8;

std::size_t count_from_environment() {
  const char* text = std::getenv("VELMOR_MUTATION_COUNT");
  // Unset or empty gives 20,000 inputs in all, spread over every shard.
  if (!text || !*text) return 20000;
  // Text without leading digits gives 0 and so a run with no inputs; the value is the total, not a
  // per-shard count.
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// Takes the seed by value and returns the changed copy; an empty input is returned as is, since
// pick needs n of at least 1.
std::string mutate(std::string bytes, std::mt19937& rng) {
  if (bytes.empty()) return bytes;
  // Uniform over 0 to n-1 from the shared generator, so every draw advances the same sequence.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Mostly edits in place, which keep the archive's offsets and reach the
  // decoders and the unpacker; now and then a change of length.
  const std::size_t edits = 1 + pick(3);
  for (std::size_t i = 0; i < edits && !bytes.empty(); ++i) {
    // Out of 16: kinds 0-5 flip a bit (6/16), 6-9 write a chosen byte (4/16), 10-12 saturate a
    // field (3/16), and truncate, drop and repeat take 1/16 each.
    const std::size_t kind = pick(16);
    if (kind < 6) {  // flip a bit
      bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
    } else if (kind < 10) {  // an interesting byte
      static const char kValues[] = {0, '\xff', '\x7f', '\x80', '/', '.', '\\', ':'};
      // Path separators, dot, colon, and byte values at the edges of signed and unsigned char.
      bytes[pick(bytes.size())] = kValues[pick(sizeof kValues)];
    } else if (kind < 13) {  // saturate a 16- or 32-bit field
      const std::size_t width = pick(2) ? 2 : 4;
      // Too short for the field: this edit is skipped, but it still counts toward `edits`.
      if (bytes.size() < width) continue;
      const std::size_t at = pick(bytes.size() - width + 1);
      // Each byte of the field independently becomes 0xff or 0, so the field is not always all
      // ones.
      for (std::size_t k = 0; k < width; ++k) bytes[at + k] = pick(2) ? '\xff' : '\0';
    } else if (kind == 13) {  // truncate
      // Keeps a strict prefix, possibly empty; the loop's condition then stops any further edits.
      bytes.resize(pick(bytes.size()));
    } else if (kind == 14) {  // drop a piece
      const std::size_t at = pick(bytes.size());
      // Removes 1 to 64 bytes, clipped at the end: starting 10 bytes from the end, at most 10 go.
      bytes.erase(at, std::min<std::size_t>(1 + pick(64), bytes.size() - at));
    } else {  // repeat a piece
      const std::size_t at = pick(bytes.size());
      // substr clips at the end as well, and the copy goes back in before a random byte, never
      // after the last one.
      const std::string piece = bytes.substr(at, 1 + pick(64));
      bytes.insert(pick(bytes.size()), piece);
    }
  }
  return bytes;
}

// Counts how far damaged inputs got, printed at the end of each shard; no assertion depends on it.
struct Tally {
  std::size_t opened = 0;        // archives whose directory was read
  std::size_t entries_read = 0;  // entries read to a verified end
  std::size_t unpacked = 0;      // inputs unpacked without error
};

// Reads every entry of an in-memory archive; errors are fine, crashes are not.
void read_everything(const std::string& bytes, Tally& tally) {
  // Opens the bytes directly, without a file; an input whose directory cannot be read is skipped.
  auto reader = velmor::ZipReader::open_memory(bytes);
  if (!reader) return;
  ++tally.opened;
  // At most 64 entries per input, which bounds the time one damaged directory can cost.
  const std::size_t limit = std::min<std::size_t>(reader->size(), 64);
  for (std::size_t i = 0; i < limit; ++i) {
    (void)reader->check_entry(i);
    auto stream = reader->open_entry(i);
    if (!stream) continue;
    char buffer[16384];
    std::uint64_t total = 0;
    for (;;) {
      auto got = stream->read(buffer, sizeof buffer);
      // A read of 0 bytes without error is a clean end and counts as a verified entry.
      if (got && *got == 0) ++tally.entries_read;
      if (!got || *got == 0) break;
      total += *got;
      // The reader must never hand out more bytes than the entry declares; a fatal failure here
      // returns from this helper only, hence the HasFatalFailure check in the caller.
      ASSERT_LE(total, reader->entry(i).uncompressed_size);
      // 8 << 20 is 8,388,608 bytes; reading stops there even if the entry declares more.
      if (total > (8u << 20)) break;
    }
  }
}

// Nothing but the inputs and the destination may exist in the sandbox, and
// every link in the destination resolves inside it.
void expect_contained(const fs::path& sandbox, const fs::path& out) {
  // The sandbox may hold only the two archive names and out; anything else was written outside the
  // destination.
  for (const auto& e : fs::directory_iterator(sandbox)) {
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(name == "in.zip" || name == "in.tar.gz" || name == "out") << "written outside: " << e.path();
  }
  // A failed unpack may leave no destination, and then there are no links to check.
  if (!fs::exists(out)) return;
  const std::string root = fs::canonical(out).string();
  std::error_code ec;
  // error_code iteration, so an unreadable folder ends the walk instead of throwing.
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink()) continue;
    // weakly_canonical follows the link and resolves as much as exists, so even a link into a
    // missing path gets a full path for the prefix test.
    const fs::path target = fs::weakly_canonical(it->path(), ec);
    ASSERT_EQ(target.string().rfind(root, 0), 0u) << it->path() << " -> " << target;
  }
}

}  // namespace mutation

// The parameter is the shard index, 0 to kShards - 1.
class UnpackMutations : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UnpackMutations, DamagedArchivesFailCleanlyAndStayInside) {
  velmor_test::TempDir seeds_dir;
  std::vector<std::string> zip_seeds;
  // Every fixture file becomes a ZIP seed, including those the reader refuses.
  for (const auto& e : fs::directory_iterator(kFixtures)) zip_seeds.push_back(read_file(e.path()));
  // A seed with folder and file links, so that mutations reach the link checks.
  const fs::path linked = seeds_dir.path() / "linked.zip";
  velmor_test::write_zip(linked, {zip_folder("release/"), zip_file("release/bin/node", "#!/bin/sh\n", 0100755),
                                  zip_link("lib/current", "../release"), zip_link("node", "release/bin/node"),
                                  zip_file("Dir/a.txt", "a", 0100644)});
  zip_seeds.push_back(read_file(linked));
  ZipMember deflated = zip_file("d/data.txt", velmor_test::fixture_payload("small"));
  // Compressed with deflate so that mutations reach a decoder; the link d/l points to the file
  // beside it.
  deflated.deflate = true;
  velmor_test::write_zip(seeds_dir.path() / "deflated.zip", {deflated, zip_link("d/l", "data.txt")});
  zip_seeds.push_back(read_file(seeds_dir.path() / "deflated.zip"));
  // The single tar.gz seed holds a folder, a file, a symlink and a hard link.
  const fs::path tar_seed_file = seeds_dir.path() / "seed.tar.gz";
  write_tar_gz(tar_seed_file, {{.name = "bin/", .type = AE_IFDIR, .perm = 0755},
                               {.name = "bin/node", .perm = 0755, .data = "#!/bin/sh\n"},
                               {.name = "bin/npm", .type = AE_IFLNK, .link = "node"},
                               {.name = "bin/node2", .hardlink = "bin/node"}});
  const std::string tar_seed = read_file(tar_seed_file);

  const std::size_t total = mutation::count_from_environment();
  const std::size_t shard = GetParam();  // this case takes the inputs n with n % kShards == shard
  // Each shard has its own fixed seed, so the shards draw different mutation sequences.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(20261214 + shard));
  velmor_test::TempDir sandbox;
  const fs::path out = sandbox.path() / "out";
  mutation::Tally tally;
  std::size_t inputs = 0;
  // n steps by kShards from the shard's index: with 20,000 inputs and 8 shards, each shard takes
  // 2,500.
  for (std::size_t n = shard; n < total; n += mutation::kShards, ++inputs) {
    // One input in ten is tar (n % 10 == 9); the others cycle through the ZIP seeds by n.
    const bool tar = n % 10 == 9;
    const std::string& seed = tar ? tar_seed : zip_seeds[n % zip_seeds.size()];
    const std::string input = mutation::mutate(seed, rng);
    if (!tar) {
      mutation::read_everything(input, tally);
      // Stops at the first assertion failure inside read_everything, which cannot end the test by
      // itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // The whole unpacker on disk for every tar input and one ZIP input in five.
    if (tar || n % 5 == 0) {
      const fs::path archive = sandbox.path() / (tar ? "in.tar.gz" : "in.zip");
      // One archive path per type in the sandbox, rewritten for each input.
      velmor_test::put_file(archive, input);
      if (unpack_archive(archive, out, tar ? "tar.gz" : "zip")) ++tally.unpacked;
      // Runs whether the unpack succeeded or failed, since a failure must leave nothing outside
      // either.
      mutation::expect_contained(sandbox.path(), out);
      if (::testing::Test::HasFatalFailure()) {
        // Reports which input n failed, which the assertion text alone does not say.
        ADD_FAILURE() << "input " << n;
        return;
      }
      std::error_code ec;
      // Cleared, with errors ignored, so the next input starts with no destination and
      // expect_contained sees only fresh names.
      fs::remove_all(out, ec);
      fs::remove(archive, ec);
    }
  }
  // How deep the damaged inputs got, for whoever tunes the mutations.
  std::printf("mutation run: %zu inputs, %zu ZIP directories read, %zu entries verified, %zu unpacked\n", inputs,
              tally.opened, tally.entries_read, tally.unpacked);
}

// The range is half-open, giving shard indices 0 to kShards - 1.
INSTANTIATE_TEST_SUITE_P(Shards, UnpackMutations, ::testing::Range<std::size_t>(0, mutation::kShards));
