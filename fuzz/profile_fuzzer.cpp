// Fuzz target: the profile ("Lexora.ini") reader and writer of the window
// layer.
//
// The input is a profile file. It is parsed as text (what is read, the
// lines it could not parse included, must be written and read back the same,
// and writing is stable), then (for one
// input in eight) opened as a file through the profile services: every value found is queried, one value
// taken from the input is written, and after reopening that value reads back
// and every value read before is still there.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pm/pmprf.h"
#include "pm/profile_format.h"

namespace {

using lexora::fuzz::check;
namespace profile = pmlayer::profile;

bool sameData(const profile::ProfileData& a, const profile::ProfileData& b) {
  const auto& x = a.sections();
  const auto& y = b.sections();
  if (x.size() != y.size()) return false;
  if (a.leadingLines() != b.leadingLines() || a.orphanLines() != b.orphanLines()) return false;
  for (std::size_t s = 0; s < x.size(); ++s) {
    if (x[s].app != y[s].app || x[s].entries.size() != y[s].entries.size()) return false;
    if (x[s].unparsed != y[s].unparsed) return false;
    for (std::size_t e = 0; e < x[s].entries.size(); ++e)
      if (x[s].entries[e].key != y[s].entries[e].key || x[s].entries[e].value != y[s].entries[e].value)
        return false;
  }
  return true;
}

bool cName(const std::string& s) { return !s.empty() && s.find('\0') == std::string::npos; }

std::string query(HINI hini, const char* app, const char* key, bool& found) {
  ULONG size = 0;
  found = PrfQueryProfileSize(hini, app, key, &size) == TRUE;
  if (!found) return {};
  std::string value(size, '\0');
  ULONG got = size;
  check(PrfQueryProfileData(hini, app, key, value.data(), &got) == TRUE, "size found but not data");
  check(got == size, "data shorter than its size");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The text format: read, write, read back.
  profile::ParseResult first = profile::parseProfile(text);
  const std::string written = profile::formatProfile(first.data);
  profile::ParseResult again = profile::parseProfile(written);
  check(again.complete == first.complete, "a written profile gains or loses bad lines");
  check(sameData(first.data, again.data), "a written profile reads back different");
  check(profile::formatProfile(again.data) == written, "writing is not stable");

  // The file services, for one input in eight: opening a profile costs a
  // 16 MB read buffer each time, which would slow the text part down to a
  // crawl. The choice depends on the input alone, so findings reproduce.
  if (std::hash<std::string_view>{}(text) % 8 != 0) return 0;
  const std::string path = lexora::fuzz::scratchDirectory() + "Lexora.ini";
  if (!lexora::fuzz::writeFileBytes(path, text)) return 0;
  HINI hini = PrfOpenProfile(0, path.c_str());
  check(hini != 0, "an existing profile does not open");
  std::vector<std::pair<std::string, std::string>> names;  // (app, key) reachable by name
  std::vector<std::string> values;
  for (const profile::Section& s : first.data.sections()) {
    for (const profile::Entry& e : s.entries) {
      if (!cName(s.app) || !cName(e.key)) continue;
      bool found = false;
      std::string value = query(hini, s.app.c_str(), e.key.c_str(), found);
      check(found && value == e.value, "a value read from the file is not found");
      names.emplace_back(s.app, e.key);
      values.push_back(value);
    }
  }
  bool found = false;
  query(hini, nullptr, nullptr, found);  // the list of applications
  check(found, "no application list");

  // A new value made of the input, under a name of its own.
  const std::string newValue(text.substr(0, std::min<std::size_t>(size, 64)));
  const bool saved = PrfWriteProfileData(hini, "Fuzz", "Value", const_cast<char*>(newValue.data()),
                                         static_cast<ULONG>(newValue.size())) == TRUE;
  check(saved, "a value cannot be saved");
  check(PrfCloseProfile(hini) == TRUE, "close failed");

  hini = PrfOpenProfile(0, path.c_str());
  check(hini != 0, "the profile does not open again");
  check(query(hini, "Fuzz", "Value", found) == newValue && found, "the saved value does not read back");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].first == "Fuzz" && names[i].second == "Value") continue;
    check(query(hini, names[i].first.c_str(), names[i].second.c_str(), found) == values[i] && found,
          "a value was lost by saving another");
  }
  PrfCloseProfile(hini);
  return 0;
}
