// values/ stands on nothing of ours: the include check must refuse this tree.
#include "runtime/runtime.h"
