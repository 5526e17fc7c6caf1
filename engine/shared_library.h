// A shared library opened the first time the program needs it, instead of by
// the dynamic loader when the program starts.
//
// ICU (with the C++ runtime it brings along) and Hunspell took a third of
// lexora-lookup's start-up, loaded and relocated before main() even when the
// run folded no letter outside ASCII and stemmed no word. Opened on first
// use, a run that needs neither never pays for them.
//
// Only C interfaces are taken from such a library: the program may carry a
// C++ runtime of its own (lexora-lookup links it statically), so nothing C++
// (objects, exceptions, allocations freed on the other side) crosses over.
//
// A library once opened stays open until the process ends: the function
// pointers taken from it may be held anywhere, by any thread.
#pragma once

#include <string>

namespace lexora {

class SharedLibrary {
 public:
  // Opens `soname` (the name the dynamic loader knows it by, such as
  // "libicuuc.so.72"); loaded() says whether that worked and error() why not.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The library's function `name` as a pointer of type Function*; nullptr,
  // with error() saying so, when the library is not loaded or lacks it.
  template <typename Function>
  Function* function(const char* name) {
    return reinterpret_cast<Function*>(address(name));
  }
  // function(), into a pointer whose type names the function's: true when
  // the library has it.
  template <typename Function>
  bool take(Function*& into, const char* name) {
    into = function<Function>(name);
    return into != nullptr;
  }

 private:
  void* address(const char* name);

  void* handle_ = nullptr;  // never closed (see above)
  std::string error_;
};

}  // namespace lexora
