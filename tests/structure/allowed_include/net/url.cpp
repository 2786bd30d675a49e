// Mentions gtk/gtk.h in a comment and includes only its own headers.
#include "net/url.h"
