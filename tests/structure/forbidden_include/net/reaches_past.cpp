// Reaches the toolkit past runtime/: the include check must refuse this tree.
#include <gtk/gtk.h>
