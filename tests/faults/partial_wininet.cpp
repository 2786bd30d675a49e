// A wininet.dll that answers every call with "no data" and lacks the export whose QY_OMIT_<name> is defined.
#include <cstdint>

namespace {
// Every handle-returning export returns this address, so each such handle is non-null and they are
// all the same pointer.
int handle = 1;
}

extern "C" {

// The variadic signature accepts whatever the caller passes and ignores it.
#define QY_HANDLE_EXPORT(name)                                                                                         \
    __attribute__((visibility("default"))) void* name(...)                                                             \
    {                                                                                                                  \
        return &handle;                                                                                                \
    }
// Returns 1 for every call, so each BOOL-style call reports success.
#define QY_TRUE_EXPORT(name)                                                                                           \
    __attribute__((visibility("default"))) int name(...)                                                               \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

#ifndef QY_OMIT_InternetOpenA
// Each export is compiled in unless its QY_OMIT_ macro is defined. A build with one macro defined
// yields a library lacking exactly that export.
QY_HANDLE_EXPORT(InternetOpenA)
#endif
#ifndef QY_OMIT_InternetConnectA
QY_HANDLE_EXPORT(InternetConnectA)
#endif
#ifndef QY_OMIT_HttpOpenRequestA
QY_HANDLE_EXPORT(HttpOpenRequestA)
#endif
#ifndef QY_OMIT_InternetSetOptionA
QY_TRUE_EXPORT(InternetSetOptionA)
#endif
#ifndef QY_OMIT_HttpSendRequestA
QY_TRUE_EXPORT(HttpSendRequestA)
#endif
#ifndef QY_OMIT_HttpQueryInfoA
QY_TRUE_EXPORT(HttpQueryInfoA)
#endif
#ifndef QY_OMIT_InternetCloseHandle
QY_TRUE_EXPORT(InternetCloseHandle)
#endif
#ifndef QY_OMIT_InternetReadFile
// The body is empty: nothing read, and the read succeeded.
__attribute__((visibility("default"))) int InternetReadFile(void*, void*, uint32_t, uint32_t* read)
{
    *read = 0;
    // Success with zero bytes read is how a wininet read reports the end of the data.
    return 1;
}
#endif
}
