// Hostile files and conditions under the dictionary reader and the
// configuration: special files where regular ones belong, sparse files of
// gigabytes holding absurd lengths, an index cut short, and more
// dictionaries than the process may hold files open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// Makes `path` one kind of special file.
enum class Special { kDirectory, kFifo, kDevZero, kDevNull };

void makeSpecial(const std::string& path, Special kind) {
  std::remove(path.c_str());
  switch (kind) {
    case Special::kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case Special::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Special::kDevZero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Special::kDevNull: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
  }
}

void removeSpecial(const std::string& path) {
  if (rmdir(path.c_str()) != 0) std::remove(path.c_str());
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr Special kAllSpecial[] = {Special::kDirectory, Special::kFifo, Special::kDevZero, Special::kDevNull};

TEST(SpecialFiles, SetFilesAreRefusedAtOnce) {
  TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"apple", "pear"}));
  for (const char* ext : {".bdx", ".wrd", ".dat"}) {
    const std::string path = dir.path(std::string("d") + ext);
    const std::string whole = test::readFile(path);
    for (Special kind : kAllSpecial) {
      makeSpecial(path, kind);
      // A FIFO would block the open itself: the reader never opens one.
      const double seconds = secondsOf([&] {
        Dictionary d("d", dir.prefix().c_str());
        EXPECT_EQ(d.status(), 1) << ext << " kind " << static_cast<int>(kind);
        EXPECT_NE(d.openError(), 0);
      });
      EXPECT_LT(seconds, 2.0);
      removeSpecial(path);
    }
    test::writeFile(path, whole);
  }
}

TEST(SpecialFiles, EscapeTableOfAnyKindLeavesTheSetUsable) {
  TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"apple", "pear"}));
  for (Special kind : kAllSpecial) {
    makeSpecial(dir.path("d.chr"), kind);
    Dictionary d("d", dir.prefix().c_str());
    EXPECT_EQ(d.status(), 0);
    EXPECT_EQ(d.escapeTable().count, 0);
    removeSpecial(dir.path("d.chr"));
  }
}

TEST(SpecialFiles, ConfigurationOfAnyKindAddsNothing) {
  TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"apple"}));
  test::ScopedCurrentDirectory here(dir.prefix());
  for (Special kind : kAllSpecial) {
    makeSpecial(dir.path("lexora.cfg"), kind);
    DictionaryList list;
    const double seconds = secondsOf([&] { readConfiguration(list); });
    EXPECT_EQ(list.count(), 0);
    EXPECT_LT(seconds, 2.0);
    removeSpecial(dir.path("lexora.cfg"));
  }
}

// A header whose index table starts at `indexOffset`, for `count` headwords;
// the file is made that long without writing its bytes (sparse).
void writeSparseIndex(const std::string& path, std::int32_t count, std::int32_t indexOffset, std::int64_t size) {
  DictionaryHeader h;
  h.headwordCount = count;
  h.keyBlockOffset = HEADER_SIZE;
  h.indexOffset = indexOffset;
  unsigned char bytes[HEADER_SIZE];
  encodeHeader(h, bytes);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes, HEADER_SIZE), HEADER_SIZE);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(SparseFiles, HugeKeyBlockIsRefusedBeforeItIsRead) {
  TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"apple"}));
  const std::int32_t offset = 0x7FFF0000;  // 2 GiB of "page keys" for one page
  writeSparseIndex(dir.path("d.bdx"), 0, offset, offset);
  const double seconds = secondsOf([&] { EXPECT_EQ(Dictionary("d", dir.prefix().c_str()).status(), 2); });
  EXPECT_LT(seconds, 1.0);
}

TEST(SparseFiles, HugeArticleLengthReadsNothing) {
  TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"apple", "pear"}));
  // Record 0's article: INT_MAX bytes at 0, over a .dat made that long.
  std::string bdx = test::readFile(dir.path("d.bdx"));
  const auto indexOffset = static_cast<std::size_t>(decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + 8));
  test::patchInt32(bdx, indexOffset + 12, 0x7FFFFFFF);
  test::writeFile(dir.path("d.bdx"), bdx);
  ASSERT_EQ(::truncate(dir.path("d.dat").c_str(), 0x80000000LL), 0);
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  const double seconds = secondsOf([&] { EXPECT_STREQ(d.article(0), ""); });
  EXPECT_EQ(d.status(), 2);
  EXPECT_LT(seconds, 0.5);
}

// Runs `body` in a child process and gives its exit status (the child's
// resource limits stay its own).
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DescriptorLimit, MoreDictionariesThanDescriptorsAllWork) {
  TempDir dir;
  test::writeSet(dir, "a", test::entriesFor({"apple", "pear"}));
  test::writeSet(dir, "b", test::entriesFor({"bee", "wasp"}));
  std::string cfg;
  for (int i = 0; i < 400; ++i) cfg += std::string("./,") + (i % 2 ? "b" : "a") + ",D" + std::to_string(i) + ",0,0\n";
  test::writeFile(dir.path("lexora.cfg"), cfg);
  const int status = inChild([&] {
    rlimit limit{128, 128};  // 400 dictionaries want 1200
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    if (chdir(dir.prefix().c_str()) != 0) return 11;
    DictionaryList list;
    readConfiguration(list);
    if (list.count() != 400) return 12;
    if (!list.leftOut().empty()) return 13;
    // Every one of them still reads, one after another.
    for (std::int32_t p = 1; p <= list.count(); ++p) {
      list.select(p);
      list.lookupText(p % 2 ? "apple" : "wasp");
      Dictionary* d = list.currentDictionary();
      const std::string expected = p % 2 ? "apple article" : "wasp article";
      if (d->articleText(d->selection()) != expected || d->status() != 0) return 14;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(DescriptorLimit, ADictionaryThatCannotOpenForWantOfDescriptorsIsNamed) {
  TempDir dir;
  test::writeSet(dir, "a", test::entriesFor({"apple"}));
  const int status = inChild([&] {
    DictionaryList list;
    if (list.add("a", dir.prefix().c_str(), "First", 0, 0, 1) != 0) return 10;
    // No descriptor left at all: nothing to release helps.
    rlimit limit{3, 3};
    std::vector<int> held;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
    list.currentDictionary()->releaseFiles();
    if (list.add("a", dir.prefix().c_str(), "Second", 0, 0, 1) != 1) return 12;
    if (list.leftOut().size() != 1 || list.leftOut()[0].title != "Second") return 13;
    return list.leftOut()[0].reason.empty() ? 14 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace lexora
