// Preloaded into the deploy probe: a file system without extended attributes, as ramfs and some network
// and FAT mounts are.
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>

__attribute__((visibility("default"))) int fsetxattr(int descriptor, const char* name, const void* value, size_t size,
                                                     int flags)
{
    (void)descriptor, (void)name, (void)value, (void)size, (void)flags;
    errno = ENOTSUP;
    return -1;
}

__attribute__((visibility("default"))) int setxattr(const char* path, const char* name, const void* value, size_t size,
                                                    int flags)
{
    (void)path, (void)name, (void)value, (void)size, (void)flags;
    errno = ENOTSUP;
    return -1;
}
