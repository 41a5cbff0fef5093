// Resumable, streamed download of a runtime archive, and a streamed SHA-256 of a file.
//
// The archive file is the resume state: its length is the offset asked for with
// `Range: bytes=N-` on the next attempt. The body goes to disk chunk by chunk as the
// HTTP client delivers it; nothing holds the whole archive in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmor/base/cancel.h"
#include "velmor/base/progress.h"
#include "velmor/base/result.h"

namespace velmor {

// Download progress is reported after every this many chunks (and once at the end).
inline constexpr std::uint64_t kProgressEveryChunks = 64;
// The chunk those reports count, in bytes: what the HTTP client handed over at a time with
// libcurl's default buffer. The download client now reads up to kDownloadReceiveBuffer at
// once, so counting its pieces would thin the reports out; counting these 16 KiB chunks
// keeps a report about every MiB of body, whatever the pieces' sizes.
inline constexpr std::uint64_t kProgressChunkBytes = 16 * 1024;

// The failure after a 416 reply; the archive file has been removed.
inline constexpr std::string_view kRangeNotSatisfiableError =
    "续传偏移越界，已清理本地缓存，请重试下载";

struct ArchiveDownload {
  std::string url;              // fetched exactly as given, without Authorization
  std::filesystem::path file;   // archive file; kept between attempts
  std::uint64_t expected_size = 0;  // the manifest's sizeBytes; 0 when unknown
  // The manifest's digest of the archive. When given, the bytes on disk are resumed (or, when
  // complete, taken) only for the archive of this digest and size, as their record says.
  std::string expected_sha256;
};

// Beside a partial or kept archive, "<file>.source" records which archive its bytes belong
// to: the manifest's digest and size ("sha256 <digest>\nsize <bytes or unknown>\n"). Bytes
// recorded for another digest or size, or without a record, are dropped and the archive
// fetched from 0: joined to another archive's tail they would only fail the digest.
inline constexpr std::string_view kSourceSuffix = ".source";
std::filesystem::path partial_source_file(const std::filesystem::path& file);

// Beside a partial archive, "<file>.validator" holds what identified the file its bytes
// came from (the reply's strong ETag, else its Last-Modified), so a resume continues only
// that file.
inline constexpr std::string_view kValidatorSuffix = ".validator";
std::filesystem::path partial_validator_file(const std::filesystem::path& file);

// Removes a partial archive with its validator and source records (errors ignored).
void remove_partial_archive(const std::filesystem::path& file);

// Brings `job.file` up to the whole archive:
// - with `expected_sha256` given, a file whose source record names another digest or size
//   (or that has none) is removed first, and the archive comes from 0; a new file's record is
//   written before its first byte;
// - a file already at least `expected_size` long sends no request;
// - otherwise GET with `Range: bytes=<file length>-` when the file is not empty, with
//   `If-Range: <validator>` when one is recorded, so a server whose file changed sends
//   the new one whole; 206 starting at that offset appends, any other 2xx rewrites the
//   file from 0 (and records its validator), a 206 starting elsewhere or naming another
//   validator than the recorded one is dropped and the archive fetched again from 0,
//   416 removes the file, other statuses fail;
// - a body running past a known `expected_size` fails and removes the file;
// - a write that fails on a full disk (or quota) removes the file;
// - a close-delimited body ending before a known `expected_size` fails and keeps the
//   file for resume (a body of announced length that arrived whole is complete);
// - a transport failure or cancellation keeps the bytes written so far.
// Reports "downloading" progress as it goes: after every kProgressEveryChunks x
// kProgressChunkBytes bytes of the reply's body, and once when the body has ended. Each
// piece the client delivers is written to the file with one write, as it arrives.
Status download_archive(const ArchiveDownload& job, const ProgressCallback& progress,
                        const CancelToken& cancel);

// SHA-256 of the whole file as 64 lower-case hex digits, read in a stream.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace velmor
