// Downloads a page starts: saved only where the user says, after asking, one question at a time. Once the
// user has turned one down, the page's further downloads are refused unasked until the user's next click in
// it or the next address the program loads, so a page cannot ask again and again.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::ui {

// Every download of the context's views asks first.
void AskBeforeDownloads(WebKitWebContext* context);
// The view's clicks let its page ask again; its closing ends the question it raised, saving nothing.
void WatchForDownloadQuestions(WebKitWebView* view);
// The user's own navigation: a download it leads to is asked about.
void AskAboutDownloadsAgain();

}  // namespace platform::ui
