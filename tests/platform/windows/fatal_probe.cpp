// Calls the skin engine with no SkinH_EL.dll in its run directory: binding fails, which must end
// in the fatal error box and exit code 255.
#include "runtime/library_functions.h"
#include "runtime/runtime.h"

int main()
{
    StartRuntime();
    SkinH_AttachRes(nullptr, 0, "", 0, 0, 0);
    return 0;
}
