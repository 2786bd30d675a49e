// Win32 inside the platform layer: allowed.
#include <windows.h>
