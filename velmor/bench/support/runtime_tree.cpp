/*
 * Generates a made-up node_modules style tree and writes it as a zip or as a gzip-compressed tar.
 * TreeGenerator builds the tree depth-first and hands each folder, file and link as a TreeEntry to
 * a sink while counting them in TreeStats; the two writers pass such sinks. The large "node" file
 * is emitted without data. Each writer fills it from binary_bytes_at, which gives the same bytes
 * for any offset. Every Random starts from a constant seed, so one shape always gives the same
 * entries in the same order.
 */
#include "support/runtime_tree.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/zip_forge.h"

namespace velmor_bench {
namespace {

// xorshift64*: a fixed seed gives the same tree everywhere.
class Random {
 public:
  // A zero state would stay zero under the shifts and xors, so a zero seed becomes 1.
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // chance(30) is true when below(100) gives 0 to 29.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 48> kWords = {
    "core",     "utils",   "types",     "http",       "server",   "client",   "parser",   "stream",
    "buffer",   "crypto",  "schema",    "config",     "logger",   "plugin",   "runtime",  "compiler",
    "semantic", "conventions", "instrumentation", "exporter", "resources", "metrics", "tracing", "context",
    "protobuf", "loader",  "credential", "provider",  "signature", "middleware", "endpoint", "retry",
    "serde",    "smithy",  "property",  "accessors",  "transform", "generator", "iterator", "observable",
    "async",    "hooks",   "sharp",     "linux",      "abort",    "controller", "websocket", "fetch"};
constexpr std::array<std::string_view, 10> kScopes = {
    "@opentelemetry", "@aws-sdk", "@smithy", "@babel", "@types", "@grpc", "@img", "@protobufjs", "@sinclair",
    "@mariozechner"};
constexpr std::array<std::string_view, 9> kFolders = {
    "dist/cjs", "dist/esm", "lib", "build/src", "build/esm/internal", "types", "src/platform/node",
    "dist/commonjs/submodules/account-id-endpoint", "build/src/generated/proto"};
constexpr std::array<std::string_view, 6> kSuffixes = {".js", ".d.ts", ".js.map", ".d.ts.map", ".mjs", ".cjs"};
constexpr std::array<std::string_view, 24> kTokens = {
    "const ", "function ", "return ", "export ", "import ", " from ", "await ", "async ", "this.", "=> ",
    "{\n",    "}\n",       "(",       ")",       ";\n",     "  ",     "value",  "options", "exports.", "require(",
    "'use strict';\n", "undefined", "Object.defineProperty(", "module"};

// About one MiB of script-like text that file contents are cut from.
const std::string& text_pool() {
  // The pool has its own seed, so its text does not depend on how far the generator's random_ has
  // run. Tokens are added until the size reaches 1 << 20, so the pool ends at or just past 1 MiB.
  static const std::string pool = [] {
    Random random(0x5eed);
    std::string out;
    out.reserve(1 << 20);
    while (out.size() < (1u << 20)) {
      out += random.pick(kTokens);
      if (random.chance(30)) out += random.pick(kWords);
    }
    return out;
  }();
  return pool;
}

// File sizes like a node_modules tree: mostly small, some larger, a few big.
std::size_t file_size(Random& random) {
  // 75 of 100 rolls give 150 to 3649 bytes, 22 give 3500 to 19499, and 3 give 20000 to 119999. The
  // largest stays under the pool's size, which emit_text_file's cut relies on.
  const std::size_t roll = random.below(100);
  if (roll < 75) return 150 + random.below(3500);
  if (roll < 97) return 3500 + random.below(16000);
  return 20000 + random.below(100000);
}

class TreeGenerator {
 public:
  TreeGenerator(const TreeShape& shape, const std::function<void(const TreeEntry&)>& sink)
      : shape_(shape), sink_(sink) {}

