// The dictionaries the seed corpora are made of, written by the project's
// own file-set writer: small well-formed sets that between them reach every
// kind of page (one page, two pages, an empty last page, no headwords), an
// escape table, a character map and a code page's upper half, plus a few
// malformed variants of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace lexora::fuzz {

struct SeedSet {
  std::string name;  // base name, also the seed file's name
  FileSetImage image;
  bool wellFormed = true;
};

// Built afresh on each call (in the scratch directory).
std::vector<SeedSet> seedFileSets();

// Writes every seed set into `directory` (ends in '/') under its name.
void writeSeedFileSets(const std::string& directory);

// A small UTF-8 set whose articles are made of parts stored once (plain or
// compressed), written as `base` + extensions; gives its ".prt" bytes
// (empty when the set could not be written). Always the same set.
std::string writePartsSet(const std::string& base, bool compressed);

}  // namespace lexora::fuzz
