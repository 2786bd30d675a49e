// The types, constants and function types of wininet.dll's eight exports, shared by our library,
// which defines its exports with them, and by the program, which binds them by name.
#pragma once

#include <cstdint>

#include "abi/calling_convention.h"

// Spelled as the system's headers spell them on Windows, so that a source including <windows.h> too sees one type
// under each name.
using HINTERNET = void*;
using INTERNET_PORT = unsigned short;
#if defined(_WIN32)
using DWORD = unsigned long;
#else
using DWORD = uint32_t;
#endif
using BOOL = int;
static_assert(sizeof(DWORD) == 4 && sizeof(BOOL) == 4 && sizeof(INTERNET_PORT) == 2);

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// Our library's own, far from the system's numbers, which refuses it: milliseconds from now within which every
// wait of the request ends (connecting, TLS, heads, redirects, reads); all bits set clears it.
inline constexpr DWORD INTERNET_OPTION_QY_DEADLINE = 0x51590001;
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

using InternetOpenA_t = HINTERNET QY_WINAPI(const char* agent, DWORD accessType, const char* proxy,
                                            const char* proxyBypass, DWORD flags);
using InternetConnectA_t = HINTERNET QY_WINAPI(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                                               const char* userName, const char* password, DWORD service, DWORD flags,
                                               uintptr_t context);
using InternetCloseHandle_t = BOOL QY_WINAPI(HINTERNET handle);
using HttpOpenRequestA_t = HINTERNET QY_WINAPI(HINTERNET connection, const char* verb, const char* objectName,
                                               const char* version, const char* referrer, const char** acceptTypes,
                                               DWORD flags, uintptr_t context);
using InternetSetOptionA_t = BOOL QY_WINAPI(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength);
using HttpSendRequestA_t = BOOL QY_WINAPI(HINTERNET request, const char* headers, DWORD headersLength, void* optional,
                                          DWORD optionalLength);
using InternetReadFile_t = BOOL QY_WINAPI(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
using HttpQueryInfoA_t = BOOL QY_WINAPI(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                                        DWORD* index);
