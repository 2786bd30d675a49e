// Of platform/, app/ may include ui.h alone: the include check must refuse this tree.
#include "platform/ui.h"
#include "platform/platform.h"
