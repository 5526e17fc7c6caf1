// Resources: the menu template, accelerator table and icon that
// WinCreateStdWindow loads by id.
//
// The program declares them in C++ and registers them before it creates its
// frame, either with PmRegisterResources or with PM_RESOURCES at namespace
// scope in a source file that is linked in (an object library, not a static
// archive, which would drop the unreferenced registrar):
//
//   static const PMMENUENTRY kMenu[] = {
//     {0, "~File", 200, MIS_SUBMENU | MIS_TEXT, 0},
//     {1, "Open", 201, MIS_TEXT, 0},
//     {1, "", 0, MIS_SEPARATOR, 0},
//     {1, "Exit", 202, MIS_TEXT, 0},
//     {0, "Help", 300, MIS_TEXT, 0},
//   };
//   static const ACCEL kAccel[] = {
//     {AF_VIRTUALKEY | AF_SYSCOMMAND, VK_ESC, SC_MINIMIZE},
//     {AF_CHAR | AF_CONTROL, ' ', 4100},
//   };
//   PM_RESOURCES(kRes, 100, 866, kMenu, kAccel, kIconXpm);
//
// Menu entries are listed in order, each with its depth: depth 0 items make
// the menu bar, and the items of depth d + 1 that follow an MIS_SUBMENU item
// of depth d make its submenu. A "~" marks the mnemonic letter.
#pragma once

#include <cstddef>

#include "pm/pmdef.h"
#include "pm/pmwin.h"

typedef struct _PMMENUENTRY {
  USHORT depth;
  PCSZ text;          // in the resource's code page
  USHORT id;
  USHORT afStyle;     // MIS_
  USHORT afAttribute; // MIA_ (MIA_CHECKED, MIA_DISABLED)
} PMMENUENTRY;

typedef struct _PMRESOURCES {
  ULONG id;
  ULONG codePage;  // of the menu texts: a number such as 850 or 866; 0 = UTF-8
  const PMMENUENTRY* menu;
  ULONG menuCount;  // 0: no menu
  const ACCEL* accel;
  ULONG accelCount;  // 0: no accelerator table
  // Icon, either as XPM text (the rows of an XPM image) or as the bytes of
  // an image file (PNG, BMP, ICO); null when there is none.
  const char* const* iconXpm;
  const unsigned char* iconData;
  ULONG iconSize;
} PMRESOURCES;

// Registers resources for the module hmod (NULLHANDLE: the program itself)
// under res->id, replacing earlier ones with the same id. The record and
// everything it points to must outlive their use (static data).
BOOL PmRegisterResources(HMODULE hmod, const PMRESOURCES* res);
const PMRESOURCES* PmFindResources(HMODULE hmod, ULONG id);

namespace pmlayer {
template <typename T, std::size_t N>
constexpr ULONG countOf(const T (&)[N]) {
  return static_cast<ULONG>(N);
}
struct ResourceRegistrar {
  explicit ResourceRegistrar(const PMRESOURCES* res) { PmRegisterResources(NULLHANDLE, res); }
};
}  // namespace pmlayer

// Defines the record `name` and registers it when the program starts.
#define PM_RESOURCES(name, id, codePage, menuArray, accelArray, iconXpmRows)                     \
  static const PMRESOURCES name = {(id),                                                          \
                                   (codePage),                                                    \
                                   (menuArray),                                                   \
                                   ::pmlayer::countOf(menuArray),                                 \
                                   (accelArray),                                                  \
                                   ::pmlayer::countOf(accelArray),                                \
                                   (iconXpmRows),                                                 \
                                   nullptr,                                                       \
                                   0};                                                            \
  static const ::pmlayer::ResourceRegistrar name##Registrar(&name)
