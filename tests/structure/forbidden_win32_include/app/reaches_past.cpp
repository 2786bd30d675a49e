// Win32 above the platform layer: the check must refuse this tree.
#include <windows.h>
