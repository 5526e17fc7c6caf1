// The floor of a lookup tool's start-up: for each base path given, open the
// set's three files and read its header and its first page (the records and
// their headwords), nothing more. bench/lookup-vs-sdcv times lexora-lookup
// looking one word up against this.
//
//   startup_floor BASE...      (exit status 1 when a set cannot be read)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format.h"

int main(int argc, char** argv) {
  int failed = 0;
  for (int a = 1; a < argc; ++a) {
    const std::string base = argv[a];
    const int bdx = ::open((base + ".bdx").c_str(), O_RDONLY | O_CLOEXEC);
    const int wrd = ::open((base + ".wrd").c_str(), O_RDONLY | O_CLOEXEC);
    const int dat = ::open((base + ".dat").c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char header[lexora::HEADER_SIZE];
    if (bdx < 0 || wrd < 0 || dat < 0 || ::pread(bdx, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
      failed = 1;
      continue;
    }
    const lexora::DictionaryHeader h = lexora::decodeHeader(header);
    const int n = std::clamp(h.headwordCount, 0, lexora::PAGE_SIZE_WORDS);
    std::vector<unsigned char> records(static_cast<std::size_t>(n) * lexora::INDEX_RECORD_SIZE);
    if (n > 0 && ::pread(bdx, records.data(), records.size(), h.indexOffset) == static_cast<ssize_t>(records.size())) {
      const std::int32_t from = lexora::decodeInt32(records.data());
      const unsigned char* last = records.data() + (n - 1) * lexora::INDEX_RECORD_SIZE;
      const std::int64_t span = static_cast<std::int64_t>(lexora::decodeInt32(last)) + lexora::decodeInt32(last + 4) - from;
      std::vector<char> words(static_cast<std::size_t>(std::clamp<std::int64_t>(span, 0, 1 << 20)));
      if (::pread(wrd, words.data(), words.size(), from) != static_cast<ssize_t>(words.size())) failed = 1;
    }
    ::close(bdx);
    ::close(wrd);
    ::close(dat);
  }
  return failed;
}
