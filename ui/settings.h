// What the program keeps between runs, in the profile "Lexora.ini":
//   application "Lexora": "Dictionary" (4 bytes, 1-based position),
//     "Clip", "Minimize", "Selection" and "Forms" (4 bytes each, the
//     options; a profile without "Selection" has it off, one without
//     "Forms" has it on), "Size" (36-byte SWP of the frame), "History" (the
//     last 100 words looked up, one line each: dictionary TAB selected
//     headword's index TAB word, oldest first; a profile without it starts
//     with none); numbers least significant byte first;
//   applications "wnd1", "wnd2", ...: the presentation parameters (fonts,
//     colours) of the frame's children in stacking order, keyed by the
//     attribute id "1" to "49", each value at most 400 bytes.
// The profile is opened for each step and closed at its end.
#pragma once

#include <cstdint>
#include <optional>

#include "pm/pm.h"

namespace lexora::ui {

inline constexpr const char* SETTINGS_APP = "Lexora";
inline constexpr ULONG PRES_PARAM_MAX = 400;
inline constexpr ULONG PRES_PARAM_LAST_ID = 49;
// A stored history longer than this was never written by this program.
inline constexpr ULONG HISTORY_MAX_BYTES = 64 * 1024;

// Reads the options, the history and the window position into AppState (the default
// position 10, 10, 400 × 250 unless a 36-byte "Size" is stored) and returns
// the saved dictionary position, if one is stored.
std::optional<std::int32_t> loadSettings();
// Writes the keys of "Lexora": `current` and the rest from AppState.
void saveSettings(std::int32_t current);

void restorePresParams(HINI hini, HWND frame);
void savePresParams(HINI hini, HWND frame);
void restorePresParamsOf(HINI hini, HWND hwnd, const char* app);
void savePresParamsOf(HINI hini, HWND hwnd, const char* app);

}  // namespace lexora::ui
