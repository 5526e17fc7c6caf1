// Writes the seed corpora of the fuzz targets, made with the project's own
// file-set writer:   make_seeds OUTPUT_DIRECTORY
// gives OUTPUT_DIRECTORY/fileset/*, configuration/* and clipboard/*.
// The corpora in the repository were made with it; run it again after the
// seed sets change.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/seed_sets.h"

namespace {

using lexora::fuzz::writeFileBytes;

void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  if (!writeFileBytes((dir / name).string(), bytes)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

// A configuration seed: its script length byte, the text, the script.
std::string configuration(const std::string& text, const std::string& script = {}) {
  return std::string(1, static_cast<char>(script.size())) + text + script;
}

// A fileset script: lookup, load page, article, wordAt, decode.
std::string word(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];

  for (const lexora::fuzz::SeedSet& set : lexora::fuzz::seedFileSets()) {
    std::string bytes = set.image.encode();
    // Op codes as fileset_fuzzer.cpp numbers them.
    if (set.name == "small") bytes += std::string("\0", 1) + word("cat") + "\x03\x01\x00" + "\x06" + word("a\\b");
    if (set.name == "escapes")
      bytes += std::string("\x07\\", 2) + "\x06" + word("caf\\e'") + "\x08\x02" + word("\xe9" "e'") + word("y");
    if (set.name == "pages") bytes += std::string("\x01\x2c\x01", 3) + "\x04\x35\x01" + "\x05\x10\x00";
    put(out / "fileset", set.name, bytes);
  }

  const std::filesystem::path cfg = out / "configuration";
  put(cfg, "one", configuration("./,small,Small\n"));
  put(cfg, "all",
      configuration("./,small,Small,1,1\r\n./,upper,Upper,1,1\n./,pages,Pages,0,1\n"
                    "./,escapes,Escapes,1,0\n./,full,Full\n./,empty,Empty,1,1\n",
                    // lookup "w0005" at 1, select 3, swap 1 and 4, remove 2, flags.
                    std::string("\x01\x00\x05w0005\x03\x02\x01\x03\x04\x02\x04\x02\x05\x01\x01\x01", 17)));
  put(cfg, "comments",
      configuration("# comment\n,,,./,,small,,Title,,-5,+7,extra\n#./,pages\n./,missing,Gone\n./\n"));
  put(cfg, "malformed", configuration("./,cut,Cut,1,1\n./,badrecord,Bad,1,1\n./,small,S,99999999999,-x\n"));
  put(cfg, "long", configuration(std::string(600, 'x') + "\n./," + std::string(120, 's') + "," +
                                 std::string(80, 't') + "\n./,small," + std::string(70, 'T') + ",1,1"));

  const std::filesystem::path clip = out / "clipboard";
  put(clip, "word", "apple");
  put(clip, "delimited", "  ((\"cat\")), dog");
  put(clip, "upper", "\xa0\xa1 \x82\xa3");
  put(clip, "escape", "caf\\e' au lait");
  put(clip, "long", std::string(40, 'w') + " tail");
  put(clip, "noword", " ,.[]{}\"=+/\\!@#$%^&*()|\r\n");
  put(clip, "tabs", "\tw0001;:?-'");
  return 0;
}
