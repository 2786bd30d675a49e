// What this process writes to standard error meanwhile, kept and written on when taken.
#pragma once

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class StandardErrorCopy {
public:
    StandardErrorCopy()
    {
        char pattern[] = "/tmp/qy-stderr-XXXXXX";
        // Unlinked at once, so the file lives only through copy_.
        copy_ = mkstemp(pattern);
        unlink(pattern);
        std::fflush(stderr);
        dup2(copy_, STDERR_FILENO);
    }
    StandardErrorCopy(const StandardErrorCopy&) = delete;
    StandardErrorCopy& operator=(const StandardErrorCopy&) = delete;
    std::string Take()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        // Sized by seeking to the end, then read from the start; a short read gives an empty copy.
        std::string said(static_cast<size_t>(lseek(copy_, 0, SEEK_END)), '\0');
        if (pread(copy_, said.data(), said.size(), 0) != static_cast<ssize_t>(said.size()))
            said.clear();
        std::fputs(said.c_str(), stderr);
        return said;
    }
    ~StandardErrorCopy()
    {
        close(copy_);
        close(saved_);
    }

private:
    // Initialised before the constructor body, so the original is saved before dup2 replaces it.
    int saved_ = dup(STDERR_FILENO);
    int copy_ = -1;
};