  // Fixed top-level files come first. Whole packages are then added until the entry count reaches
  // shape.entries, so the count can end above it.
  TreeStats run() {
    emit_file("node", std::string(), 0755);
    emit_file("openclaw.mjs", "#!/usr/bin/env node\nimport './dist/entry.js';\n", 0755);
    emit_file("package.json", "{\n  \"name\": \"openclaw\",\n  \"type\": \"module\"\n}\n");
    emit_text_file("LICENSE");
    emit_folder("dist/");
    for (int i = 0; i < 40; ++i) emit_text_file("dist/" + name(2) + "-" + std::to_string(i) + ".js");
    emit_folder("node_modules/");
    emit_folder("node_modules/.bin/");
    while (stats_.entries < shape_.entries) add_package("node_modules/", 0);
    return stats_;
  }

 private:
  std::string name(int words) {
    std::string out(random_.pick(kWords));
    for (int i = 1; i < words; ++i) {
      out += '-';
      out += random_.pick(kWords);
    }
    return out;
  }

  // Inserts the path and reports whether it was already there, so even a false result reserves the
  // path.
  bool taken(const std::string& path) { return !used_.insert(path).second; }

  void emit(TreeEntry entry) {
    ++stats_.entries;
    stats_.longest_path = std::max(stats_.longest_path, entry.path.size());
    stats_.path_bytes += entry.path.size();
    if (entry.kind == TreeEntry::Kind::File) {
      ++stats_.files;
      // The "node" entry carries no data, so it is counted at shape.binary_bytes, the size the
      // writers give it.
      stats_.file_bytes += entry.path == "node" ? shape_.binary_bytes : entry.data.size();
    } else if (entry.kind == TreeEntry::Kind::Folder) {
      ++stats_.folders;
    } else {
      ++stats_.links;
    }
    sink_(entry);
  }
  void emit_folder(const std::string& path) {
    // The path is stored without its trailing "/", so folder and file lookups share one key form.
    used_.insert(path.substr(0, path.size() - 1));
    emit({TreeEntry::Kind::Folder, path, {}, 0755});
  }
  void emit_file(const std::string& path, std::string data, std::uint32_t permissions = 0644) {
    used_.insert(path);
    emit({TreeEntry::Kind::File, path, std::move(data), permissions});
  }
  void emit_text_file(const std::string& path) {
    const std::string& pool = text_pool();
    const std::size_t size = file_size(random_);
    std::string data = "// " + path + "\n";
    // The start is drawn below pool.size() - size, so the cut never runs off the end of the pool.
    data += pool.substr(random_.below(pool.size() - size), size);
    emit_file(path, std::move(data));
  }
  void emit_link(const std::string& path, const std::string& target) {
    used_.insert(path);
    emit({TreeEntry::Kind::Link, path, target, 0777});
  }

  // Folders on the way from `base` down to `base + relative`, each emitted once.
  void emit_folders(const std::string& base, std::string_view relative) {
    // For "build/esm/internal" under root R, this visits R + "build", then R + "build/esm", then R
    // + "build/esm/internal", and skips any folder already in used_.
    std::size_t at = 0;
    while ((at = relative.find('/', at)) != std::string_view::npos) {
      const std::string folder = base + std::string(relative.substr(0, at));
      if (!used_.contains(folder)) emit_folder(folder + "/");
      ++at;
    }
    const std::string folder = base + std::string(relative);
    if (!used_.contains(folder)) emit_folder(folder + "/");
  }

