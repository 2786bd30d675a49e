// Whether WebKit's sandbox can start here, asked of bubblewrap ahead of the first web view.
#pragma once

namespace platform::ui {

// Starts the question in the background; the first web view waits for its answer. Once only.
void StartSandboxProbe();
// Waits for that answer (starting the question when it was not): whether the web process may be confined.
bool SandboxCanStart();

}  // namespace platform::ui
