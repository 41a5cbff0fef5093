// The resumable archive download against the fake platform: Range handling, the
// statuses that rewrite or remove the archive file, progress reports, and the
// streamed digest.
#include "velmor/net/download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/runtime_archive.h"
#include "support/temp_home.h"
#include "velmor/base/private_files.h"
#include "velmor/net/http_client.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velmor_test::FakePlatform;
using velmor_test::read_file;
using velmor_test::TempDir;
using velmor_test::write_file;

namespace {

// A body whose every offset holds a different byte pattern, so a misplaced range shows.
std::string numbered_body(std::size_t size) {
  std::string body;
  body.reserve(size);
  // Appends the decimal index and a comma until the size is reached, then trims the tail. For
  // example, size 5 builds "0,1,2," and keeps "0,1,2".
  for (std::size_t i = 0; body.size() < size; ++i) body += std::to_string(i) + ",";
  body.resize(size);
  return body;
}

// Keeps every progress report in call order. The callback captures this, so a Recorder must
// outlive the download it is passed to.
struct Recorder {
  std::vector<velmor::DownloadProgress> reports;
  velmor::ProgressCallback callback() {
    return [this](velmor::DownloadProgress p) { reports.push_back(std::move(p)); };
  }
};

// Takes one request from the fake platform's log, where header names are lowercase. Returns
// nullopt when that request sent no Range.
std::optional<std::string> range_header(const json& request) {
  if (!request["headers"].contains("range")) return std::nullopt;
  return request["headers"]["range"].get<std::string>();
}

}  // namespace

// The 3,000,000-byte case is checked against the test helper's digest rather than a literal. For a
// missing file, the error must name the path.
TEST(Sha256FileHex, StreamsKnownDigests) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Longer than one read buffer.
      {std::string(3'000'000, 'a'), velmor_test::sha256_hex(std::string(3'000'000, 'a'))},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / "f", c.content);
    auto digest = velmor::sha256_file_hex(dir.path() / "f");
    ASSERT_TRUE(digest) << digest.error().joined();
    EXPECT_EQ(*digest, c.digest);
  }
  auto missing = velmor::sha256_file_hex(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().joined().find("missing"), std::string::npos);
}

// One row per way a server can answer a download, with the archive file before and after.
struct ResumeCase {
  // Also used as the generated test name by the instantiation below.
  const char* name;
  std::optional<std::size_t> existing;  // bytes of the body already in the archive file
  bool existing_is_garbage;             // the existing bytes are not the body's prefix
  json route;                           // extra route keys for the archive
  std::uint64_t expected_size;          // 0 = unknown; SIZE = body size
  std::string error;                    // empty: success
  std::optional<std::string> file_after;  // nullopt: the file must be gone; "BODY": the whole body
  std::vector<std::optional<std::string>> ranges;  // Range header of each request
};

// kSize repeats the body size as the uint64 that ArchiveDownload's expected size takes.
constexpr std::size_t kBodySize = 50'000;
constexpr std::uint64_t kSize = kBodySize;

class DownloadResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(DownloadResume, LeavesTheArchiveFileAsTheAnswerRequires) {
  const ResumeCase& c = GetParam();
  const std::string body = numbered_body(kBodySize);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "openclaw-1-tmp.zip";
  // With no existing value the archive file is absent. Otherwise it holds either the body's true
  // prefix or the same number of 'x' bytes.
  if (c.existing) write_file(file, c.existing_is_garbage ? std::string(*c.existing, 'x') : body.substr(0, *c.existing));

  FakePlatform platform;
  json route = {{"path", "/archive.zip"}, {"body_file", (dir.path() / "body").string()}};
  route.update(c.route);
  platform.set_routes(json::array({route}));

