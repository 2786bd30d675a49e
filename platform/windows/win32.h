// Shared by the Win32 files of the platform layer. Include it after platform.h or ui.h.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// windows.h maps these to their A or W forms; here they are the platform layer's own names.
#undef LoadLibrary
#undef GetFileAttributes
#undef SetFileAttributes
#undef SetCurrentDirectory

namespace platform::win32 {

// The program's paths and texts are code page 936; the system's wide functions take UTF-16.
inline constexpr UINT kProgramCodePage = 936;

std::wstring ToWide(std::string_view text, UINT codePage);
std::string FromWide(std::wstring_view text, UINT codePage);
// Nothing when a character has no form in code page 936 (FromWide would put "?" or a look-alike there).
std::optional<std::string> FromWideExactly(std::wstring_view text);
inline std::wstring PathToWide(std::string_view path)
{
    return ToWide(path, kProgramCodePage);
}
inline std::wstring Utf8ToWide(std::string_view text)
{
    return ToWide(text, CP_UTF8);
}

}  // namespace platform::win32
