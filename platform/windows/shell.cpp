#include "platform/platform.h"
#include "platform/windows/win32.h"

#include <shellapi.h>

namespace platform {

void OpenWithDefaultHandler(const std::string& utf8Address)
{
    // The caller has checked the address; the wide call keeps characters outside the ANSI code page.
    HINSTANCE started =
        ShellExecuteW(nullptr, L"open", win32::Utf8ToWide(utf8Address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Nothing opened is no error of the program's: it goes on as if the handler had started.
    if (const auto code = reinterpret_cast<INT_PTR>(started); code <= 32) {
        // The returned code is the call's own short list; the thread's last error says more where it was set.
        const DWORD error = GetLastError();
        LogFailure("opening an address", Failure{"ShellExecuteW", static_cast<int>(error != 0 ? error : code)});
    }
}

}  // namespace platform
