#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kOurMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOurMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kOurMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kOurMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kOurMachine = EM_RISCV;
#else
#error "the ELF machine of this processor is not named here"
#endif
constexpr unsigned char kOurClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kOurData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

bool ReadAt(int descriptor, void* into, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// `size` bytes from `offset` lie inside a file of `fileSize` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return size <= fileSize && offset <= fileSize - size;
}

// A shared object of our machine whose program headers and segments all lie inside the file. The loader
// maps a file cut short all the same and then dies of SIGBUS on the first page past its end.
bool IsWholeLibraryFile(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    ElfW(Ehdr) header;
    if (!Inside(0, sizeof header, fileSize) || !ReadAt(descriptor, &header, sizeof header, 0))
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kOurClass ||
        header.e_ident[EI_DATA] != kOurData || header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN ||
        header.e_machine != kOurMachine || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM)
        return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (!Inside(header.e_phoff, tableSize, fileSize) || !ReadAt(descriptor, segments.data(), tableSize, header.e_phoff))
        return false;
    bool loadable = false;
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type == PT_NULL)
            continue;
        if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
            return false;
        loadable = loadable || segment.p_type == PT_LOAD;
    }
    return loadable;
}

bool IsWholeLibraryFile(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool whole = IsWholeLibraryFile(descriptor);
    close(descriptor);
    return whole;
}

}  // namespace

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

void* Library::Symbol(const char* exportName) const
{
    return handle_ ? dlsym(handle_, exportName) : nullptr;
}

Result<Library> LoadLibrary(const std::string& fileName)
{
    // A bare name is the system's search; a file named by path is looked at before the loader maps it.
    if (fileName.find('/') != std::string::npos && !IsWholeLibraryFile(fileName))
        return Failure{"open", ENOEXEC};
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return Failure{"dlopen", 0};
    return Library(handle);
}

}  // namespace platform
