// Fuzz target: `lexora-mkdict --check` on any file set (input as for the
// fileset target: a FileSetImage, anything after it ignored).
//
// Beyond "no crash": a set the checker passes is one the reader must read
// without a single failure, every page, headword and article of it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/dictionary.h"
#include "fuzz/fuzz_support.h"
#include "tools/mkdict/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lexora::fuzz::check;
  lexora::fuzz::ByteReader in(data, size);
  lexora::fuzz::FileSetImage image = lexora::fuzz::FileSetImage::decode(in);
  const std::string& dir = lexora::fuzz::scratchDirectory();
  if (!image.writeTo(dir + "set")) return 0;

  lexora::mkdict::CheckResult result = lexora::mkdict::checkFileSet(dir + "set");
  if (!result.valid()) return 0;

  lexora::Dictionary d("set", dir.c_str());
  check(d.status() == 0, "a checked set is refused by the reader");
  const std::int32_t count = d.header().headwordCount;
  for (std::int32_t first = 0; first <= count; first += lexora::PAGE_SIZE_WORDS) {
    d.loadPage(first);
    const std::int32_t onPage = d.takePage().count;
    for (std::int32_t i = 0; i < onPage; ++i) d.article(i);
  }
  for (std::int32_t i = 0; i < count; ++i) d.wordAt(i);
  check(d.status() == 0, "a read failed on a checked set");
  return 0;
}
