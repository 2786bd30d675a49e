// Stands in for the skin engine so the program's own declaration table can be bound and released.
#include <stdint.h>
#include <unistd.h>

int32_t SkinH_AttachRes(const uint8_t* skin, int32_t length, const char* options, int32_t reserved1, int32_t reserved2,
                        int32_t reserved3)
{
    (void)skin;
    (void)options;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    return length + 1;
}

// Tells the probe's reader when the library really leaves the process.
__attribute__((destructor)) static void ReportUnload(void)
{
    static const char line[] = "library=unloaded\n";
    ssize_t ignored = write(1, line, sizeof line - 1);
    (void)ignored;
}
