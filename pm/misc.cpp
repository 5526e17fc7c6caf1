// Clipboard, message boxes, the alarm and the resource table.

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include <map>
#include <utility>

#include "pm/pmtest.h"
#include "pm/internal.h"

namespace pmlayer {
namespace {

// Process-wide state: the clipboard can be open only once at a time.
struct Clipboard {
  bool open = false;
  std::string text;  // what WinQueryClipbrdData handed out, alive until the clipboard closes
};

Clipboard& clipboard() {
  static Clipboard c;
  return c;
}

// Keyed by module and resource id. Only the pointer is kept, so the registered record must outlive
// every lookup.
std::map<std::pair<HMODULE, ULONG>, const PMRESOURCES*>& resources() {
  static std::map<std::pair<HMODULE, ULONG>, const PMRESOURCES*> table;
  return table;
}

}  // namespace
}  // namespace pmlayer

using namespace pmlayer;

BOOL WinOpenClipbrd(HAB) {
  Clipboard& c = clipboard();
  // A second open fails until WinCloseClipbrd, as does opening without a Qt clipboard.
  if (c.open || QGuiApplication::clipboard() == nullptr) {
    setError(PMERR_CLIPBOARD);
    return FALSE;
  }
  c.open = true;
  return TRUE;
}

ULONG_PTR WinQueryClipbrdData(HAB, ULONG fmt) {
  Clipboard& c = clipboard();
  if (!c.open || fmt != CF_TEXT) return 0;
  const QString text = QGuiApplication::clipboard()->text();
  // A null QString means the clipboard holds no text.
  if (text.isNull()) return 0;
  c.text = fromQt(text);
  // The pointer stays valid until the next successful query or the close, both of which replace or
  // clear c.text.
  return reinterpret_cast<ULONG_PTR>(c.text.c_str());
}

namespace {

// The start of the text held in `mode`, as PmQueryClipbrdTextStart describes.
ULONG textStart(QClipboard::Mode mode, PCH pchBuffer, ULONG cbMax) {
  if (!pchBuffer || cbMax == 0) return 0;
  // The buffer is emptied first, so every later zero return leaves the caller an empty string.
  pchBuffer[0] = '\0';
  if (!clipboard().open) return 0;
  const QString text = QGuiApplication::clipboard()->text(mode);
  if (text.isNull()) return 0;
  // Every UTF-16 unit makes at least one byte of UTF-8, so the first cbMax
  // units fill the buffer; the one more lets a surrogate pair at the cut stay
  // whole (a half pair would only show beyond the buffer's bytes anyway).
  // Only this much is converted: the text may be megabytes long.
  const std::string head = fromQt(text.left(static_cast<qsizetype>(cbMax) + 1));
  // For example, cbMax 10 converts at most 11 UTF-16 units, and copyText bounds the result to the
  // 10-byte buffer.
  return static_cast<ULONG>(copyText(head, pchBuffer, cbMax));
}

}  // namespace

ULONG PmQueryClipbrdTextStart(HAB, PCH pchBuffer, ULONG cbMax) {
  return textStart(QClipboard::Clipboard, pchBuffer, cbMax);
}

BOOL PmQuerySelectionSupported(HAB) {
  return QGuiApplication::clipboard() && QGuiApplication::clipboard()->supportsSelection();
}

ULONG PmQuerySelectionTextStart(HAB, PCH pchBuffer, ULONG cbMax) {
  // Emptied here too, because textStart is not reached when selections are unsupported.
  if (pchBuffer && cbMax > 0) pchBuffer[0] = '\0';
  if (!PmQuerySelectionSupported(0)) return 0;
  return textStart(QClipboard::Selection, pchBuffer, cbMax);
}

BOOL WinSetClipbrdData(HAB, ULONG_PTR ulData, ULONG fmt, ULONG) {
  Clipboard& c = clipboard();
  if (!c.open || (fmt != CF_TEXT && fmt != CF_SELECTIONTEXT)) return FALSE;
  QClipboard* board = QGuiApplication::clipboard();
  // Writing the selection fails where the platform has none, instead of falling back to the
  // clipboard.
  if (fmt == CF_SELECTIONTEXT && !board->supportsSelection()) return FALSE;
  const auto* text = reinterpret_cast<PCSZ>(ulData);
  // The text is read as the system code page and converted for Qt.
  board->setText(toQt(fromCString(text)), fmt == CF_SELECTIONTEXT ? QClipboard::Selection : QClipboard::Clipboard);
  return TRUE;
}

