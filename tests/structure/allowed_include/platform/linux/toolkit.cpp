#include <gtk/gtk.h>
#include <dlfcn.h>
