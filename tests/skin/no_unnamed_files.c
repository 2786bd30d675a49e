// Preloaded into the deploy probe: refuses unnamed files as some file systems do, marking each refusal in
// QY_REFUSAL_MARK.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

static int Refuse(void)
{
    const char* mark = getenv("QY_REFUSAL_MARK");
    if (mark) {
        int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
        int descriptor = realOpen(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            close(descriptor);
    }
    errno = EOPNOTSUPP;
    return -1;
}

// Refuses unnamed files and passes every other open on to the C library's own.
static int Intercept(const char* name, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return Refuse();
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

// The mode argument is there only when the flags ask for one.
#define INTERCEPT(name)                                                                                                \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...)                                  \
    {                                                                                                                  \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | __O_TMPFILE)) {                                                                         \
            va_list arguments;                                                                                         \
            va_start(arguments, flags);                                                                                \
            mode = va_arg(arguments, mode_t);                                                                          \
            va_end(arguments);                                                                                         \
        }                                                                                                              \
        return Intercept(#name, path, flags, mode);                                                                    \
    }

INTERCEPT(open)
INTERCEPT(open64)
