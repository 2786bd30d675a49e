// Windows of this thread on the screen, for the Windows gallery and the Windows skin engine's test.
#pragma once

#include <windows.h>

// Lets the windows and the engine draw for a while: every message of this thread handled meanwhile.
inline void Settle(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}