BOOL WinEmptyClipbrd(HAB) {
  if (!clipboard().open) return FALSE;
  QGuiApplication::clipboard()->clear();
  return TRUE;
}

BOOL WinCloseClipbrd(HAB) {
  Clipboard& c = clipboard();
  if (!c.open) return FALSE;
  c.open = false;
  // The memory is released as well, so a pointer from WinQueryClipbrdData must not be used after
  // the close.
  c.text.clear();
  c.text.shrink_to_fit();
  return TRUE;
}

namespace {
// When set, WinMessageBox shows no dialog and returns whatever the answerer returns.
PMMESSAGEBOXANSWERER gMessageBoxAnswerer = nullptr;
}  // namespace

void PmSetMessageBoxAnswerer(PMMESSAGEBOXANSWERER answerer) { gMessageBoxAnswerer = answerer; }

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  if (!initialized()) return MBID_ERROR;
  if (gMessageBoxAnswerer) return gMessageBoxAnswerer(pszText, pszCaption, idWindow, flStyle);
  Window* owner = find(hwndOwner);
  // The box is parented to the owner's top-level window, or to none when the owner is unknown.
  QMessageBox box(owner && owner->widget ? owner->widget->window() : nullptr);
  // A null caption becomes "Error".
  box.setWindowTitle(toQt(pszCaption ? std::string_view(pszCaption) : std::string_view("Error")));
  box.setText(toQt(fromCString(pszText)));
  // Plain text, so markup in the program's message is shown as typed.
  box.setTextFormat(Qt::PlainText);
  // Bits 4 to 7 select the icon; any other value gives none.
  switch (flStyle & 0x00F0) {
    case MB_QUERY: box.setIcon(QMessageBox::Question); break;
    case MB_WARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_INFORMATION: box.setIcon(QMessageBox::Information); break;
    case MB_ERROR: box.setIcon(QMessageBox::Critical); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    ULONG id;
  };
  std::vector<Choice> choices;
  switch (flStyle & 0x000F) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, MBID_OK}, {QMessageBox::Cancel, MBID_CANCEL}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, MBID_RETRY}, {QMessageBox::Cancel, MBID_CANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, MBID_ABORT}, {QMessageBox::Retry, MBID_RETRY}, {QMessageBox::Ignore, MBID_IGNORE}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}}; break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}, {QMessageBox::Cancel, MBID_CANCEL}};
      break;
    case MB_CANCEL: choices = {{QMessageBox::Cancel, MBID_CANCEL}}; break;
    case MB_ENTER: choices = {{QMessageBox::Ok, MBID_ENTER}}; break;
    case MB_ENTERCANCEL: choices = {{QMessageBox::Ok, MBID_ENTER}, {QMessageBox::Cancel, MBID_CANCEL}}; break;
    // Any other style in the low four bits shows just OK.
    default: choices = {{QMessageBox::Ok, MBID_OK}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // System-modal: over every window of the program, until dismissed.
  box.setWindowModality(Qt::ApplicationModal);
  if (flStyle & MB_SYSTEMMODAL) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setObjectName(QStringLiteral("pmMessageBox"));
  const int result = box.exec();
  // exec returns the standard button pressed, which is mapped back to its MBID_ value.
  for (const Choice& c : choices)
    if (result == c.button) return c.id;
  // Closed without a button (Esc, the close box): the cancelling answer.
  for (const Choice& c : choices)
    if (c.id == MBID_CANCEL) return MBID_CANCEL;
  // With no cancel choice the first button is the answer; for MB_YESNO closed by the close box
  // that is MBID_YES.
  return choices.front().id;
}

BOOL WinAlarm(HWND, ULONG) {
  if (!initialized()) return FALSE;
  QApplication::beep();
  return TRUE;
}

// Registering again under the same module and id replaces the earlier record.
BOOL PmRegisterResources(HMODULE hmod, const PMRESOURCES* res) {
  if (!res) return FALSE;
  resources()[{hmod, res->id}] = res;
  return TRUE;
}

// Null when nothing is registered under that module and id.
const PMRESOURCES* PmFindResources(HMODULE hmod, ULONG id) {
  auto it = resources().find({hmod, id});
  return it == resources().end() ? nullptr : it->second;
}
