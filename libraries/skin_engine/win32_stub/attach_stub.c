/*
 * Exports a skin-attach entry point that ignores the skin bytes and options and only checks the
 * buffer.
 */
#include <stdint.h>

#if defined(__i386__)
#define QY_STDCALL __attribute__((stdcall))
#else
#define QY_STDCALL
#endif

__declspec(dllexport) int32_t QY_STDCALL SkinH_AttachRes(const uint8_t* skin, int32_t length, const char* options,
                                                         int32_t reserved1, int32_t reserved2, int32_t reserved3)
{
    (void)skin;
    (void)options;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    /* Returns 0 for a non-null buffer of positive length, and -1 otherwise. */
    return skin && length > 0 ? 0 : -1;
}