  // A package in the node_modules folder `modules` (ending in "/"), nested `depth` deep.
  void add_package(const std::string& modules, int depth) {
    std::string package;
    // Names are drawn until one is free in this folder, and taken() reserves it. 40 in 100 names
    // take the form "@scope/name".
    do {
      package = random_.chance(40) ? std::string(random_.pick(kScopes)) + "/" + name(1 + random_.below(3)) : name(1 + random_.below(3));
    } while (taken(modules + package));
    const std::string root = modules + package + "/";
    if (package.front() == '@') {
      const std::string scope = modules + package.substr(0, package.find('/'));
      // A scope folder is shared by its packages and emitted once, before the first of them.
      if (!used_.contains(scope + "/") && !scope_folders_.contains(scope)) {
        scope_folders_.insert(scope);
        emit_folder(scope + "/");
      }
    }
    emit_folder(root);
    emit_text_file(root + "package.json");
    emit_text_file(root + "README.md");
    emit_file(root + "LICENSE", "MIT License\n\nPermission is hereby granted, free of charge, to any person.\n");
    const std::size_t folders = 1 + random_.below(3);
    for (std::size_t f = 0; f < folders; ++f) {
      const std::string_view folder = random_.pick(kFolders);
      // The same kFolders item can be drawn twice; the repeat is skipped.
      if (used_.contains(root + std::string(folder))) continue;
      emit_folders(root, folder);
      const std::size_t files = 2 + random_.below(14);
      for (std::size_t i = 0; i < files; ++i) {
        const std::string stem = root + std::string(folder) + "/" + name(1 + random_.below(3));
        std::string path = stem + std::string(random_.pick(kSuffixes));
        // A clash gets a numbered ".js" name, stem-2.js, stem-3.js and so on, until one is free.
        for (int n = 2; used_.contains(path); ++n) path = stem + "-" + std::to_string(n) + ".js";
        emit_text_file(path);
      }
    }
    if (depth == 0) {
      top_level_.push_back(package);
      if (random_.chance(8)) {
        // A command in node_modules/.bin: a link to the package's script file.
        const std::string command = package.substr(package.find('/') + 1);
        emit_folders(root, "bin");
        emit_file(root + "bin/" + command + ".js", "#!/usr/bin/env node\nrequire('../lib');\n", 0755);
        // The link is made only if no earlier package claimed the command. Its target is relative
        // to node_modules/.bin.
        if (!taken("node_modules/.bin/" + command))
          emit_link("node_modules/.bin/" + command, "../" + package + "/bin/" + command + ".js");
      }
    }
    // Nesting stops at depth 4. Top-level packages nest 35 in 100 times, deeper ones 25.
    if (depth < 4 && random_.chance(depth == 0 ? 35 : 25)) {
      const std::string nested = root + "node_modules/";
      emit_folder(nested);
      const std::size_t count = 1 + random_.below(3);
      for (std::size_t i = 0; i < count && stats_.entries < shape_.entries; ++i) {
        if (depth == 0 && top_level_.size() > 1 && random_.chance(15)) {
          // A dependency shared with the top level: a link to that package's folder.
          const std::string& shared = top_level_[random_.below(top_level_.size() - 1)];
          // Skipped draws still use up one of `count`.
          if (shared.front() == '@' || taken(nested + shared)) continue;
          // From <modules>/<package>/node_modules up to the top node_modules folder.
          std::string up = "../";
          // Adds one "../" per "/" in the package name. From node_modules/foo/node_modules,
          // "../../foo2" reaches node_modules/foo2; "@s/foo" needs a third "../".
          for (char c : package) up += c == '/' ? "../" : "";
          emit_link(nested + shared, up + "../" + shared);
          continue;
        }
        add_package(nested, depth + 1);
      }
    }
  }

