// The bundle of certificates that SSL_CERT_FILE names, the way OpenSSL reads it: trusted in place of the system's
// store by our internet library and by the web view alike, so that both trust the same servers. (POSIX only.)
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

inline constexpr const char* kTrustBundleVariable = "SSL_CERT_FILE";

// The named file, open only when it is a regular file of a bundle's size: a FIFO would block and a device could be
// endless. What was checked is what is read, through the descriptor that was checked (Path()), which stays open
// while this lives: a trust store built on it reads the file again for each connection.
class TrustBundleFile {
public:
    explicit TrustBundleFile(const char* file) : descriptor_(open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        struct stat status;
        if (descriptor_ < 0 || fstat(descriptor_, &status) != 0)
            why_ = std::strerror(errno);
        else if (!S_ISREG(status.st_mode))
            why_ = "not a regular file";
        else if (status.st_size > kLargestBundle)
            why_ = "larger than any bundle of certificates";
        else
            path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~TrustBundleFile()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    TrustBundleFile(const TrustBundleFile&) = delete;
    TrustBundleFile& operator=(const TrustBundleFile&) = delete;

    // Empty when the file cannot be used; WhyUnusable() then says why in the system's words.
    const std::string& Path() const { return path_; }
    const std::string& WhyUnusable() const { return why_; }

private:
    // A bundle of certificates is far smaller; a file past this is no bundle.
    static constexpr off_t kLargestBundle = 16 << 20;

    int descriptor_;
    std::string path_;
    std::string why_;
};
