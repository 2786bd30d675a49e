// Another OS's web view above the platform layer: the check must refuse this tree.
#include <WebKit/WebKit.h>
