// Theming the calling thread's windows with a skin: those there now and those created later.
#pragma once

#include "libraries/skin_engine/format/skin_format.h"

namespace skin::win32 {

enum class ThemeResult { Attached, HookRefused };

// Draws the calling thread's windows with `skin` from now on; a later call replaces the skin. On a refusal
// nothing changes.
ThemeResult ThemeThreadWindows(const Skin& skin);

}  // namespace skin::win32
