// skin_gallery_win32 SKIN_SOURCES OUTPUT_FOLDER [NUMBER...]: a window of the program's kinds of controls (nested
// tabs, buttons, edit boxes, texts) drawn by the Windows engine in each skin, saved as OUTPUT_FOLDER/NN.bmp.
// Meant for Wine on a private X display; see make_gallery.sh.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libraries/skin_engine/format/skin_format.h"
#include "libraries/skin_engine/skin_engine_api.h"
#include "tools/skinc/skin_source.h"

namespace {

using AttachCall = SkinH_AttachRes_t*;

std::vector<uint8_t> CompiledSkin(const std::string& folder, int number)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%02d.skin", number);
    skin::Skin compiled;
    std::string error;
    if (!skin::CompileSkinFile(folder + "/" + name, compiled, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return skin::EncodeSkin(compiled);
}

void Pump(DWORD milliseconds)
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

HWND Control(const wchar_t* kind, const wchar_t* text, DWORD style, RECT at, HWND parent, DWORD exStyle = 0)
{
    return CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right, at.bottom,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void AddTabs(HWND tabs, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(name);
        TabCtrl_InsertItem(tabs, TabCtrl_GetItemCount(tabs), &item);
    }
}

// The window the pictures show: outer tabs holding inner tabs, as the editor below the game area does.
HWND MakeWindow()
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof(frameClass);
    frameClass.lpfnWndProc = DefWindowProcW;
    frameClass.hInstance = GetModuleHandleW(nullptr);
    frameClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frameClass.lpszClassName = L"QyGalleryFrame";
    RegisterClassExW(&frameClass);
    HWND frame =
        CreateWindowExW(0, frameClass.lpszClassName, L"Skin gallery", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 20, 20,
                        560, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Control(L"STATIC", L"Game area (the web control)", SS_CENTER | SS_CENTERIMAGE | WS_BORDER, {12, 10, 520, 90},
            frame);
    HWND outer = Control(WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, {12, 110, 520, 200}, frame);
    AddTabs(outer, {L"Values", L"Items", L"Settings"});
    HWND inner = Control(WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, {10, 32, 360, 158}, outer);
    AddTabs(inner, {L"Hero", L"Party", L"Bag"});
    Control(L"STATIC", L"Gold", 0, {12, 36, 60, 20}, inner);
    Control(L"EDIT", L"99999", ES_AUTOHSCROLL, {76, 34, 120, 24}, inner, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", L"Apply", BS_PUSHBUTTON, {210, 33, 90, 28}, inner);
    Control(L"STATIC", L"Level", 0, {12, 72, 60, 20}, inner);
    Control(L"EDIT", L"", ES_AUTOHSCROLL | WS_DISABLED, {76, 70, 120, 24}, inner, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", L"Locked", BS_PUSHBUTTON | WS_DISABLED, {210, 69, 90, 28}, inner);
    Control(L"BUTTON", L"Refresh game", BS_PUSHBUTTON, {384, 40, 120, 28}, outer);
    HWND pressed = Control(L"BUTTON", L"Clear cache", BS_PUSHBUTTON, {384, 80, 120, 28}, outer);
    SendMessageW(pressed, BM_SETSTATE, TRUE, 0);
    Control(L"BUTTON", L"Close", BS_DEFPUSHBUTTON, {432, 320, 100, 28}, frame);
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);
    return frame;
}

bool SavePicture(HWND frame, const std::string& path)
{
    RECT area{};
    GetWindowRect(frame, &area);
    int width = area.right - area.left, height = area.bottom - area.top;
    HDC window = GetWindowDC(frame);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER header{sizeof(header), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(frame, window);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: skin_gallery_win32 SKIN_SOURCES OUTPUT_FOLDER [NUMBER...]\n");
        return 2;
    }
    std::string sources = argv[1], output = argv[2];
    std::vector<int> numbers;
    for (int i = 3; i < argc; ++i)
        numbers.push_back(std::atoi(argv[i]));
    if (numbers.empty())
        for (int number = 1; number <= 58; ++number)
            numbers.push_back(number);

    wchar_t path[MAX_PATH * 4] = {};
    std::wstring self(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4));
    HMODULE engine = LoadLibraryW((self.substr(0, self.find_last_of(L"\\/") + 1) + L"SkinH_EL.dll").c_str());
    auto attach = engine != nullptr
        ? reinterpret_cast<AttachCall>(reinterpret_cast<void*>(GetProcAddress(engine, "SkinH_AttachRes")))
        : nullptr;
    if (attach == nullptr) {
        std::fprintf(stderr, "skin_gallery_win32: no SkinH_AttachRes in SkinH_EL.dll beside the gallery\n");
        return 1;
    }

    HWND frame = MakeWindow();
    Pump(200);
    int failures = 0;
    for (int number : numbers) {
        std::vector<uint8_t> bytes = CompiledSkin(sources, number);
        int32_t result = attach(bytes.data(), static_cast<int32_t>(bytes.size()), "", 0, 0, 0);
        char name[32];
        std::snprintf(name, sizeof(name), "/%02d.bmp", number);
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump(100);
        if (result != 0 || !SavePicture(frame, output + name)) {
            std::fprintf(stderr, "skin_gallery_win32: skin %d: result %d\n", number, static_cast<int>(result));
            ++failures;
        }
    }
    DestroyWindow(frame);
    return failures == 0 ? 0 : 1;
}
