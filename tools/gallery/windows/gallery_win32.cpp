// skin_gallery_win32 [NUMBER...]: shows the Windows program's main window with each skin in turn. For each it writes
// "NN-Name X Y WIDTH HEIGHT" (the window's frame on the screen) and waits for a line on its input: the reader takes
// the picture from the X screen meanwhile: Wine's own read of the screen (BitBlt from the desktop's DC) came back
// blank but for the caption's icon.
// Meant for Wine on a private X display; see make_gallery.sh.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "skin/skin_data.h"
#include "skin/skin_deploy.h"
#include "tools/gallery/picture_name.h"

namespace {

// Lets the window and the engine draw for a while.
void Settle(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

// The main window once it is on the screen: this thread's shown window of the program's frame class.
HWND ShownMainWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t className[32];
            if (IsWindowVisible(window) && GetClassNameW(window, className, 32) &&
                lstrcmpW(className, L"QingyouMainWindow") == 0) {
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Tells the reader where the window stands on the screen and waits until it has read the picture from there.
bool HandOver(HWND window, const std::string& name)
{
    RECT area{};
    if (!GetWindowRect(window, &area) || area.right <= area.left || area.bottom <= area.top)
        return false;
    std::printf("%s %ld %ld %ld %ld\n", name.c_str(), area.left, area.top, area.right - area.left,
                area.bottom - area.top);
    std::fflush(stdout);
    char answer[64];
    return std::fgets(answer, sizeof answer, stdin) != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i)
        numbers.push_back(std::atoi(argv[i]));
    if (numbers.empty())
        for (int number = 1; number <= kSkinCount; ++number)
            numbers.push_back(number);

    PrepareProcess();
    if (!CreateMainWindow()) {
        std::fprintf(stderr, "skin_gallery_win32: no main window\n");
        return 1;
    }
    ShowMainWindow();
    Settle(2000);
    HWND window = ShownMainWindow();
    if (!window) {
        std::fprintf(stderr, "skin_gallery_win32: the main window is not shown\n");
        return 1;
    }

    for (int number : numbers) {
        ApplySkin(number);
        Settle(700);
        if (!HandOver(window, PictureName(number))) {
            std::fprintf(stderr, "skin_gallery_win32: nobody read the picture of skin %d\n", number);
            return 1;
        }
    }
    return 0;
}
