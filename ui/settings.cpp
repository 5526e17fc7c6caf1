/*
 * Keeps the options, the dictionary position, the frame position and the history in the profile,
 * plus the presentation parameters of the frame's children. loadSettings sets defaults in
 * AppState, opens the profile, reads each key only when its stored size matches exactly (so a
 * missing or mis-sized value keeps the default), and closes it again; saveSettings reopens it and
 * writes the same keys. Children's parameters are stored under "wnd<n>" by enumeration order and
 * attribute id, so saved values land on the same windows only while the frame's children keep that
 * order.
 */
#include "ui/settings.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/app_state.h"

namespace lexora::ui {

namespace {

// Zeroing the whole SWP first leaves every field other than x, y, cx and cy at 0.
void setDefaultPosition() {
  appState.windowPos = SWP{};
  appState.windowPos.x = 10;
  appState.windowPos.y = 10;
  appState.windowPos.cx = 400;
  appState.windowPos.cy = 250;
}

// Reads the value of `key` into `value` only when it is stored with exactly
// sizeof(T) bytes.
template <typename T>
bool readExact(HINI hini, const char* key, T& value) {
  ULONG size = 0;
  // A value of another size, say 2 bytes for a 4-byte option, is never read, so the caller's
  // default stays.
  if (!PrfQueryProfileSize(hini, SETTINGS_APP, key, &size) || size != sizeof(T)) return false;
  // Read into a temporary so that a failed or short read leaves `value` untouched.
  T read{};
  ULONG length = sizeof(T);
  if (!PrfQueryProfileData(hini, SETTINGS_APP, key, &read, &length) || length != sizeof(T)) return false;
  value = read;
  return true;
}

template <typename T>
void write(HINI hini, const char* key, T value) {
  PrfWriteProfileData(hini, SETTINGS_APP, key, &value, sizeof(T));
}

// Calls perWindow for each child of the frame, numbered from 1 in stacking
// order (top first), with its application name "wnd<n>".
template <typename F>
void forEachChild(HWND frame, F perWindow) {
  HENUM henum = WinBeginEnumWindows(frame);
  int n = 1;
  for (HWND child; (child = WinGetNextWindow(henum)) != 0; ++n) {
    char app[16];
    std::snprintf(app, sizeof app, "wnd%d", n);
    perWindow(child, app);
  }
  WinEndEnumWindows(henum);
}

}  // namespace

std::optional<std::int32_t> loadSettings() {
  // Must come before the reads: readExact only overwrites it when a 4-byte "Forms" is stored.
  appState.matchForms = 1;  // on unless stored off (profiles from before the option have it on)
  appState.hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (!appState.hini) {
    setDefaultPosition();
    return std::nullopt;
  }
  std::optional<std::int32_t> saved;
  std::int32_t position = 0;
  if (readExact(appState.hini, "Dictionary", position)) saved = position;
  readExact(appState.hini, "Clip", appState.traceClipboard);
  readExact(appState.hini, "Minimize", appState.minimizeOnDeactivate);
  readExact(appState.hini, "Selection", appState.traceSelection);
  readExact(appState.hini, "Forms", appState.matchForms);
  if (!readExact(appState.hini, "Size", appState.windowPos)) setDefaultPosition();
  ULONG size = 0;
  // A stored history larger than HISTORY_MAX_BYTES is skipped, and AppState's history stays as it
  // was.
  if (PrfQueryProfileSize(appState.hini, SETTINGS_APP, "History", &size) && size <= HISTORY_MAX_BYTES) {
    std::string text(size, '\0');
    ULONG length = size;
    if (PrfQueryProfileData(appState.hini, SETTINGS_APP, "History", text.data(), &length)) {
      // Trimmed to the bytes the profile actually returned, never past the allocated size.
      text.resize(std::min<ULONG>(length, size));
      appState.history = History::parse(text);
    }
  }
  PrfCloseProfile(appState.hini);
  return saved;
}

void saveSettings(std::int32_t current) {
  appState.hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (!appState.hini) return;
  write(appState.hini, "Dictionary", current);
  write(appState.hini, "Clip", appState.traceClipboard);
  write(appState.hini, "Minimize", appState.minimizeOnDeactivate);
  write(appState.hini, "Selection", appState.traceSelection);
  write(appState.hini, "Forms", appState.matchForms);
  write(appState.hini, "Size", appState.windowPos);
  std::string history = appState.history.serialize();
  PrfWriteProfileData(appState.hini, SETTINGS_APP, "History", history.data(), static_cast<ULONG>(history.size()));
  PrfCloseProfile(appState.hini);
}

void savePresParamsOf(HINI hini, HWND hwnd, const char* app) {
  // Every id from 1 to PRES_PARAM_LAST_ID is tried; the key is the id in decimal, e.g. "12".
  for (ULONG id = 1; id <= PRES_PARAM_LAST_ID; ++id) {
    const std::string key = std::to_string(id);
    unsigned char value[PRES_PARAM_MAX];
    ULONG found = 0;
    // At most PRES_PARAM_MAX bytes are taken; `length` is what gets stored.
    ULONG length = WinQueryPresParam(hwnd, id, 0, &found, sizeof value, value, 0);
    // An attribute the window no longer has keeps its old value in the profile.
    if (found == id) PrfWriteProfileData(hini, app, key.c_str(), value, length);
  }
}

void restorePresParamsOf(HINI hini, HWND hwnd, const char* app) {
  for (ULONG id = 1; id <= PRES_PARAM_LAST_ID; ++id) {
    const std::string key = std::to_string(id);
    ULONG size = 0;
    if (!PrfQueryProfileSize(hini, app, key.c_str(), &size)) continue;
    if (size > PRES_PARAM_MAX) continue;  // never written by this program: skipped
    unsigned char value[PRES_PARAM_MAX];
    ULONG length = size;
    if (!PrfQueryProfileData(hini, app, key.c_str(), value, &length)) continue;
    // `length` may be shorter than the stored size when the read returns less.
    WinSetPresParam(hwnd, id, length, value);
  }
}

void restorePresParams(HINI hini, HWND frame) {
  forEachChild(frame, [hini](HWND child, const char* app) { restorePresParamsOf(hini, child, app); });
}

void savePresParams(HINI hini, HWND frame) {
  forEachChild(frame, [hini](HWND child, const char* app) { savePresParamsOf(hini, child, app); });
}

}  // namespace lexora::ui
