// The library's stand-in names beside the system's: a Windows source may include both headers.
#include <windows.h>

#include <type_traits>

#include "libraries/wininet/wininet_api.h"

static_assert(std::is_same_v<::DWORD, unsigned long> && std::is_same_v<::BOOL, int>);
