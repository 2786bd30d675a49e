// window_probe COMMAND ...: looks at and works the windows of other programs under the same desktop, for the
// end-to-end tests. Texts come out as UTF-8, one answer a line; the exit code is 0 when the command found
// what it looked for, 1 when it did not within its time. Its shorter waits (a window's answer, the activation, a
// key) are a fifth of that time each, so that one time given for a slower machine stretches them all.
//   main TIMEOUT_MS                wait for the program's main window to show: "x y width height"
//   box TIMEOUT_MS [BUTTON_ID]     wait for a message box of qingyou.exe: its caption, its text; then press the
//                                  button (IDOK)
//   click TIMEOUT_MS CAPTION       click the push button with this caption in the main window
//   close TIMEOUT_MS               send WM_CLOSE to the main window
//   altf4 TIMEOUT_MS               send the main window the keys Alt+F4
//   none MS                        exit 0 when no main window or message box of the program shows during that time
//   visible TIMEOUT_MS CAPTION     "1" when the push button with this caption is on the screen, else "0"
//   tab TIMEOUT_MS X Y             click the main window's outer tab control at X, Y of its own area
//   keys TIMEOUT_MS KEY...         press each key (tab, shift+tab) as the keyboard would; after each and once
//                                  before, the control with the focus: "class x y caption", x and y in its parent
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMainClass[] = L"QingyouMainWindow";
// A fifth of the command's time: what one window's answer, the activation or one key may take.
DWORD stepMs = 2000;

std::string Utf8(const std::wstring& text)
{
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = L"";
    // WM_GETTEXT works across processes where GetWindowText reads only the caption. A program busy for seconds on
    // a slow machine counts as hung: its answer is waited for all the same, up to a step.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, stepMs, nullptr);
    return text;
}

template <typename Find> HWND WaitFor(DWORD timeoutMs, Find find)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND found = find())
            return found;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        Sleep(50);
    }
}

HWND VisibleMain()
{
    HWND window = FindWindowW(kMainClass, nullptr);
    return window && IsWindowVisible(window) ? window : nullptr;
}

// The program file's name of the process that owns the window, without its folder.
std::wstring ProgramNameOf(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return L"";
    wchar_t path[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, path, &length))
        length = 0;
    CloseHandle(process);
    std::wstring name(path, length);
    return name.substr(name.find_last_of(L"\\/") + 1);
}

BOOL CALLBACK MatchProgramBox(HWND window, LPARAM data)
{
    wchar_t className[16];
    GetClassNameW(window, className, 16);
    if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
        lstrcmpiW(ProgramNameOf(window).c_str(), L"qingyou.exe") == 0) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

// A message box of the program's: the boxes of other programs on the same desktop (another test's) are not ours
// to read or answer.
HWND MessageBoxWindow()
{
    HWND box = nullptr;
    EnumWindows(MatchProgramBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

BOOL CALLBACK MatchOuterTabs(HWND child, LPARAM data)
{
    wchar_t className[32];
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"SysTabControl32") == 0 && GetParent(child) == GetAncestor(child, GA_ROOT)) {
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
    }
    return TRUE;
}

struct ButtonSearch {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK MatchButton(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<ButtonSearch*>(data);
    wchar_t className[32];
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Button") == 0 && TextOf(child) == search->caption) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM data)
{
    wchar_t className[32];
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") == 0) {
        std::wstring text = TextOf(child);
        if (!text.empty())
            *reinterpret_cast<std::wstring*>(data) += text;
    }
    return TRUE;
}

// The control that holds the focus or holds the window that does (the web control's own windows).
std::wstring FocusedControl(HWND main)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) || !info.hwndFocus)
        return L"none";
    HWND control = info.hwndFocus;
    for (HWND parent = GetParent(control); parent && parent != main; parent = GetParent(control)) {
        wchar_t className[32];
        GetClassNameW(parent, className, 32);
        if (lstrcmpiW(className, L"SysTabControl32") == 0)
            break;
        control = parent;
    }
    if (control == main)
        return L"main";
    wchar_t className[32];
    GetClassNameW(control, className, 32);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return std::wstring(className) + L" " + std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
        TextOf(control);
}

