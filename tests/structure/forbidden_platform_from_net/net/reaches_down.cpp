// Reaches platform/ past runtime/: the include check must refuse this tree.
#include "platform/platform.h"
