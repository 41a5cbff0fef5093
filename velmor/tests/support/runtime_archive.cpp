/*
 * Writes test archives through libarchive. open_writer picks ZIP or gzip-compressed pax tar,
 * write_header emits one regular-file or symlink header with fixed metadata, write_archive follows
 * each header with the entry's bytes, and close_writer finishes the file. Any libarchive failure
 * prints its message and aborts the process.
 */
#include "support/runtime_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace velmor_test {
namespace {

void check(int rc, archive* a, const char* what) {
  // Warnings pass; only results below ARCHIVE_WARN, that is ARCHIVE_FAILED and ARCHIVE_FATAL,
  // abort.
  if (rc < ARCHIVE_WARN) {
    std::fprintf(stderr, "archive writer: %s: %s\n", what, archive_error_string(a));
    std::abort();
  }
}

archive* open_writer(const std::filesystem::path& file, const std::string& type, bool store) {
  archive* a = archive_write_new();
  if (type == "zip") {
    check(archive_write_set_format_zip(a), a, "zip format");
    if (store) check(archive_write_set_options(a, "zip:compression=store"), a, "store");
  } else {
    // Any type other than "zip" lands here, so "tgz" and "tar.gz" both give tar.gz.
    check(archive_write_set_format_pax_restricted(a), a, "tar format");
    check(archive_write_add_filter_gzip(a), a, "gzip filter");
    // No build time in the gzip header: the same entries always give the same bytes.
    check(archive_write_set_filter_option(a, "gzip", "timestamp", nullptr), a, "gzip timestamp");
  }
  check(archive_write_open_filename(a, file.c_str()), a, "open");
  return a;
}

void write_header(archive* a, const std::string& name, std::int64_t size, mode_t mode,
                  const std::string& link_target = {}) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  // A link carries its target in the header and has no data, hence size 0.
  if (S_ISLNK(mode)) {
    archive_entry_set_filetype(entry, AE_IFLNK);
    archive_entry_set_symlink(entry, link_target.c_str());
    archive_entry_set_size(entry, 0);
  } else {
    archive_entry_set_size(entry, size);
    archive_entry_set_filetype(entry, AE_IFREG);
  }
  // Only permission bits go in; the type was set above, so a mode of 0120777 contributes 0777.
  archive_entry_set_perm(entry, mode & 07777);
  // A fixed mtime, together with the omitted gzip timestamp, keeps the bytes identical between
  // runs.
  archive_entry_set_mtime(entry, 1700000000, 0);
  check(archive_write_header(a, entry), a, "header");
  archive_entry_free(entry);
}

void close_writer(archive* a) {
  check(archive_write_close(a), a, "close");
  archive_write_free(a);
}

}  // namespace

std::vector<ArchiveEntry> runtime_entries() {
  return {
      {"node", "#!/bin/sh\necho fake-node \"$@\"\n", 0755},
      {"openclaw.mjs", "console.log('gateway');\n", 0644},
  };
}

void write_archive(const std::filesystem::path& file, const std::string& type,
                   const std::vector<ArchiveEntry>& entries, bool store) {
  archive* a = open_writer(file, type, store);
  for (const auto& e : entries) {
    // Link entries hold their target in content, so no data follows their header.
    if (S_ISLNK(e.mode)) {
      write_header(a, e.name, 0, e.mode, e.content);
      continue;
    }
    write_header(a, e.name, static_cast<std::int64_t>(e.content.size()), e.mode);
    // archive_write_data returns a byte count or a negative error; mapping the error to
    // ARCHIVE_FATAL lets check() abort on it.
    if (!e.content.empty())
      check(static_cast<int>(archive_write_data(a, e.content.data(), e.content.size()) < 0 ? ARCHIVE_FATAL
                                                                                          : ARCHIVE_OK),
            a, "data");
  }
  close_writer(a);
}

}  // namespace velmor_test
