// The engine's one export: takes a skin and from then on draws the calling thread's windows with it.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <span>

#include "libraries/skin_engine/format/skin_format.h"
#include "libraries/skin_engine/win32/theme.h"

namespace {

// Codes of refusals that are not about the skin's bytes; those are the SkinError values. They are the GTK
// engine's: 22 is the system refusing what the engine needs (there the toolkit, here the window hook).
constexpr int32_t kRefusedArguments = 20;
constexpr int32_t kRefusedBySystem = 22;

}  // namespace

extern "C" int32_t __stdcall SkinH_AttachRes(const uint8_t* skinBytes, int32_t length, const char* options,
                                             int32_t reserved1, int32_t reserved2, int32_t reserved3)
{
    // Options are reserved: refusing what we do not understand leaves them free for a later engine.
    if ((options != nullptr && options[0] != '\0') || reserved1 != 0 || reserved2 != 0 || reserved3 != 0)
        return kRefusedArguments;
    if (skinBytes == nullptr || length <= 0)
        return static_cast<int32_t>(skin::SkinError::Empty);

    // Nothing may be thrown past the export; without the memory to read or draw with, the system keeps drawing.
    try {
        skin::Skin parsed;
        skin::SkinError error = skin::ParseSkin(std::span(skinBytes, static_cast<size_t>(length)), parsed);
        if (error != skin::SkinError::None)
            return static_cast<int32_t>(error);
        if (skin::win32::ThemeThreadWindows(parsed) != skin::win32::ThemeResult::Attached)
            return kRefusedBySystem;
    } catch (const std::exception&) {
        return kRefusedBySystem;
    }
    return 0;
}
