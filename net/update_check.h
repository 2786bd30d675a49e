// The forced update check made at every start.
#pragma once

#include <cstddef>

#include "values/values.h"

// The longest address that can be handed to the desktop's opener: one argument holds at most 128 KiB
// with its closing NUL.
inline constexpr size_t kLongestAddress = (size_t{128} << 10) - 1;

extern Text UpdateFlag;
extern Text DownloadAddress;

void FetchUpdateInfo();
// The flag is exactly "1": this release may start.
bool IsLatestRelease();
// Returns only when the flag is exactly "1"; otherwise tells the user, opens the address, ends.
void CheckForUpdate();

// The address as it may be handed to the desktop: trailing blanks and line ends dropped, and
// only a web address without control characters; the absent text when it may not be opened.
Text DownloadAddressToOpen(TextRef address);
