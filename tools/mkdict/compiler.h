// The dictionary compiler: reads a source, applies the headword rules, and
// writes a file set through the engine's file-set writer: a UTF-8 set by
// default, a single-byte one in a code page on request.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/mkdict/source.h"
#include "tools/mkdict/text.h"

namespace lexora::mkdict {

struct CompileOptions {
  SourceFormat from = SourceFormat::kAuto;
  // Empty: a UTF-8 set. Otherwise a single-byte set in this code page (a
  // number or an iconv name), recorded in the set as given.
  std::string codePage;
  std::string alphabet = "auto";    // "auto" or the letters, in UTF-8
  // Single-byte sets only; a UTF-8 set always folds case and accents, and
  // compileDictionary refuses maps and foldCase false for it.
  bool foldCase = true;
  bool foldAccents = true;  // the default map of accented letters onto base letters
  std::vector<std::pair<std::string, std::string>> maps;  // --map FROM TO, UTF-8
  std::string escapesFile;          // empty: no ".chr"
  std::string title;                // empty: the source's own
  // Malformed UTF-8 becomes "?" (single-byte sets) or U+FFFD (UTF-8 sets)
  // instead of an error.
  bool replaceInvalid = false;
  // dictd sources: keep the source's lines as they are instead of joining
  // lines wrapped for width into paragraphs.
  bool keepLines = false;
  bool cfgLine = false;
  // The headwords' language, recorded in the set for matching word forms:
  // empty takes it from the source's name where it says (FreeDict's
  // "eng-ell"), "none" records none.
  std::string language;
  bool suggestionIndex = true;      // write ".sug" (UTF-8 and code-page sets)
  // Articles in compressed blocks: -1 (the default) for UTF-8 sets only,
  // 0 never, 1 always. The block size and zstd level are the writer's
  // (FileSetOptions) unless given.
  int compress = -1;
  std::int32_t blockBytes = 0;  // 0: the writer's default
  int compressionLevel = 0;     // 0: the writer's default
  bool articleDictionary = true;  // compressed sets: a dictionary for the blocks
  int autoSwitch = 1;               // the flags of the printed configuration line
  int autoTarget = 1;
  // What the source's files may hold once read (tests lower them); the
  // interrupt hook is set from the progress callback.
  ReadLimits limits;
};

// What a build did, for the report.
struct CompileReport {
  std::string format;
  bool utf8 = false;
  std::string codePage;  // "UTF-8" for UTF-8 sets
  std::string title;
  std::string language;  // as recorded; empty when none
  std::uint64_t sourceEntries = 0;
  std::uint64_t headwords = 0;  // records written
  std::uint64_t pages = 0;
  std::uint64_t cut = 0;  // headwords cut (29 bytes; UTF-8: 60 characters or 240 bytes)
  std::uint64_t separatorsReplaced = 0; // headwords whose " -- " became " - "
  std::uint64_t merged = 0;             // entries folded into an earlier equal headword
  std::uint64_t emptyHeadwords = 0;     // skipped: nothing left of the headword
  std::uint64_t metadata = 0;           // skipped: dictd metadata entries
  std::uint64_t binaryFields = 0;       // skipped: StarDict non-text fields
  std::uint64_t references = 0;         // cross-references kept as links
  ConversionCounts conversion;
  std::string alphabet;  // in the code page; UTF-8 sets: folded letters in UTF-8
  std::string scripts;   // UTF-8 sets: scripts claimed whole (ISO 15924 codes)
  std::int64_t indexBytes = 0, headwordBytes = 0, articleBytes = 0, referenceBytes = 0;
  std::int64_t storedArticleBytes = 0;  // ".dat" as written (compressed sets: less)
  std::int32_t articleBlocks = 0;       // 0 for a plain ".dat"
  std::int32_t partArticles = 0;        // articles joined from stored parts
  std::int64_t partBytes = 0;           // ".prt"; 0 without
  double seconds = 0;
};

// Progress of a build: a phase name and done/total (total 0 when unknown).
// Returning false aborts the build, which then leaves no files behind.
// While articles are written it may be called from the thread that makes
// them (inside a long article), but never from two threads at once.
using CompileProgress = std::function<bool(const char* phase, std::uint64_t done, std::uint64_t total)>;

struct CompileResult {
  bool ok = false;
  std::string error;
  CompileReport report;
  std::string cfgLine;  // in the set's encoding, without line end
};

CompileResult compileDictionary(const std::string& sourcePath, const std::string& basePath,
                                const CompileOptions& options, const CompileProgress& progress = {});

// The configuration line naming the set at `basePath` with `title` (cut to
// the reader's 51 bytes on a character boundary; commas and line ends
// replaced). False, with a message in `error`, when the reader could not use
// the line: a directory part over 399 bytes, a base name over 99, a path
// holding a comma, a line feed or a carriage return, a directory beginning
// with "#" (a comment), or a line over 498 bytes.
bool configurationLine(const std::string& basePath, std::string title, bool utf8, int autoSwitch,
                       int autoTarget, std::string& line, std::string& error);

// The language a source's file name says, as a two-letter code where one
// exists: FreeDict's "[freedict-]eng-ell" gives "en" (the headwords'
// language is the first); "" when the name says none.
std::string languageFromSourceName(const std::string& path);
// Whether `language` may be recorded: 1 to 11 ASCII letters, digits, "_" or
// "-", beginning with a letter.
bool validLanguage(const std::string& language);

// Writes the report in a few lines of plain text.
void printReport(const CompileReport& report, const std::string& basePath, std::ostream& out);

}  // namespace lexora::mkdict
