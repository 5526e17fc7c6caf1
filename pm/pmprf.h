// Profiles: named values of bytes under an application name and a key name,
// kept in a file (a text format of this layer's own; see profile_format.h).
//
// Every write goes to disk at once, through a temporary file that is renamed
// over the old one, so that the file is always either the old or the new
// profile. A profile that is a symbolic link is written through to the
// link's target (renamed over it in its own directory); the link stays.
// Lines of a damaged file that cannot be parsed are skipped and written back
// as they were: a save keeps everything it did not change.
#pragma once

#include "pm/pmdef.h"

// Opens the profile file (a relative name is taken from the current
// directory). The file need not exist yet; 0 when it cannot be used (it is a
// directory, a FIFO, a device or anything else that is not a regular file,
// cannot be read, or its directory does not exist).
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
// Releases the handle; values are already on disk.
BOOL PrfCloseProfile(HINI hini);

// Size of a value in bytes. With a null key: of the list of the
// application's key names (each with its NUL, and one NUL more); with a
// null application: of the list of application names.
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
// Copies at most *pulBufferMax bytes of the value and sets *pulBufferMax to
// the number copied. FALSE when the value does not exist.
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferMax);
// Stores the value, replacing an earlier one. A null pBuffer deletes the key;
// a null key deletes the whole application. FALSE when the file cannot be written.
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData, ULONG cchDataLen);

// Text values, stored with their NUL.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);
LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
