/*
 * Loads a shared library by file name and resolves symbols in it. function<Signature> gives a
 * typed pointer or null, take fills a given pointer and returns success, and error names the
 * missing library or symbol.
 */
#include "engine/shared_library.h"

#include <cstring>

#include <gtest/gtest.h>

namespace lexora {
namespace {

TEST(SharedLibrary, GivesTheFunctionsOfALoadedLibrary) {
  SharedLibrary libc("libc.so.6");
  ASSERT_TRUE(libc.loaded()) << libc.error();
  auto* length = libc.function<std::size_t(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("lexora"), 6u);

  std::size_t (*taken)(const char*) = nullptr;
  EXPECT_TRUE(libc.take(taken, "strlen"));
  // take and function resolve the same symbol to the same address.
  EXPECT_EQ(taken, length);

  EXPECT_EQ(libc.function<void()>("no_such_function_here"), nullptr);
  EXPECT_NE(libc.error().find("no_such_function_here"), std::string::npos);
}

TEST(SharedLibrary, AMissingLibrarySaysWhyAndGivesNoFunction) {
  SharedLibrary missing("liblexora-no-such-library.so.0");
  EXPECT_FALSE(missing.loaded());
  EXPECT_NE(missing.error().find("liblexora-no-such-library.so.0"), std::string::npos);
  EXPECT_EQ(missing.function<std::size_t(const char*)>("strlen"), nullptr);
}

}  // namespace
}  // namespace lexora
