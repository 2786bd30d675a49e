// skin_gallery_win32 [NUMBER...]: shows the Windows program's main window with each skin in turn. For each it writes
// "NN-Name X Y WIDTH HEIGHT" (the window's frame on the screen) and waits for a line on its input: the reader takes
// the picture from the X screen meanwhile: Wine's own read of the screen (BitBlt from the desktop's DC) came back
// blank but for the caption's icon.
// Meant for Wine on a private X display; see make_gallery.sh.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "skin/skin_deploy.h"
#include "tools/gallery/gallery_steps.h"
#include "tools/gallery/windows/on_screen.h"

namespace {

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
    const std::vector<int> numbers = SkinNumbers(argc, argv, 1);
    if (!ShowProgramWindow("skin_gallery_win32"))
        return 1;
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
