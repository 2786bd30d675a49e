// What the game area shows in place of a page that cannot be shown.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui {

// A web process that ended, a certificate that cannot be verified: a notice in Chinese at the page's address,
// which 刷新游戏 loads again. An address WebKit will not show leaves the page where it was.
void ShowNoticesInPlaceOfErrors(WebKitWebView* view);

}  // namespace platform::ui
