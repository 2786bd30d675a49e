// The OS layer stands below the libraries loaded by name: the include check must refuse this tree.
#include "libraries/library_symbol.h"
