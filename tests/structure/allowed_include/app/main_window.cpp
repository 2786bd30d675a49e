// The window code reaches the window toolkit through ui.h alone.
#include "platform/ui.h"
#include "runtime/runtime.h"
