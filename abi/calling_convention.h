// The calling convention of the exports of the libraries loaded by name: the system's own on Windows.
#pragma once

#ifdef _WIN32
#define QY_WINAPI __stdcall
#else
#define QY_WINAPI
#endif
