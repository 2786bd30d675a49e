#include "app/program.h"

#include <memory>

#include "app/main_window.h"
#include "net/update_check.h"
#include "runtime/runtime.h"
#include "skin/skin_deploy.h"

namespace {

constexpr int32_t kStartSkin = 43;
// The update documents, fetched while the window is built: on a local network they are in by then.
std::unique_ptr<BackgroundRoutine> updateFetch;
// Until the loop runs, a destroyed window does not end the program.
bool messageLoopRunning = false;

void NoteWindowDestroyed()
{
    if (messageLoopRunning)
        QuitMessageLoop();
}

}  // namespace

void PrepareProcess()
{
    StartRuntime();
    if (!LoadMainWindowLayout())
        FatalRuntimeError("载入窗口模板数据段出错!", 0);
}

int ProgramMain()
{
    RegisterExitCallback(OnProgramExit);
    updateFetch = std::make_unique<BackgroundRoutine>(FetchUpdateInfo);
    if (!CreateMainWindow(NoteWindowDestroyed))
        FatalRuntimeError("载入启动窗口失败", 0);
    RunEventHandler(OnMainWindowCreated);
    // A fatal error of the update check ends the program from its own thread, once its box is answered.
    if (MainWindowExists() && !ProgramIsEnding())
        ShowMainWindow();
    messageLoopRunning = true;
    if (MainWindowExists())
        RunMessageLoop();
    return 0;
}

void OnMainWindowCreated()
{
    // A slow update server costs the game nothing: its page loads, unseen, while the answer comes.
    updateFetch->Wait(StartGamePageNow);
    updateFetch.reset();
    if (!IsLatestRelease())
        DiscardMainWindow();
    CheckForUpdate();
    ApplySkin(kStartSkin);
}

void OnProgramExit()
{
    UpdateFlag = Text();
    DownloadAddress = Text();
}
