// Safe unpacking: the dispatch on the archive type. The ZIP policy is in zip_unpack, the
// tar.gz pass in tar_unpack, names and keys in zip_names, the destination and its staging
// folder in unpack_destination, the writer in tree_writer.
#include "velmor/archive/unpack.h"

#include "archive/tar_unpack.h"
#include "velmor/archive/zip_reader.h"
#include "archive/zip_concat.h"
#include "archive/zip_unpack.h"

namespace velmor {

Status extract_zip_safely(const std::filesystem::path& archive, const std::filesystem::path& destination) {
  VELMOR_TRY(ZipReader reader, ZipReader::open_file(archive));
  return unpack_zip(reader, destination);
}

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      std::string_view archive_type) {
  if (archive_type == "tar.gz" || archive_type == "tgz") return extract_tar_gz(archive, destination);
  if (archive_type == "zip") return extract_zip_safely(archive, destination);
  return fail(zip_text::concat("unsupported archive type: ", archive_type));
}

}  // namespace velmor
