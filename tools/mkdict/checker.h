// Validates a dictionary file set against every constraint of its layout
// (engine/format.h): sizes, header strings, the set record, the page-key
// block and its keys, record order, the contiguity of each page's headwords,
// lengths, and where the NULs lie; for UTF-8 sets also the extension block,
// the two parts of each headword and the folded forms; for compressed
// articles the block table (blocks back to back, each decompressing to its
// recorded size) and each article inside one block.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lexora::mkdict {

struct CheckResult {
  std::vector<std::string> violations;  // each "FILE: where: what"
  // Flaws a reader copes with (an article of a UTF-8 set that is not valid
  // UTF-8 shows with U+FFFD); they leave the set valid.
  std::vector<std::string> warnings;
  std::int32_t headwords = 0;
  std::int32_t pages = 0;
  bool interrupted = false;  // stopped early: the result says nothing
  bool valid() const { return violations.empty() && !interrupted; }
};

// Reads the files in pieces: memory stays small whatever their size (the
// page keys and each page's first and last headwords are kept, nothing per
// record). `interrupted` is polled every few thousand records and every few
// megabytes of an article; true ends the check with `interrupted` set.
CheckResult checkFileSet(const std::string& basePath, const std::function<bool()>& interrupted = {});

// Prints the violations (at most `limit`, then how many more) or a line
// saying the set is valid. Returns the exit status: 0 valid, 1 otherwise.
int printCheck(const CheckResult& result, const std::string& basePath, std::ostream& out,
               std::size_t limit = 200);

}  // namespace lexora::mkdict
