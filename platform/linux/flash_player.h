// The Flash player emulator in the game view: its files behind a scheme of our own, and the script that
// starts it in every frame that shows a Flash movie.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui {

// The scheme the player's files come from; secure, so that https pages may load them.
inline constexpr const char* kFlashPlayerScheme = "qingyou-flash";

// Registers the scheme on the context and sets the preferred languages the player needs.
void InstallFlashPlayer(WebKitWebContext* context);
// Gives a new game view the watcher in all frames and runs the player in its top frame when the watcher asks;
// nothing when the player's files are missing.
void AttachFlashPlayer(WebKitWebView* view);
// Off: the view's pages get no player (a movie that hung its page's process); on again for the user's next
// navigation.
void SetFlashPlayerOn(WebKitWebView* view, bool on);
// Whether the view's pages get the player: false when it is off, or missing.
bool FlashPlayerOn(WebKitWebView* view);

}  // namespace platform::ui
