// Writes the seed corpora of the fuzz targets, made with the project's own
// file-set writer:
//   make_seeds OUTPUT_DIRECTORY
//     gives OUTPUT_DIRECTORY/<target>/* for every target. The corpora in the
//     repository were made with it; run it again after the seeds change.
//   make_seeds --unpack DIRECTORY INPUT...
//     writes each fileset input (a seed or a crash) as the file set
//     DIRECTORY/<input's file name>.bdx/.wrd/.dat/.chr, for running the
//     program itself on it (scripts/memcheck does).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/seed_sets.h"

namespace {

using lexora::fuzz::writeFileBytes;

// Creates the target's directory as needed. Any failed write ends the whole program with status 1,
// so no run leaves a partial corpus unreported.
void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  if (!writeFileBytes((dir / name).string(), bytes)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
}

// A configuration seed: its script length byte, the text, the script.
std::string configuration(const std::string& text, const std::string& script = {}) {
  // The length is a single byte, so the script is placed after the text and found by counting back
  // from the first byte.
  return std::string(1, static_cast<char>(script.size())) + text + script;
}

// A fileset script: lookup, load page, article, wordAt, decode.
std::string word(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }

// Little-endian 32-bit length, the same encoding `FileSetImage` and `ByteReader::u32` use.
std::string u32(std::size_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
  return out;
}

// Most significant byte first, the network order StarDict uses for its index offsets and sizes.
// For example, `bigEndian(2, 4)` gives 00 00 00 02.
std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

std::string gzip(const std::string& bytes) {
  z_stream z{};
  // A window-bits value of 15 plus 16 asks zlib for a gzip header and trailer instead of a zlib
  // wrapper.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // 16: gzip wrapping
  // The buffer is at least `deflateBound`, so a single `deflate` call with `Z_FINISH` can write
  // the whole stream. `total_out` then trims the buffer to the bytes actually produced.
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Builds the digits most significant first from the standard base64 alphabet, and 0 gives "A". For
// example, 7 gives "H" and 64 gives "BA".
std::string base64Number(std::uint64_t value) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), digits[value % 64]);
    value /= 64;
  } while (value);
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// dictd: u32 index length, NAME.index, NAME.dict (as mkdict_fuzzer.cpp reads it).
std::string dictd(const Entries& entries, bool compress) {
  // Each index line gives the article's offset and length in base64. For the seed entries, "apple"
  // gets offset A and length H (7 bytes), and "00-database-short" gets offset H and length K (10
  // bytes).
  std::string index, dict;
  for (const auto& [headword, article] : entries) {
    index += headword + "\t" + base64Number(dict.size()) + "\t" + base64Number(article.size()) + "\n";
    dict += article;
  }
  // Only the dict part is compressed. The index stays plain and is found through its leading
  // length.
  return u32(index.size()) + index + (compress ? gzip(dict) : dict);
}

// StarDict: u32 lengths of .ifo, .idx, .dict, the three, then .syn.
std::string stardict(const Entries& entries, const std::string& sameTypeSequence,
                     const std::vector<std::pair<std::string, std::uint32_t>>& synonyms, bool compress,
                     bool offsets64 = false) {
  // With `offsets64` each offset takes 8 bytes instead of 4, which `idxoffsetbits=64` in the
  // `.ifo` announces. Sizes stay at 4 bytes either way.
  std::string idx, dict, syn;
  for (const auto& [word, data] : entries) {
    idx += word + std::string(1, '\0') + bigEndian(dict.size(), offsets64 ? 8 : 4) + bigEndian(data.size(), 4);
    dict += data;
  }
  // A synonym's target is the position of an entry in `entries`, so 0 in the "sametype" seed
  // refers to "cat".
  for (const auto& [word, target] : synonyms) syn += word + std::string(1, '\0') + bigEndian(target, 4);
  // `idxfilesize` is taken before compression, so it gives the size of the uncompressed index.
  std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\nbookname=Seed Book\nwordcount=" +
                    std::to_string(entries.size()) + "\nidxfilesize=" + std::to_string(idx.size()) + "\n";
  if (!sameTypeSequence.empty()) ifo += "sametypesequence=" + sameTypeSequence + "\n";
  if (!synonyms.empty()) ifo += "synwordcount=" + std::to_string(synonyms.size()) + "\n";
  if (offsets64) ifo += "idxoffsetbits=64\n";
  if (compress) {
    idx = gzip(idx);
    dict = gzip(dict);
  }
  // Only `.ifo`, `.idx` and `.dict` carry lengths. `.syn` has none and takes whatever bytes
  // follow.
  return u32(ifo.size()) + u32(idx.size()) + u32(dict.size()) + ifo + idx + dict + syn;
}

}  // namespace

