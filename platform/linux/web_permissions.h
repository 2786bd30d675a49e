// What a page asks to use beyond the page itself (the location, the camera, notifications, ...).
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui {

// Each request of the view's pages is asked of the user like the browser's other dialogs.
void AskBeforePermissions(WebKitWebView* view);

}  // namespace platform::ui
