// Fuzz target: the article parts of a set (".prt", engine/article_parts.h).
//
// Input: one byte of mode (bit 0: the compressed set, else the plain one),
// then the rest as the ".prt" of a small fixed set whose articles are made of
// parts (seed_sets.h). Every article of the set is read, its text and its
// references looked at, and the set searched in full: whatever ".prt" says,
// nothing crashes, every text is valid UTF-8 and no longer than the whole
// article stream, and the status stays one the program knows.
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/dictionary.h"
#include "engine/full_text.h"
#include "engine/unicode.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_sets.h"

namespace {

using lexora::fuzz::check;

// The two sets, written once per process.
const std::string& setDirectory(bool compressed) {
  static const std::string plain = lexora::fuzz::scratchDirectory() + "plain/";
  static const std::string packed = lexora::fuzz::scratchDirectory() + "packed/";
  std::filesystem::create_directories(compressed ? packed : plain);
  return compressed ? packed : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lexora::fuzz::ByteReader in(data, size);
  const bool compressed = (in.u8() & 1) != 0;
  const std::string& dir = setDirectory(compressed);
  static bool written[2] = {false, false};
  if (!written[compressed]) {
    check(!lexora::fuzz::writePartsSet(dir + "p", compressed).empty(), "cannot write the set");
    written[compressed] = true;
  }
  check(lexora::fuzz::writeFileBytes(dir + "p.prt", in.rest()), "cannot write .prt");

  lexora::Dictionary d("p", dir.c_str());
  check(d.status() == 0, "the set does not open");
  const std::int32_t n = d.header().headwordCount;
  const std::size_t streamBytes = 64 * 1024;  // far more than this set's whole stream
  for (std::int32_t i = 0; i < n; ++i) {
    d.showPage(i / lexora::PAGE_SIZE_WORDS * lexora::PAGE_SIZE_WORDS);
    const std::int32_t k = i % lexora::PAGE_SIZE_WORDS;
    const std::string text = d.articleText(k);
    check(lexora::unicode::isValid(text), "article text not UTF-8");
    check(text.size() <= streamBytes, "an article longer than the stream");
    check(d.status() >= 0 && d.status() <= 2, "unknown status");
    for (const lexora::ArticleReference& r : d.articleReferences(k))
      check(r.start >= 0 && static_cast<std::size_t>(r.start) + r.length <= text.size(), "reference outside");
  }
  const lexora::FullTextResult found = lexora::searchFullText(d, "shared");
  for (std::int32_t index : found.indexes) check(index >= 0 && index < n, "a full-text hit outside the set");
  return 0;
}