// The base name of each set is the input's file name. `decode` takes only the image, so any script
// bytes after it are ignored. On the first failure it returns 1, and the sets already written stay
// in place.
int unpack(const std::filesystem::path& dir, int count, char** inputs) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    const std::string bytes = lexora::fuzz::readFileBytes(inputs[i]);
    lexora::fuzz::ByteReader in(bytes);
    const auto image = lexora::fuzz::FileSetImage::decode(in);
    if (!image.writeTo((dir / std::filesystem::path(inputs[i]).filename()).string())) {
      std::fprintf(stderr, "cannot write the set of %s\n", inputs[i]);
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // With exactly three arguments no input is named, so only the directory is made and the status
  // is 0.
  if (argc >= 3 && std::string(argv[1]) == "--unpack") return unpack(argv[2], argc - 3, argv + 3);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_DIRECTORY | make_seeds --unpack DIRECTORY INPUT...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];

  for (const lexora::fuzz::SeedSet& set : lexora::fuzz::seedFileSets()) {
    // The script bytes appended here are read by the fuzzer after the image: one op-code byte,
    // then its arguments.
    std::string bytes = set.image.encode();
    // Op codes as fileset_fuzzer.cpp numbers them.
    if (set.name == "small") bytes += std::string("\0", 1) + word("cat") + "\x03\x01\x00" + "\x06" + word("a\\b");
    if (set.name == "escapes")
      bytes += std::string("\x07\\", 2) + "\x06" + word("caf\\e'") + "\x08\x02" + word("\xe9" "e'") + word("y");
    // Op 11 sends two words through the UTF-8 lookup. The second is spelled with a combining
    // accent rather than a precomposed letter.
    if (set.name == "utf8") bytes += "\x0b" + word("ΣΤΡΑΣΣΕ") + "\x0b" + word("e\xcc\x81" "cole") + "\x06" + word("\\ass");
    // Loads page 0x012C = 300 (op 1), takes word 0x0135 = 309 (op 4), and selects 16 (op 5).
    if (set.name == "pages") bytes += std::string("\x01\x2c\x01", 3) + "\x04\x35\x01" + "\x05\x10\x00";
    put(out / "fileset", set.name, bytes);
  }

  // parts: the mode byte, then the fixed set's own ".prt".
  for (const bool compressed : {false, true}) {
    // The parts set is written in the scratch directory, and an empty result means it could not be
    // written. Its `.prt` bytes follow a mode byte of 1 for compressed or 0 for plain.
    const std::string prt = lexora::fuzz::writePartsSet(lexora::fuzz::scratchDirectory() + "parts", compressed);
    if (prt.empty()) {
      std::fprintf(stderr, "cannot write the parts set\n");
      return 1;
    }
    put(out / "parts", compressed ? "compressed" : "plain", std::string(1, compressed ? '\1' : '\0') + prt);
  }

  const std::filesystem::path cfg = out / "configuration";
  // No script, so the first byte is 0 and the whole rest is configuration text.
  put(cfg, "one", configuration("./,small,Small\n"));
  put(cfg, "encodings",
      configuration("./,utf8,Français,1,1\n./,cp869,Ελληνικά,1,1\n./,utf8pages,Λέξεις,1,1\n./,small,Small,1,1\n",
                    std::string("\x01\x06", 2) + word("γάτα") + std::string("\x01\x06", 2) + word("école")));
  put(cfg, "all",
      configuration("./,small,Small,1,1\r\n./,upper,Upper,1,1\n./,pages,Pages,0,1\n"
                    "./,escapes,Escapes,1,0\n./,full,Full\n./,empty,Empty,1,1\n",
                    // lookup "w0005" at 1, select 3, swap 1 and 4, remove 2, flags.
                    std::string("\x01\x00\x05w0005\x03\x02\x01\x03\x04\x02\x04\x02\x05\x01\x01\x01", 17)));
  put(cfg, "comments",
      configuration("# comment\n,,,./,,small,,Title,,-5,+7,extra\n#./,pages\n./,missing,Gone\n./\n"));
  put(cfg, "malformed", configuration("./,cut,Cut,1,1\n./,badrecord,Bad,1,1\n./,small,S,99999999999,-x\n"));
  // The last record has no closing newline, so it ends at the end of the input.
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

  // lexora-mkdict sources, in UTF-8.
  const std::filesystem::path tsv = out / "mkdict_tsv";
  // The lines use escaped newline and tab sequences, a two-byte UTF-8 headword, and one CRLF line
  // ending.
  put(tsv, "plain", "apple\ta fruit\nBee\tan insect\\nsecond line\n\xce\xb1\xce\xb2\tGreek \\t tab\r\n");
  put(tsv, "rules", std::string(40, 'x') + "\tlong headword\nrock -- roll\tseparator\napple\tagain\n"
                    "\tno headword\n!!!\tno letters\n");
  // The second line has no tab, and the third begins with bytes that are not valid UTF-8, between
  // two good lines.
  put(tsv, "bad", "ok\tfine\nno tab here\n\xff\xfe\tbad utf-8\n");
  const Entries entries = {{"apple", "a fruit"}, {"00-database-short", "Seed title"}, {"bee", "an insect"},
                           {"\xce\xb1\xce\xbb\xcf\x86\xce\xb1", "alpha"}};
  const std::filesystem::path dd = out / "mkdict_dictd";
  put(dd, "plain", dictd(entries, false));
  put(dd, "compressed", dictd(entries, true));
  const std::filesystem::path sd = out / "mkdict_stardict";
  // With no `sametypesequence`, each field starts with its own type byte. Text fields end in a
  // NUL, and the upper-case "W" field carries a 4-byte big-endian size (2) before its two bytes.
  const Entries typed = {{"apple", "m" "a fruit" + std::string(1, '\0') + "h<b>red</b>&amp;round<br>x"},
                         {"bee", "x<k>bee</k> <dtrn>insect</dtrn>" + std::string(1, '\0') + "W" + bigEndian(2, 4) + "ab"}};
  put(sd, "typed", stardict(typed, "", {}, false));
  put(sd, "sametype", stardict({{"cat", "a <i>pet</i>"}, {"dog", "barks&lt;"}}, "g", {{"kitty", 0}}, false));
  put(sd, "two_fields", stardict({{"emu", std::string("bird") + '\0' + "[i:mu:]"}}, "mt", {}, false));
  put(sd, "compressed", stardict({{"fox", "quick"}, {"gnu", "not unix"}}, "m", {{"wildebeest", 1}}, true));
  put(sd, "offsets64", stardict({{"hen", "lays"}, {"ibis", "wades"}}, "m", {}, false, true));

  // Profiles as the window layer writes them: the settings and the saved
  // fonts and colours; a hand-edited one and one cut off mid-line.
  const std::filesystem::path prf = out / "profile";
  const std::string settings =
      "# Lexora profile\n\n[\"Lexora\"]\n\"Dictionary\" = \"\\x02\\x00\\x00\\x00\"\n"
      "\"Clip\" = \"\\x01\\x00\\x00\\x00\"\n\"Minimize\" = \"\\x00\\x00\\x00\\x00\"\n"
      "\"Size\" = \"\\x00\\x00\\x00\\x00\\x10\\x00\\x00\\x00\\x20\\x00\\x00\\x00 \\x01\\x00\\x00"
      "\\x80\\x02\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\"\n"
      "\n[\"PresParams 1001\"]\n\"15\" = \"10.Helvetica\\x00\"\n\"1\" = \"\\xFF\\x00\\x80\\x00\"\n";
  put(prf, "settings", settings);
  put(prf, "edited", "[\"Lexora\"]\r\n  \"Clip\"=\"\\x01\\x00\\x00\\x00\"  \r\n[\"Lexora\"]\n\"Clip\" = \"\xe9\\\"q\\\\\"\n");
  // Dropping the last 30 bytes ends the file partway through the last line.
  put(prf, "cut", settings.substr(0, settings.size() - 30));

  // --check: the seed sets of the fileset target are read as well (see
  // corpus/mkdict_check.also); one set of its own.
  for (const lexora::fuzz::SeedSet& set : lexora::fuzz::seedFileSets())
    if (set.name == "small") put(out / "mkdict_check", "small", set.image.encode());
  return 0;
}
