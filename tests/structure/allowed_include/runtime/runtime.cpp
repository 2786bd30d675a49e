// The runtime is the door to the OS layer.
#include "platform/platform.h"
#include "abi/library_symbol.h"
