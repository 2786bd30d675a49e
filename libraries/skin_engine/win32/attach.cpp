// The engine's one export: takes a skin and from then on draws the calling thread's windows with it.
#include <windows.h>

#include <cstdint>
#include <exception>

#include "libraries/skin_engine/attach_arguments.h"
#include "libraries/skin_engine/skin_engine_api.h"
#include "libraries/skin_engine/win32/theme.h"

// Declared by the shared function type, so the definition below cannot stray from what the program binds.
extern "C" SkinH_AttachRes_t SkinH_AttachRes;

extern "C" int32_t __stdcall SkinH_AttachRes(const uint8_t* skinBytes, int32_t length, const char* options,
                                             int32_t reserved1, int32_t reserved2, int32_t reserved3)
{
    // Nothing may be thrown past the export; without the memory to read or draw with, the system keeps drawing.
    try {
        skin::Skin parsed;
        if (int32_t refused =
                skin::ReadAttachArguments(skinBytes, length, options, reserved1, reserved2, reserved3, parsed))
            return refused;
        // Here the system's refusal is of the window hook.
        if (skin::win32::ThemeThreadWindows(parsed) != skin::win32::ThemeResult::Attached)
            return skin::kRefusedBySystem;
    } catch (const std::exception&) {
        return skin::kRefusedBySystem;
    }
    return 0;
}
