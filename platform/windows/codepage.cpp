#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {
namespace win32 {

std::wstring ToWide(std::string_view text, UINT codePage)
{
    if (text.empty())
        return {};
    // Without MB_ERR_INVALID_CHARS a byte that starts no character becomes U+FFFD or the code page's default.
    int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string FromWide(std::wstring_view text, UINT codePage)
{
    if (text.empty())
        return {};
    // Code page 936 puts "?" where a character has no form; UTF-8 has one for every character.
    int length =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::optional<std::string> FromWideExactly(std::wstring_view text)
{
    if (text.empty())
        return std::string();
    BOOL defaulted = FALSE;
    int length = WideCharToMultiByte(kProgramCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, &defaulted);
    if (length == 0 || defaulted)
        return std::nullopt;
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(kProgramCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace win32

std::string AnsiToUtf8(std::string_view ansi)
{
    return win32::FromWide(win32::ToWide(ansi, win32::kProgramCodePage), CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    std::wstring wide = win32::ToWide(utf8, CP_UTF8);
    // A character beyond the first 65536 takes two UTF-16 units; it is still one character, one "?".
    std::wstring single;
    single.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF;
        single.push_back(pair ? L'?' : wide[i]);
        i += pair;
    }
    return win32::FromWide(single, win32::kProgramCodePage);
}

}  // namespace platform