  // The job is {url, archive file, expected size, digest}. Passing an empty digest skips the
  // source record; an empty callback means no progress reports.
  auto status = velmor::download_archive({platform.base_url() + "/archive.zip", file, c.expected_size, ""}, {},
                                         velmor::CancelToken());
  if (c.error.empty()) {
    EXPECT_TRUE(status) << status.error().joined();
  } else {
    ASSERT_FALSE(status);
    // Only a prefix is compared, so a row may name just the start of an error whose tail varies,
    // as in "download chunk: ".
    EXPECT_EQ(status.error().joined().substr(0, c.error.size()), c.error) << status.error().joined();
  }
  if (!c.file_after) {
    EXPECT_FALSE(fs::exists(file));
  } else {
    std::string want = *c.file_after == "BODY" ? body : *c.file_after;
    EXPECT_EQ(read_file(file), want);
  }
  auto log = platform.requests();
  // A row with no ranges expects no request at all: the file on disk already stood for the
  // archive.
  ASSERT_EQ(log.size(), c.ranges.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(range_header(log[i]), c.ranges[i]) << "request " << i;
    // No request to the archive route may carry an authorization header.
    EXPECT_FALSE(log[i]["headers"].contains("authorization"));
  }
}

// The 404 row expects the partial file to survive untouched, byte for byte.
const std::string kPrefix30k = numbered_body(kBodySize).substr(0, 30'000);

// In WrongRangeStartRestartsFromZero, the server replies to bytes=30000- with a range starting at
// 0, so the client asks again with no Range and ends with the whole body. In
// BodyBeyondKnownSizeRemovesFile, an expected size of 49,000 against a 50,000-byte body fails and
// deletes the file. In WholeBodyShorterThanTheStatedSizeIsComplete, 50,100 expected against 50,000
// received succeeds.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadResume,
    ::testing::Values(
        ResumeCase{"FreshDownload", std::nullopt, false, json::object(), kSize, "", "BODY", {std::nullopt}},
        ResumeCase{"ResumesWith206", 30'000, false, json::object(), kSize, "", "BODY", {"bytes=30000-"}},
        ResumeCase{"ResumesWithoutKnownSize", 30'000, false, json::object(), 0, "", "BODY", {"bytes=30000-"}},
        ResumeCase{"RangeIgnoredRewritesFromZero", 30'000, true, {{"ignore_range", true}}, kSize, "", "BODY",
                   {"bytes=30000-"}},
        ResumeCase{"WrongRangeStartRestartsFromZero", 30'000, true, {{"range_start_override", 0}}, kSize, "",
                   "BODY", {"bytes=30000-", std::nullopt}},
        ResumeCase{"RangeNotSatisfiableRemovesFile", 30'000, false, {{"status_on_range", 416}}, kSize,
                   "续传偏移越界，已清理本地缓存，请重试下载", std::nullopt, {"bytes=30000-"}},
        ResumeCase{"CompleteFileSendsNoRequest", kBodySize, true, json::object(), kSize, "",
                   std::string(kBodySize, 'x'), {}},
        ResumeCase{"LongerFileSendsNoRequest", kBodySize + 5, true, json::object(), kSize, "",
                   std::string(kBodySize + 5, 'x'), {}},
        ResumeCase{"BodyBeyondKnownSizeRemovesFile", std::nullopt, false, json::object(), kSize - 1000,
                   "download exceeds the expected size of 49000 bytes", std::nullopt, {std::nullopt}},
        ResumeCase{"WholeBodyShorterThanTheStatedSizeIsComplete", std::nullopt, false, json::object(),
                   kSize + 100, "", "BODY", {std::nullopt}},
        ResumeCase{"NotFoundKeepsFile", 30'000, false, {{"status", 404}, {"range", false}}, kSize,
                   "download → 404 Not Found", kPrefix30k, {"bytes=30000-"}},
        ResumeCase{"CutTransferKeepsReceivedBytes", std::nullopt, false, {{"cut_after", 20'000}}, kSize,
                   "download chunk: ", numbered_body(kBodySize).substr(0, 20'000), {std::nullopt}},
        ResumeCase{"CutCloseDelimitedBodyKeepsReceivedBytes", std::nullopt, false,
                   {{"cut_after", 20'000}, {"no_content_length", true}}, kSize,
                   "download chunk: body ended after 20000 of 50000 bytes",
                   numbered_body(kBodySize).substr(0, 20'000), {std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// A partial archive continues only the file its bytes came from: the reply that started it
// left its validator beside it, the resume sends that as If-Range, and a server whose file
// has changed since gives the new one whole (or, ignoring If-Range, names another validator
// and the download starts again from 0).
struct ValidatorCase {
  const char* name;
  bool old_file_on_disk;             // 30,000 bytes of another file, else of the body
  std::optional<std::string> before;  // the record beside the partial file; no partial without one
  std::optional<std::size_t> existing;
  json served;                        // headers the server sends with the body
  bool ignore_if_range;
  std::optional<std::string> after;   // the record once the body is in
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> requests;  // Range, If-Range
};

// Prints only the row name, so a failure report does not dump the struct's bytes.
void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

class DownloadValidator : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(DownloadValidator, ResumesOnlyTheFileItsBytesCameFrom) {
  const ValidatorCase& c = GetParam();
  const std::string body = numbered_body(kBodySize);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "openclaw-1-tmp.zip";
  // The validator record sits at a path derived from the archive file. It is seeded only when the
  // row has a before value.
  const fs::path record = velmor::partial_validator_file(file);
  if (c.existing) write_file(file, c.old_file_on_disk ? std::string(*c.existing, 'x') : body.substr(0, *c.existing));
  if (c.before) ASSERT_TRUE(velmor::write_private_file(record, *c.before));

  FakePlatform platform;
  platform.set_routes(json::array({{{"path", "/archive.zip"},
                                    {"body_file", (dir.path() / "body").string()},
                                    {"headers", c.served},
                                    {"ignore_if_range", c.ignore_if_range}}}));
  auto status = velmor::download_archive({platform.base_url() + "/archive.zip", file, kSize, ""}, {}, velmor::CancelToken());
  ASSERT_TRUE(status) << status.error().joined();
  EXPECT_EQ(read_file(file), body);
  if (c.after) {
    EXPECT_EQ(read_file(record), *c.after);
    // Once written, the record is readable and writable by its owner only (0600).
    EXPECT_EQ(fs::status(record).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  } else {
    EXPECT_FALSE(fs::exists(record));
  }
  auto log = platform.requests();
  ASSERT_EQ(log.size(), c.requests.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(range_header(log[i]), c.requests[i].first) << "request " << i;
    const json& headers = log[i]["headers"];
    // Each request's If-Range must match the row exactly, including being absent.
    EXPECT_EQ(headers.contains("if-range") ? std::optional<std::string>(headers["if-range"]) : std::nullopt,
              c.requests[i].second)
        << "request " << i;
  }
}

// The tags are strong, quoted ETags. Prefixing "W/" makes one weak, which the
// AWeakTagIsNoValidator row expects to record nothing.
const std::string kTag1 = "\"r1-5f2a\"";
const std::string kTag0 = "\"r0-91c4\"";
const std::string kDate1 = "Tue, 01 Dec 2026 10:00:00 GMT";
const std::string kDate0 = "Mon, 30 Nov 2026 08:00:00 GMT";
const std::optional<std::string> kNone;

// In ChangedFileServedAsARangeStartsAgain, the server ignores If-Range and answers the range with
// a different tag. The client drops the 30,000 stale bytes and sends a second request with neither
// Range nor If-Range. In ChangedFileWithoutValidatorDropsTheRecord, a whole body with no validator
// leaves no record behind.
INSTANTIATE_TEST_SUITE_P(
    Validators, DownloadValidator,
    ::testing::Values(
        ValidatorCase{"NewFileRecordsItsStrongTag", false, kNone, std::nullopt, {{"ETag", kTag1}}, false, kTag1,
                      {{kNone, kNone}}},
        ValidatorCase{"NewFileRecordsItsDateWithoutATag", false, kNone, std::nullopt, {{"Last-Modified", kDate1}}, false,
                      kDate1, {{kNone, kNone}}},
        ValidatorCase{"AWeakTagIsNoValidator", false, kNone, std::nullopt, {{"ETag", "W/" + kTag1}}, false, kNone,
                      {{kNone, kNone}}},
        ValidatorCase{"SameFileResumes", false, kTag1, 30'000, {{"ETag", kTag1}}, false, kTag1,
                      {{"bytes=30000-", kTag1}}},
        ValidatorCase{"SameDateResumes", false, kDate1, 30'000, {{"Last-Modified", kDate1}}, false, kDate1,
                      {{"bytes=30000-", kDate1}}},
        ValidatorCase{"ChangedFileComesWhole", true, kTag0, 30'000, {{"ETag", kTag1}}, false, kTag1,
                      {{"bytes=30000-", kTag0}}},
        ValidatorCase{"ChangedDateComesWhole", true, kDate0, 30'000, {{"Last-Modified", kDate1}}, false, kDate1,
                      {{"bytes=30000-", kDate0}}},
        ValidatorCase{"ChangedFileServedAsARangeStartsAgain", true, kTag0, 30'000, {{"ETag", kTag1}}, true, kTag1,
                      {{"bytes=30000-", kTag0}, {kNone, kNone}}},
        ValidatorCase{"ChangedFileWithoutValidatorDropsTheRecord", true, kTag0, 30'000, json::object(), false, kNone,
                      {{"bytes=30000-", kTag0}}},
        ValidatorCase{"PartialWithoutRecordResumesAndRecords", false, kNone, 30'000, {{"ETag", kTag1}}, false, kTag1,
                      {{"bytes=30000-", kNone}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes on disk continue, or stand as, only the archive their record names: the manifest's
// digest and size. The server's answers play no part: in every row the server resumes
// whatever range it is asked for, with no validator, as one that republished a file under the
// same name would. A record of another digest or size, or none at all, means the bytes on disk
// go and the archive comes from 0 (else the old head and the new tail are joined, or a kept
// old archive is taken whole, and the digest fails).
struct SourceCase {
  const char* name;
  std::size_t existing;                 // bytes of another archive on disk ('x'), or of this body
  bool existing_of_this_body;
  std::optional<std::string> record;    // beside them; "THIS" stands for this job's record
  std::vector<std::optional<std::string>> ranges;  // Range of each request
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class DownloadSource : public ::testing::TestWithParam<SourceCase> {};

constexpr const char* kDigest = "9f2c5e0a41d3b7c8e6f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";
// The record format is two lines, "sha256 <digest>" and "size <bytes>". A record differing in
// either line names another archive.
const std::string kThisRecord = "sha256 " + std::string(kDigest) + "\nsize 50000\n";

TEST_P(DownloadSource, ResumesOrKeepsOnlyTheArchiveItsRecordNames) {
  const SourceCase& c = GetParam();
  const std::string body = numbered_body(kBodySize);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "openclaw-1-tmp.zip";
  // The source record sits beside the archive file. After each row it must equal this job's
  // record, even when it started absent or different.
  const fs::path record = velmor::partial_source_file(file);
  write_file(file, c.existing_of_this_body ? body.substr(0, c.existing) : std::string(c.existing, 'x'));
  if (c.record) {
    ASSERT_TRUE(velmor::write_private_file(record, *c.record == "THIS" ? kThisRecord : *c.record));
  }

  FakePlatform platform;
  platform.set_routes(json::array({{{"path", "/archive.zip"}, {"body_file", (dir.path() / "body").string()}}}));
  auto status = velmor::download_archive({platform.base_url() + "/archive.zip", file, kSize, kDigest}, {},
                                         velmor::CancelToken());
  ASSERT_TRUE(status) << status.error().joined();
  EXPECT_EQ(read_file(file), body);
  EXPECT_EQ(read_file(record), kThisRecord);
  EXPECT_EQ(fs::status(record).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  auto log = platform.requests();
  ASSERT_EQ(log.size(), c.ranges.size());
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(range_header(log[i]), c.ranges[i]) << "request " << i;
}

// SameArchiveCompleteSendsNoRequest keeps the full-size file because its record matches.
// AKeptArchiveOfAnotherDigestIsFetchedAgain has the same size on disk but a foreign record, so one
// request without Range fetches the archive again from 0.
INSTANTIATE_TEST_SUITE_P(
    Records, DownloadSource,
    ::testing::Values(
        SourceCase{"SameArchiveResumes", 30'000, true, "THIS", {"bytes=30000-"}},
        SourceCase{"SameArchiveCompleteSendsNoRequest", kBodySize, true, "THIS", {}},
        SourceCase{"AnotherDigestStartsFromZero", 30'000, false,
                   "sha256 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\nsize 50000\n",
                   {std::nullopt}},
        SourceCase{"AnotherSizeStartsFromZero", 30'000, false, "sha256 " + std::string(kDigest) + "\nsize 49000\n",
                   {std::nullopt}},
        SourceCase{"NoRecordStartsFromZero", 30'000, false, std::nullopt, {std::nullopt}},
        SourceCase{"AKeptArchiveOfAnotherDigestIsFetchedAgain", kBodySize, false,
                   "sha256 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\nsize 50000\n",
                   {std::nullopt}},
        SourceCase{"AKeptArchiveWithoutRecordIsFetchedAgain", kBodySize, false, std::nullopt, {std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails on a full disk gives the space back: the partial archive and its
// record are removed, not kept for a resume that could never finish. The folder is a small
// tmpfs.
TEST(Download, FullDiskRemovesThePartialArchive) {
  TempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  // Mounting needs privileges the test may lack, in which case it skips rather than failing.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
  // Declared after dir, so it runs first on exit: the tmpfs is detached before TempDir removes the
  // folder, even when an assertion returns early.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  // A 1 MiB body cannot fit in the 256 KiB tmpfs, so a write must fail with ENOSPC partway
  // through.
  const std::string body = numbered_body(1 << 20);
  write_file(dir.path() / "body", body);
  FakePlatform platform;
  platform.set_routes(json::array(
      {{{"path", "/a"}, {"body_file", (dir.path() / "body").string()}, {"headers", {{"ETag", kTag1}}}}}));
  const fs::path file = disk / "openclaw-1-tmp.zip";
  auto status = velmor::download_archive({platform.base_url() + "/a", file, body.size(), ""}, {}, velmor::CancelToken());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().joined().find("write chunk: "), std::string::npos) << status.error().joined();
  EXPECT_NE(status.error().joined().find("No space left on device"), std::string::npos) << status.error().joined();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(velmor::partial_validator_file(file)));
  // An empty mount shows that both the partial archive and any record beside it were removed.
  EXPECT_TRUE(fs::is_empty(disk));
}

// Answers one request on a loopback port with `body` in chunked transfer coding (the
// fake platform sends no chunked replies).
class ChunkedServer {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname then
  // reads back into the URL. A setup failure is recorded but does not stop construction.
  explicit ChunkedServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a";
    serving_ = std::thread([this] { serve_one(); });
  }
  // Shutting down the listener ends a pending accept, so the join below cannot hang. The socket is
  // closed only after the thread is done with it.
  ~ChunkedServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends a wait in accept when no request came
    serving_.join();
    ::close(listener_);
  }
  const std::string& url() const { return url_; }

 private:
  void serve_one() {
    // Serves exactly one connection. The request is read only up to the blank line after its
    // headers, and its content is ignored.
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // No Content-Length is sent, so the chunk framing alone marks where the body ends.
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // A 40,000-byte body becomes five chunks of 7,000 bytes (hex size 1b58) and one of 5,000,
    // followed by the zero-size terminator.
    for (std::size_t at = 0; at < body_.size(); at += 7'000) {
      const std::string piece = body_.substr(at, 7'000);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      reply += size + piece + "\r\n";
    }
    reply += "0\r\n\r\n";
    // Loops because a single write may send only part of the reply.
    for (std::string_view rest = reply; !rest.empty();) {
      ssize_t n = ::write(client, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(client);
  }

  std::string body_;
  int listener_ = -1;
  std::string url_;
  std::thread serving_;
};

// A chunked reply marks its own end: when it arrived whole it is complete even when it
// is shorter than the stated size (the digest decides), and without a stated size or a
// Content-Length the total stays unknown.
TEST(Download, WholeChunkedBodyIsComplete) {
  const std::string body = numbered_body(40'000);
  struct Case {
    std::uint64_t expected_size;
    std::uint64_t total;
  } cases[] = {{body.size() + 500, body.size() + 500}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_size);
    TempDir dir;
    const fs::path file = dir.path() / "a.zip";
    ChunkedServer server(body);
    Recorder recorder;
    auto status = velmor::download_archive({server.url(), file, c.expected_size, ""}, recorder.callback(),
                                           velmor::CancelToken());
    EXPECT_TRUE(status) << status.error().joined();
    EXPECT_EQ(read_file(file), body);
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(recorder.reports.back().message, "下载完成");
    EXPECT_EQ(recorder.reports.back().downloaded, body.size());
    EXPECT_EQ(recorder.reports.back().total, c.total);
  }
}

// The first run is cut after 70,000 bytes and fails, keeping exactly those bytes. The second run
// must resume with bytes=70000- and report 70,000 as already downloaded.
TEST(Download, InterruptedThenResumedEndsWithTheWholeArchive) {
  const std::string body = numbered_body(200'000);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "a.tgz";
  FakePlatform platform;
  json route = {{"path", "/a"}, {"body_file", (dir.path() / "body").string()}, {"cut_after", 70'000}};
  platform.set_routes(json::array({route}));
  velmor::ArchiveDownload job{platform.base_url() + "/a", file, body.size(), ""};
  ASSERT_FALSE(velmor::download_archive(job, {}, velmor::CancelToken()));
  ASSERT_EQ(fs::file_size(file), 70'000u);

  route.erase("cut_after");
  platform.set_routes(json::array({route}));
  Recorder recorder;
  auto status = velmor::download_archive(job, recorder.callback(), velmor::CancelToken());
  ASSERT_TRUE(status) << status.error().joined();
  EXPECT_EQ(velmor::sha256_file_hex(file).value(), velmor_test::sha256_hex(body));
  EXPECT_EQ(range_header(platform.requests().back()), "bytes=70000-");
  ASSERT_GE(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports.front().message, "续传 openclaw runtime");
  EXPECT_EQ(recorder.reports.front().downloaded, 70'000u);
  EXPECT_EQ(recorder.reports.back().downloaded, body.size());
}

// The 416 reply deletes the 4,000 stale bytes, so the next run sends no Range and receives the
// whole body.
TEST(Download, RangeNotSatisfiableThenNextRunStartsFromZero) {
  const std::string body = numbered_body(10'000);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "a.zip";
  write_file(file, std::string(4'000, 'x'));
  FakePlatform platform;
  json route = {{"path", "/a"}, {"body_file", (dir.path() / "body").string()}, {"status_on_range", 416}};
  platform.set_routes(json::array({route}));
  velmor::ArchiveDownload job{platform.base_url() + "/a", file, body.size(), ""};
  ASSERT_FALSE(velmor::download_archive(job, {}, velmor::CancelToken()));
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(velmor::download_archive(job, {}, velmor::CancelToken()));
  EXPECT_EQ(read_file(file), body);
  auto log = platform.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(range_header(log[1]), std::nullopt);
}

// Reports while downloading: (downloaded, total, message) for each answer shape.
TEST(Download, ReportsProgressWithTheTotalTheAnswerAllows) {
  const std::string small = numbered_body(3'000);
  const std::string large = numbered_body(8 << 20);
  TempDir dir;
  write_file(dir.path() / "small", small);
  write_file(dir.path() / "large", large);
  FakePlatform platform;
  platform.set_routes(json::array({
      {{"path", "/small"}, {"body_file", (dir.path() / "small").string()}},
      {{"path", "/small-no-length"}, {"body_file", (dir.path() / "small").string()}, {"no_content_length", true}},
      {{"path", "/large"}, {"body_file", (dir.path() / "large").string()}},
  }));
  using R = velmor::DownloadProgress;
  const std::optional<std::string> none;
  struct Case {
    const char* path;
    std::uint64_t expected_size;
    std::size_t existing;
    std::vector<R> reports;  // exact sequence for small bodies
  } cases[] = {
      {"/small", 3'000, 0, {R{"downloading", 0, 3'000, "开始下载 openclaw runtime"}, R{"downloading", 3'000, 3'000, "下载完成"}}},
      {"/small", 0, 0, {R{"downloading", 0, 0, "开始下载 openclaw runtime"}, R{"downloading", 3'000, 3'000, "下载完成"}}},
      {"/small", 0, 1'000, {R{"downloading", 1'000, 0, "续传 openclaw runtime"}, R{"downloading", 3'000, 3'000, "下载完成"}}},
      {"/small-no-length", 0, 0, {R{"downloading", 0, 0, "开始下载 openclaw runtime"}, R{"downloading", 3'000, 0, "下载完成"}}},
      {"/small", 3'000, 3'000, {R{"downloading", 3'000, 3'000, "命中本地缓存，跳过下载"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " size " + std::to_string(c.expected_size) + " existing " +
                 std::to_string(c.existing));
    const fs::path file = dir.path() / "out";
    // Each row reuses one output path, so the file is removed first and then seeded with the row's
    // existing bytes.
    fs::remove(file);
    if (c.existing) write_file(file, small.substr(0, c.existing));
    Recorder recorder;
    ASSERT_TRUE(velmor::download_archive({platform.base_url() + c.path, file, c.expected_size, ""},
                                         recorder.callback(), velmor::CancelToken()));
    ASSERT_EQ(recorder.reports.size(), c.reports.size());
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(recorder.reports[i].phase, c.reports[i].phase) << i;
      EXPECT_EQ(recorder.reports[i].downloaded, c.reports[i].downloaded) << i;
      EXPECT_EQ(recorder.reports[i].total, c.reports[i].total) << i;
      EXPECT_EQ(recorder.reports[i].message, c.reports[i].message) << i;
    }
  }

  // A large body: reports in between carry no message, grow, and keep the total.
  const fs::path file = dir.path() / "large-out";
  Recorder recorder;
  ASSERT_TRUE(velmor::download_archive({platform.base_url() + "/large", file, 0, ""}, recorder.callback(),
                                       velmor::CancelToken()));
  ASSERT_GE(recorder.reports.size(), 3u);
  EXPECT_EQ(recorder.reports.front().message, "开始下载 openclaw runtime");
  EXPECT_EQ(recorder.reports.back().message, "下载完成");
  EXPECT_EQ(recorder.reports.back().downloaded, large.size());
  std::uint64_t previous = 0;
  // Skips the first and last reports, which carry messages. Every report in between must carry no
  // message and a strictly growing count.
  for (std::size_t i = 1; i + 1 < recorder.reports.size(); ++i) {
    const auto& r = recorder.reports[i];
    EXPECT_EQ(r.phase, "downloading");
    EXPECT_EQ(r.message, none);
    EXPECT_EQ(r.total, large.size());
    EXPECT_GT(r.downloaded, previous);
    previous = r.downloaded;
  }
  EXPECT_EQ(read_file(file), large);
}

// The client reads up to half a MiB at a time, yet the reports still come once per MiB of
// body: one for each MiB boundary the body passes, made by the piece that passed it.
TEST(Download, ReportsOncePerMibWhateverThePiecesTheClientReads) {
  // The step between reports is the number of chunks times the chunk size, pinned to 1 MiB by the
  // static_assert.
  constexpr std::uint64_t kMib = velmor::kProgressEveryChunks * velmor::kProgressChunkBytes;
  static_assert(kMib == 1 << 20);
  // A body of 5 MiB plus 12,345 bytes crosses five MiB boundaries, so the 7 reports are start, one
  // per boundary, and completion.
  const std::string body = numbered_body(5 * kMib + 12'345);
  velmor_test::LoopbackServer server([&](int, const velmor_test::SeenRequest&) {
    return std::optional<velmor_test::CannedResponse>(velmor_test::CannedResponse{200, body, {}});
  });
  TempDir dir;
  const fs::path file = dir.path() / "a.zip";
  Recorder recorder;
  ASSERT_TRUE(velmor::download_archive({"http://127.0.0.1:" + std::to_string(server.port()) + "/a", file, body.size(), ""},
                                       recorder.callback(), velmor::CancelToken()));
  EXPECT_EQ(read_file(file), body);
  ASSERT_EQ(recorder.reports.size(), 7u);
  EXPECT_EQ(recorder.reports.front().message, "开始下载 openclaw runtime");
  EXPECT_EQ(recorder.reports.back().message, "下载完成");
  for (std::uint64_t mib = 1; mib <= 5; ++mib) {
    const auto& report = recorder.reports[mib];
    EXPECT_EQ(report.message, std::nullopt) << mib;
    EXPECT_GE(report.downloaded, mib * kMib) << mib;
    // The piece that crossed a boundary produced the report, so the count is at least the boundary
    // and less than the boundary plus one receive buffer.
    EXPECT_LT(report.downloaded, mib * kMib + velmor::kDownloadReceiveBuffer) << mib;
    EXPECT_EQ(report.total, body.size()) << mib;
  }
}

TEST(Download, CancellationKeepsThePartialFileForResume) {
  const std::string body = numbered_body(1 << 20);
  TempDir dir;
  write_file(dir.path() / "body", body);
  const fs::path file = dir.path() / "a.zip";
  FakePlatform platform;
  // Throttled to 64 KiB/s, the 1 MiB body takes about 16 seconds, which leaves time to cancel
  // mid-transfer.
  json route = {{"path", "/a"}, {"body_file", (dir.path() / "body").string()}, {"throttle_bps", 64 * 1024}};
  platform.set_routes(json::array({route}));
  velmor::ArchiveDownload job{platform.base_url() + "/a", file, body.size(), ""};

  velmor::CancelToken cancel;
  std::atomic<bool> finished = false;
  std::thread canceller([&] {
    // Cancel once some bytes have arrived.
    std::error_code ec;
    // Uses the error_code overload, so an archive file that does not exist yet reads as an error
    // instead of throwing.
    auto size = [&] { return fs::file_size(file, ec); };
    while (!finished && (size() == 0 || ec)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.cancel();
  });
  auto status = velmor::download_archive(job, {}, cancel);
  // Set before join, so the canceller's wait loop can stop if it has not fired yet.
  finished = true;
  canceller.join();
  ASSERT_FALSE(status);
  const auto kept = fs::file_size(file);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, body.size());
  EXPECT_EQ(read_file(file), body.substr(0, kept));

  // With the throttle removed, the rerun must ask for the range starting exactly at the kept size.
  route.erase("throttle_bps");
  platform.set_routes(json::array({route}));
  ASSERT_TRUE(velmor::download_archive(job, {}, velmor::CancelToken()));
  EXPECT_EQ(read_file(file), body);
  EXPECT_EQ(range_header(platform.requests().back()), "bytes=" + std::to_string(kept) + "-");
}
