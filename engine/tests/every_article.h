// Reading a whole set back, for the tests of how articles are stored.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/format.h"

namespace lexora::test {

// Every article of the set in index order, page by page.
inline std::vector<std::string> everyArticle(Dictionary& d) {
  std::vector<std::string> articles;
  const std::int32_t n = d.header().headwordCount;
  for (std::int32_t first = 0; first < n; first += PAGE_SIZE_WORDS) {
    d.showPage(first);
    for (std::int32_t i = 0; i < std::min(PAGE_SIZE_WORDS, n - first); ++i) articles.push_back(d.article(i));
  }
  return articles;
}

}  // namespace lexora::test
