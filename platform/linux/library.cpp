#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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
    // Only a regular file is opened at all: opening a FIFO waits for a writer, a device's open acts on the device.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Non-blocking all the same, for an entry replaced in between.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return false;
    const bool whole = IsWholeLibraryFile(descriptor);
    close(descriptor);
    return whole;
}

// The folders the loader searches for a bare name, in its order (library path, the program's run path,
// the system's folders); the loader's cache is not among them.
std::vector<std::string> SearchFolders()
{
    void* program = dlopen(nullptr, RTLD_NOW);
    std::vector<std::string> folders;
    Dl_serinfo size;
    if (program && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<std::max_align_t> room(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(room.data());
        *info = size;
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned int i = 0; i < info->dls_cnt; ++i)
                folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    if (program)
        dlclose(program);
    return folders;
}

// dlopen, with the loader's own reason when it refuses.
Result<Library> Open(const std::string& name)
{
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return Failure{"dlopen", 0, why ? why : ""};
    }
    return Library(handle);
}

// The system's search for a bare name, passing over a damaged file as if it were absent.
Result<Library> LoadFromSearch(const std::string& fileName)
{
    bool passedOver = false;
    for (const std::string& folder : SearchFolders()) {
        // An empty entry stands for the working directory.
        const std::string path = (folder.empty() ? "." : folder) + "/" + fileName;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        if (!IsWholeLibraryFile(path)) {
            passedOver = true;
            continue;
        }
        // A whole file the loader still refuses (a missing dependency) is passed over too, as the loader would.
        if (auto library = Open(path))
            return library;
    }
    // Left to the loader's cache, unless that would lead it to a damaged file passed over here.
    if (passedOver)
        return Failure{"IsWholeLibraryFile", ENOEXEC,
                       fileName + ": no whole copy on the search path, only damaged ones"};
    return Open(fileName);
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
    if (fileName.find('/') == std::string::npos)
        return LoadFromSearch(fileName);
    // A missing file is left to the loader, whose reason names it.
    if (access(fileName.c_str(), F_OK) == 0 && !IsWholeLibraryFile(fileName))
        return Failure{"IsWholeLibraryFile", ENOEXEC, fileName + ": not a whole shared object of this machine"};
    return Open(fileName);
}

}  // namespace platform
