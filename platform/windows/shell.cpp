#include "platform/platform.h"
#include "platform/windows/win32.h"

#include <shellapi.h>

namespace platform {

void OpenWithDefaultHandler(const std::string& utf8Address)
{
    // The caller has checked the address; the wide call keeps characters outside the ANSI code page.
    ShellExecuteW(nullptr, L"open", win32::Utf8ToWide(utf8Address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace platform
