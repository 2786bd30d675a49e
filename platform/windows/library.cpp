#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library()
{
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::Symbol(const char* exportName) const
{
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), exportName)) : nullptr;
}

Result<Library> LoadLibrary(const std::string& fileName)
{
    // A damaged or missing file must fail the call, not stop the program with a box of the system's.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE handle = LoadLibraryW(win32::PathToWide(fileName).c_str());
    const DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!handle)
        return Failure{"LoadLibraryW", static_cast<int>(error), fileName};
    return Library(handle);
}

}  // namespace platform
