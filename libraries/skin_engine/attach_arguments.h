// What every engine's SkinH_AttachRes does before it draws: takes its arguments, or refuses them, and reads the skin.
#pragma once

#include <cstdint>
#include <span>

#include "libraries/skin_engine/format/skin_format.h"

namespace skin {

// Codes of refusals that are not about the skin's bytes; those are the SkinError values.
inline constexpr int32_t kRefusedArguments = 20;
inline constexpr int32_t kRefusedNoDisplay = 21;
// The system refusing what the engine needs: the toolkit, or the window hook.
inline constexpr int32_t kRefusedBySystem = 22;

// 0 with the skin read into `parsed`, or the code the export answers with.
inline int32_t ReadAttachArguments(const uint8_t* skinBytes, int32_t length, const char* options, int32_t reserved1,
                                   int32_t reserved2, int32_t reserved3, Skin& parsed)
{
    // Options are reserved: refusing what we do not understand leaves them free for a later engine.
    if ((options != nullptr && options[0] != '\0') || reserved1 != 0 || reserved2 != 0 || reserved3 != 0)
        return kRefusedArguments;
    if (skinBytes == nullptr || length <= 0)
        return static_cast<int32_t>(SkinError::Empty);
    return static_cast<int32_t>(ParseSkin(std::span(skinBytes, static_cast<size_t>(length)), parsed));
}

}  // namespace skin