void Press(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void PrintLine(const std::wstring& text)
{
    std::string line = Utf8(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    const DWORD timeoutMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    stepMs = timeoutMs / 5;
    if (command == "main") {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        if (!window)
            return 1;
        RECT rect;
        GetWindowRect(window, &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        PrintLine(TextOf(window));
        return 0;
    }
    if (command == "box") {
        const DWORD start = GetTickCount();
        HWND box = WaitFor(timeoutMs, MessageBoxWindow);
        if (!box)
            return 1;
        // Its text is set once it is shown.
        std::wstring text;
        const DWORD waited = GetTickCount() - start;
        WaitFor(waited < timeoutMs ? timeoutMs - waited : 0, [&]() -> HWND {
            text.clear();
            EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
            return text.empty() ? nullptr : box;
        });
        PrintLine(TextOf(box));
        PrintLine(text);
        std::printf("main visible: %d\n", VisibleMain() != nullptr);
        std::fflush(stdout);
        const WPARAM button = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : IDOK;
        PostMessageW(box, WM_COMMAND, button, 0);
        return 0;
    }
    if (command == "tab" && argc > 4) {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        HWND tabs = nullptr;
        if (window)
            EnumChildWindows(window, MatchOuterTabs, reinterpret_cast<LPARAM>(&tabs));
        if (!tabs)
            return 1;
        const LPARAM at = MAKELPARAM(std::atoi(argv[3]), std::atoi(argv[4]));
        PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(tabs, WM_LBUTTONUP, 0, at);
        return 0;
    }
    if ((command == "click" || command == "visible") && argc > 3) {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        if (!window)
            return 1;
        // The caption as typed, not as the ANSI code page would spell it.
        int count = 0;
        wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
        ButtonSearch search{count > 3 ? wideArguments[3] : L""};
        EnumChildWindows(window, MatchButton, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            return 1;
        if (command == "visible") {
            std::printf("%d\n", IsWindowVisible(search.found) ? 1 : 0);
            return 0;
        }
        // What a click sends, without depending on which window is active.
        PostMessageW(GetParent(search.found), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.found), BN_CLICKED),
                     reinterpret_cast<LPARAM>(search.found));
        return 0;
    }
    if (command == "close") {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        if (!window)
            return 1;
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "altf4") {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        if (!window)
            return 1;
        // Bit 29: Alt is held; the window's default handling turns it into the system menu's Close.
        PostMessageW(window, WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);
        PostMessageW(window, WM_SYSKEYUP, VK_F4, (1 << 29) | (1 << 30) | (1u << 31) | 1);
        return 0;
    }
    if (command == "keys") {
        HWND window = WaitFor(timeoutMs, VisibleMain);
        if (!window)
            return 1;
        // The keyboard goes to the active window; the program activates it in its own time.
        SetForegroundWindow(window);
        const DWORD activating = GetTickCount();
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        while ((!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndActive != window ||
                !info.hwndFocus) &&
               GetTickCount() - activating < stepMs)
            Sleep(20);
        std::wstring focused = FocusedControl(window);
        PrintLine(focused);
        for (int at = 3; at < argc; ++at) {
            const std::string key = argv[at];
            if (key != "tab" && key != "shift+tab")
                return 2;
            Press(key == "tab" ? std::vector<WORD>{VK_TAB} : std::vector<WORD>{VK_SHIFT, VK_TAB});
            // The program takes the keys from its queue in its own time; a key that moves nothing takes a step.
            const DWORD start = GetTickCount();
            const std::wstring before = focused;
            while ((focused = FocusedControl(window)) == before && GetTickCount() - start < stepMs)
                Sleep(20);
            PrintLine(focused);
        }
        return 0;
    }
    if (command == "none") {
        return WaitFor(timeoutMs, [] { return VisibleMain() ? VisibleMain() : MessageBoxWindow(); }) ? 1 : 0;
    }
    return 2;
}
