#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// A folder named with a character code page 936 lacks would come back with "?" in its place, a path to
// nowhere; the same path's short form (8.3 names are plain letters) reaches the same file.
std::string InProgramCodePage(const std::wstring& path)
{
    if (auto exact = win32::FromWideExactly(path))
        return *exact;
    std::wstring shortPath(GetShortPathNameW(path.c_str(), nullptr, 0), L'\0');
    DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length > 0 && length < shortPath.size()) {
        shortPath.resize(length);
        if (auto exact = win32::FromWideExactly(shortPath))
            return *exact;
    }
    return win32::FromWide(path, win32::kProgramCodePage);
}

}  // namespace

Result<std::string> ProgramPath()
{
    // Never cut at MAX_PATH: grow the buffer until the name fits with room to spare.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return Failure{"GetModuleFileNameW", static_cast<int>(GetLastError())};
        if (length < path.size()) {
            path.resize(length);
            return InProgramCodePage(path);
        }
        path.resize(path.size() * 2);
    }
}

Result<Done> SetCurrentDirectory(const std::string& path)
{
    if (!SetCurrentDirectoryW(win32::PathToWide(path).c_str()))
        return Failure{"SetCurrentDirectoryW", static_cast<int>(GetLastError())};
    return Done{};
}

void ExitProcess(int exitCode)
{
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(exitCode));
}

std::string SystemErrorText(int error)
{
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text(words ? words : L"", length);
    LocalFree(words);
    // The system ends its words with a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return win32::FromWide(text, CP_UTF8) + " (" + std::to_string(static_cast<DWORD>(error)) + ")";
}

}  // namespace platform
