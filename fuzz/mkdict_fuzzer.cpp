// Fuzz targets: the sources of lexora-mkdict. One file, built once per
// source format (MKDICT_FORMAT: 0 tab-separated, 1 dictd, 2 StarDict).
//
// Input, by format:
//   tab-separated  the whole input is the source file;
//   dictd          u32 length of NAME.index, NAME.index, then NAME.dict
//                  (written as NAME.dict.dz when it starts like gzip data);
//   StarDict       u32 lengths of .ifo, .idx and .dict, the three files,
//                  then .syn (written only when not empty); .idx and .dict
//                  get ".gz" / ".dz" when they start like gzip data.
//
// Beyond "no crash": a build that succeeds must pass --check and open in the
// reader; a build that fails must leave no file under the output name, and
// no build leaves a temporary file, a lock or a backup link behind.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/dictionary.h"
#include "fuzz/fuzz_support.h"
#include "tools/mkdict/checker.h"
#include "tools/mkdict/compiler.h"

#ifndef MKDICT_FORMAT
#error "MKDICT_FORMAT must be 0, 1 or 2"
#endif

namespace {

using lexora::fuzz::ByteReader;
using lexora::fuzz::check;
using lexora::fuzz::writeFileBytes;

[[maybe_unused]] bool looksGzipped(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void removeAll(const std::string& base) {
  for (const char* ext : {".txt", ".index", ".dict", ".dict.dz", ".ifo", ".idx", ".idx.gz", ".syn", ".bdx",
                          ".wrd", ".dat", ".chr", ".sug", ".ref", ".prt"})
    std::remove((base + ext).c_str());
}

// The names in `dir` that begin with "out." and are not a set's files: the
// writer's temporary files, lock and backup links, had one been left.
std::string strayOutputFile(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string stray;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("out.", 0) == 0 && name != "out.bdx" && name != "out.wrd" && name != "out.dat" &&
        name != "out.sug" && name != "out.ref" && name != "out.prt") {
      stray = name;
      break;
    }
  }
  closedir(d);
  return stray;
}

// Writes the source files; returns the path to hand to the compiler.
std::string writeSource(ByteReader& in, const std::string& base) {
#if MKDICT_FORMAT == 0
  writeFileBytes(base + ".txt", in.rest());
  return base + ".txt";
#elif MKDICT_FORMAT == 1
  std::string_view index = in.take(in.u32());
  std::string_view dict = in.rest();
  writeFileBytes(base + ".index", index);
  writeFileBytes(base + (looksGzipped(dict) ? ".dict.dz" : ".dict"), dict);
  return base + ".index";
#else
  std::size_t lengths[3];
  for (std::size_t& n : lengths) n = in.u32();
  std::string_view ifo = in.take(lengths[0]);
  std::string_view idx = in.take(lengths[1]);
  std::string_view dict = in.take(lengths[2]);
  std::string_view syn = in.rest();
  writeFileBytes(base + ".ifo", ifo);
  writeFileBytes(base + (looksGzipped(idx) ? ".idx.gz" : ".idx"), idx);
  writeFileBytes(base + (looksGzipped(dict) ? ".dict.dz" : ".dict"), dict);
  if (!syn.empty()) writeFileBytes(base + ".syn", syn);
  return base + ".ifo";
#endif
}

constexpr lexora::mkdict::SourceFormat kFormat =
    MKDICT_FORMAT == 0   ? lexora::mkdict::SourceFormat::kTabSeparated
    : MKDICT_FORMAT == 1 ? lexora::mkdict::SourceFormat::kDictd
                         : lexora::mkdict::SourceFormat::kStarDict;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::string& dir = lexora::fuzz::scratchDirectory();
  const std::string source = dir + "src";
  const std::string out = dir + "out";
  removeAll(source);
  removeAll(out);
  const std::string path = writeSource(in, source);

  lexora::mkdict::CompileOptions options;
  options.from = kFormat;
  options.codePage = "869";  // Greek: both halves of the table in use
  lexora::mkdict::CompileResult result = lexora::mkdict::compileDictionary(path, out, options);
  if (std::getenv("LEXORA_FUZZ_VERBOSE"))  // for looking at what a seed does
    std::fprintf(stderr, "%s: %llu headwords\n", result.ok ? "built" : result.error.c_str(),
                 static_cast<unsigned long long>(result.report.headwords));
  if (std::string stray = strayOutputFile(dir); !stray.empty()) {
    std::fprintf(stderr, "%s\n", stray.c_str());
    lexora::fuzz::fail("a build left a temporary file, a lock or a backup behind");
  }
  if (!result.ok) {
    check(!result.error.empty(), "failure without a message");
    for (const char* ext : {".bdx", ".wrd", ".dat"})
      check(!exists(out + ext), "a failed build left a file behind");
    return 0;
  }
  lexora::mkdict::CheckResult checked = lexora::mkdict::checkFileSet(out);
  if (!checked.valid()) {
    std::fprintf(stderr, "%s\n", checked.violations.front().c_str());
    lexora::fuzz::fail("the compiler wrote a set that --check refuses");
  }
  lexora::Dictionary d("out", dir.c_str());
  check(d.status() == 0, "the compiler wrote a set the reader refuses");
  return 0;
}
