// The Flash player emulator in the game view: its files behind a scheme of our own, and the script that
// starts it in every frame that shows a Flash movie.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui {

// The scheme the player's files come from; secure, so that https pages may load them.
inline constexpr const char* kFlashPlayerScheme = "qingyou-flash";

// Registers the scheme on the context and sets the preferred languages the player needs.
void InstallFlashPlayer(WebKitWebContext* context);
// The content manager every game view shares: the watcher in all frames, or nothing when the player's files
// are missing.
WebKitUserContentManager* FlashPlayerContent();

}  // namespace platform::ui
