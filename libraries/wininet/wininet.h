// The eight exports of our wininet.dll: an HTTP client library over GIO's sockets and TLS.
#pragma once

#include "libraries/wininet/wininet_api.h"

#define WININET_API extern "C" __attribute__((visibility("default")))

// The library's own: in the shared header they would meet the toolkit's TRUE and FALSE macros.
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Declared by their shared function types: a definition that strays from them does not compile.
WININET_API InternetOpenA_t InternetOpenA;
WININET_API InternetConnectA_t InternetConnectA;
WININET_API InternetCloseHandle_t InternetCloseHandle;
WININET_API HttpOpenRequestA_t HttpOpenRequestA;
WININET_API InternetSetOptionA_t InternetSetOptionA;
WININET_API HttpSendRequestA_t HttpSendRequestA;
WININET_API InternetReadFile_t InternetReadFile;
WININET_API HttpQueryInfoA_t HttpQueryInfoA;