  // Both are references, so the shape and sink must outlive the generator; generate_runtime_tree
  // uses it for one call.
  const TreeShape& shape_;
  const std::function<void(const TreeEntry&)>& sink_;
  Random random_{0x0c1a5eed};
  TreeStats stats_;
  std::unordered_set<std::string> used_;           // every path emitted, without a trailing "/"
  std::unordered_set<std::string> scope_folders_;  // "@scope" folders already emitted
  std::vector<std::string> top_level_;             // top-level package names
};

void check(int rc, archive* a, const char* what) {
  // Codes below ARCHIVE_WARN are failures, which end the program with 1; warnings pass.
  if (rc < ARCHIVE_WARN) {
    std::fprintf(stderr, "tar.gz writer: %s: %s\n", what, archive_error_string(a));
    std::exit(1);
  }
}

}  // namespace

TreeStats generate_runtime_tree(const TreeShape& shape, const std::function<void(const TreeEntry&)>& sink) {
  return TreeGenerator(shape, sink).run();
}

void binary_bytes_at(std::uint64_t offset, char* out, std::size_t size) {
  // 64 KiB blocks: even blocks are noise, odd ones a few repeated byte patterns, so the
  // binary compresses to about half, like machine code with its tables.
  constexpr std::uint64_t kBlock = 64 * 1024;
  // Each block is rebuilt from a seed made of its index alone, so any offset gives the same bytes
  // whatever pieces the caller asks for.
  std::vector<char> block(kBlock);
  while (size > 0) {
    const std::uint64_t index = offset / kBlock;
    Random random(index * 0x9E3779B97F4A7C15ull + 7);
    for (std::uint64_t i = 0; i < kBlock; i += 8) {
      // Odd blocks repeat one of four byte values across each 8-byte word.
      const std::uint64_t word = index % 2 == 0 ? random.next() : (random.below(4) * 0x0101010101010101ull);
      for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>(word >> (8 * b));
    }
    const std::uint64_t within = offset % kBlock;
    // Example: offset 100000 with size 50000 copies 31072 bytes of block 1 from 34464, then 18928
    // bytes from the start of block 2.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlock - within));
    std::copy_n(block.data() + within, n, out);
    out += n;
    size -= n;
    offset += n;
  }
}

TreeStats write_runtime_zip(const std::filesystem::path& file, const TreeShape& shape) {
  velmor_test::ZipBuilder builder(file);
  TreeStats stats = generate_runtime_tree(shape, [&](const TreeEntry& entry) {
    velmor_test::ZipMember member;
    member.name = entry.path;
    switch (entry.kind) {
      case TreeEntry::Kind::Folder:
        member = velmor_test::zip_folder(entry.path);
        break;
      case TreeEntry::Kind::Link:
        member = velmor_test::zip_link(entry.path, entry.data);
        break;
      case TreeEntry::Kind::File:
        // 0100000 is the regular-file type bits of a Unix mode, joined with the entry's
        // permissions.
        member = velmor_test::zip_file(entry.path, entry.data, 0100000 | entry.permissions);
        if (entry.path == "node") {
          // Here the whole binary is held in memory as one member.
          member.data.resize(shape.binary_bytes);
          binary_bytes_at(0, member.data.data(), member.data.size());
        }
        member.deflate = true;
        break;
    }
    builder.add(member);
  });
  builder.finish();
  return stats;
}

TreeStats write_runtime_tar_gz(const std::filesystem::path& file, const TreeShape& shape) {
  archive* a = archive_write_new();
  check(archive_write_set_format_pax_restricted(a), a, "tar format");
  check(archive_write_add_filter_gzip(a), a, "gzip filter");
  // No time stamp in the gzip header: the same shape gives the same bytes.
  check(archive_write_set_filter_option(a, "gzip", "timestamp", nullptr), a, "gzip time stamp");
  check(archive_write_open_filename(a, file.c_str()), a, "open");
  std::vector<char> buffer(1 << 20);
  TreeStats stats = generate_runtime_tree(shape, [&](const TreeEntry& entry) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, entry.path.c_str());
    archive_entry_set_perm(e, entry.permissions);
    // Time 0 on every entry makes the bytes depend on the shape alone.
    archive_entry_set_mtime(e, 0, 0);
    std::uint64_t size = 0;
    if (entry.kind == TreeEntry::Kind::Folder) {
      archive_entry_set_filetype(e, AE_IFDIR);
    } else if (entry.kind == TreeEntry::Kind::Link) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, entry.data.c_str());
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      // The header carries the size before the data is written, so "node" declares binary_bytes.
      // Folders and links keep size 0.
      size = entry.path == "node" ? shape.binary_bytes : entry.data.size();
    }
    archive_entry_set_size(e, static_cast<la_int64_t>(size));
    check(archive_write_header(a, e), a, "header");
    archive_entry_free(e);
    if (entry.kind != TreeEntry::Kind::File) return;
    if (entry.path != "node") {
      if (archive_write_data(a, entry.data.data(), entry.data.size()) < 0) check(ARCHIVE_FATAL, a, "data");
      return;
    }
    // The binary is streamed in 1 MiB pieces. Its bytes match the zip's because they depend only
    // on the offset.
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      binary_bytes_at(at, buffer.data(), n);
      if (archive_write_data(a, buffer.data(), n) < 0) check(ARCHIVE_FATAL, a, "data");
    }
  });
  check(archive_write_close(a), a, "close");
  archive_write_free(a);
  return stats;
}

}  // namespace velmor_bench
