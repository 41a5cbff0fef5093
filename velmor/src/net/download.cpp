#include "velmor/net/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmor/base/file_io.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
#include "velmor/net/http_client.h"

namespace velmor {
namespace {

constexpr std::string_view kPhaseDownloading = "downloading";

// Length of the archive file, 0 when it does not exist or is not a regular file.
std::uint64_t current_length(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The first byte position of "bytes <first>-<last>/<length>".
std::optional<std::uint64_t> content_range_start(const HttpResponse& head) {
  auto value = head.header("content-range");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  constexpr std::string_view unit = "bytes ";
  if (text.size() < unit.size() || text.substr(0, unit.size()) != unit) return std::nullopt;
  text.remove_prefix(unit.size());
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_u64(text.substr(0, dash));
}

// What identifies the file a reply carries, in the form If-Range takes: its strong entity
// tag, else its Last-Modified date; none when the reply names neither (a weak tag never
// qualifies: If-Range compares byte for byte).
std::optional<std::string> validator_of(const HttpResponse& head) {
  if (auto tag = head.header("etag")) {
    const std::string_view value = trim_white(*tag);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return std::string(value);
  }
  if (auto date = head.header("last-modified")) {
    const std::string_view value = trim_white(*date);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// The validator recorded beside a partial archive: the one of the reply its bytes came from.
std::optional<std::string> recorded_validator(const std::filesystem::path& file) {
  auto text = read_regular_file(partial_validator_file(file), /*follow_links=*/false);
  if (!text) return std::nullopt;
  const std::string_view value = trim_white(*text);
  // Only a value a header may carry is sent back.
  if (value.empty() || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return std::nullopt;
  return std::string(value);
}

// Records the reply's validator for the next resume; a reply without one leaves none.
// Errors are ignored: without a record the next attempt resumes as servers without
// validators allow, and the digest still decides.
void record_validator(const std::filesystem::path& file, const std::optional<std::string>& validator) {
  if (!validator) {
    remove_quietly(partial_validator_file(file));
    return;
  }
  (void)write_private_file(partial_validator_file(file), *validator);
}

// What the source record beside the archive says for this job's archive.
std::string source_record(const ArchiveDownload& job) {
  return "sha256 " + job.expected_sha256 + "\nsize " +
         (job.expected_size != 0 ? std::to_string(job.expected_size) : std::string("unknown")) + "\n";
}

// Whether the bytes on disk belong to the job's archive, as their record says.
bool recorded_for(const ArchiveDownload& job) {
  auto text = read_regular_file(partial_source_file(job.file), /*follow_links=*/false);
  return text && *text == source_record(job);
}

// Records, before the first byte of a new file, which archive its bytes will belong to.
// Errors are ignored: bytes without a record are never resumed, so a failed record costs at
// most a download from 0.
void record_source(const ArchiveDownload& job) {
  if (job.expected_sha256.empty()) return;
  (void)write_private_file(partial_source_file(job.file), source_record(job));
}

// A write that failed because the disk (or the user's quota) is full.
bool disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

Result<UniqueFd> open_archive(const std::filesystem::path& file, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
  UniqueFd fd(::open(file.c_str(), flags, 0600));
  if (!fd) return fail(os_error(errno).context(file.string()));
  return fd;
}

// What one archive request ended with.
enum class Attempt { kDone, kRestartFromZero };

// One archive request in flight: the reply's head decides where the body goes (appended at
// `offset`, or a new file), the body is written chunk by chunk with progress reports, and
// the end tells what the request came to.
class Transfer {
 public:
  Transfer(const ArchiveDownload& job, std::uint64_t offset, std::optional<std::string> validator,
           const ProgressCallback& progress)
      : job_(job), offset_(offset), validator_(std::move(validator)), progress_(progress) {}

  // Whether to read the body; a refused reply leaves its reason for `finish`.
  bool on_head(const HttpResponse& head) {
    if (head.status == 416) {
      remove_file_ = true;
      failure_ = Error(std::string(kRangeNotSatisfiableError));
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      failure_ = Error("download → " + status_display(head.status));
      return false;
    }
    const bool append = head.status == 206 && offset_ != 0;
    const std::optional<std::string> served = validator_of(head);
    if (append && content_range_start(head) != offset_) {
      // Only a range that starts where the file ends may be appended.
      restart_ = true;
      return false;
    }
    if (append && validator_ && served && *served != *validator_) {
      // The server now serves another file (it answered the range regardless of If-Range):
      // the bytes on disk are of the old one.
      restart_ = true;
      return false;
    }
    // A new file drops the old file's records before its first byte, and records its own.
    if (!append) {
      remove_quietly(partial_validator_file(job_.file));
      remove_quietly(partial_source_file(job_.file));
      record_source(job_);
    }
    auto fd = open_archive(job_.file, append);
    if (!fd) {
      failure_ = std::move(fd.error()).context(append ? "open archive for append" : "create archive file");
      return false;
    }
    fd_ = std::move(*fd);
    if (!append || !validator_) record_validator(job_.file, served);
    const std::uint64_t start = append ? offset_ : 0;
    downloaded_ = start;
    auto length_header = head.header("content-length");
    const std::optional<std::uint64_t> length = length_header ? parse_u64(*length_header) : std::nullopt;
    auto encoding = head.header("transfer-encoding");
    framed_ = length || (encoding && ascii_lower(*encoding).find("chunked") != std::string::npos);
    if (job_.expected_size != 0) {
      total_ = job_.expected_size;
    } else if (length) {
      total_ = *length + start;
    }
    body_started_ = true;
    return true;
  }

  // Writes one piece of the body; false stops the transfer with the reason kept.
  bool on_chunk(std::string_view chunk) {
    if (job_.expected_size != 0 && chunk.size() > job_.expected_size - downloaded_) {
      remove_file_ = true;
      failure_ = Error("download exceeds the expected size of " + std::to_string(job_.expected_size) + " bytes");
      return false;
    }
    if (const int err = write_all(fd_.get(), chunk)) {
      // A full disk gets its space back: the partial archive goes rather than wait for a resume.
      remove_file_ = disk_full(err);
      failure_ = os_error(err).context(job_.file.string()).context("write chunk");
      return false;
    }
    downloaded_ += chunk.size();
    // A report each time the body passes another 64 chunks' worth of bytes.
    constexpr std::uint64_t kReportBytes = kProgressEveryChunks * kProgressChunkBytes;
    const std::uint64_t before = received_;
    received_ += chunk.size();
    if (before / kReportBytes != received_ / kReportBytes)
      invoke_progress_callback(progress_, kPhaseDownloading, downloaded_, total_);
    return true;
  }

  // The request's outcome, given what the client returned.
  Result<Attempt> finish(Result<HttpResponse> head) {
    fd_.reset();
    if (restart_) return Attempt::kRestartFromZero;
    if (failure_) {
      if (remove_file_) remove_partial_archive(job_.file);
      return fail(std::move(*failure_));
    }
    if (!head) return fail(std::move(head.error()).context(body_started_ ? "download chunk" : "download GET"));
    if (!body_started_) return fail("download GET: transfer stopped before the reply");
    if (job_.expected_size != 0 && downloaded_ < job_.expected_size && !framed_) {
      // A close-delimited reply that ended early may have been cut short: keep it for
      // resume. A reply that delivered its whole announced length is complete, and the
      // digest decides (the manifest's size may simply be wrong).
      return fail("download chunk: body ended after " + std::to_string(downloaded_) + " of " +
                  std::to_string(job_.expected_size) + " bytes");
    }
    invoke_progress_callback(progress_, kPhaseDownloading, downloaded_, total_, "下载完成");
    return Attempt::kDone;
  }

 private:
  const ArchiveDownload& job_;
  const std::uint64_t offset_;
  const std::optional<std::string> validator_;  // recorded for the bytes on disk, sent as If-Range
  const ProgressCallback& progress_;
  UniqueFd fd_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;  // body bytes of this reply
  bool body_started_ = false;
  bool framed_ = false;  // the reply marks its own end (Content-Length or chunked)
  bool restart_ = false;
  bool remove_file_ = false;
  std::optional<Error> failure_;  // our own reason for stopping the transfer
};

// One GET of the archive, from `offset` on when it is not 0.
Result<Attempt> request_once(const ArchiveDownload& job, std::uint64_t offset, const ProgressCallback& progress,
                             const CancelToken& cancel) {
  auto client = build_download_client();
  if (!client) return fail(std::move(client.error()).context("build local http client"));
  HttpRequest request;
  request.url = job.url;
  std::optional<std::string> validator;
  if (offset != 0) {
    request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    // The range only of the file the bytes on disk came from; any other comes whole.
    validator = recorded_validator(job.file);
    if (validator) request.headers.emplace_back("If-Range", *validator);
  }
  request.cancel = &cancel;
  Transfer transfer(job, offset, std::move(validator), progress);
  auto head = client->get_streamed(
      request, [&](const HttpResponse& reply) { return transfer.on_head(reply); },
      [&](std::string_view chunk) { return transfer.on_chunk(chunk); });
  return transfer.finish(std::move(head));
}

}  // namespace

Status download_archive(const ArchiveDownload& job, const ProgressCallback& progress,
                        const CancelToken& cancel) {
  std::uint64_t offset = current_length(job.file);
  if (offset != 0 && !job.expected_sha256.empty() && !recorded_for(job)) {
    // Bytes of another archive (republished under the same name) or of an unknown one: never
    // joined to this archive's tail, never taken as this archive whole.
    remove_partial_archive(job.file);
    offset = 0;
  }
  if (job.expected_size != 0 && offset >= job.expected_size) {
    invoke_progress_callback(progress, kPhaseDownloading, offset, job.expected_size,
                             "命中本地缓存，跳过下载");
    return {};
  }
  invoke_progress_callback(progress, kPhaseDownloading, offset, job.expected_size,
                           offset == 0 ? "开始下载 openclaw runtime" : "续传 openclaw runtime");
  VELMOR_TRY(Attempt attempt, request_once(job, offset, progress, cancel));
  if (attempt == Attempt::kRestartFromZero) {
    // The server answered a different range than asked: fetch the whole archive again.
    VELMOR_TRY_STATUS(request_once(job, 0, progress, cancel));
  }
  return {};
}

std::filesystem::path partial_validator_file(const std::filesystem::path& file) {
  std::filesystem::path record = file;
  record += kValidatorSuffix;
  return record;
}

std::filesystem::path partial_source_file(const std::filesystem::path& file) {
  std::filesystem::path record = file;
  record += kSourceSuffix;
  return record;
}

void remove_partial_archive(const std::filesystem::path& file) {
  remove_quietly(file);
  remove_quietly(partial_validator_file(file));
  remove_quietly(partial_source_file(file));
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error(errno).context(path.string()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return fail("sha256: cannot initialise digest");
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno).context(path.string()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace velmor
