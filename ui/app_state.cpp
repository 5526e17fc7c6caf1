#include "ui/app_state.h"

#include "collection/dictionary_list.h"

namespace lexora::ui {

AppState appState{};

namespace {
// Destroyed after the program's main routine returns, closing every
// dictionary's files.
DictionaryList theList;
}  // namespace

DictionaryList& dictionaryList() { return theList; }

}  // namespace lexora::ui
