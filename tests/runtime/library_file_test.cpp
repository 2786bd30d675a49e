// A library file named by path is loaded only when it is whole: damaged copies of a good library
// fail to load, as a missing one does, instead of taking the process down when the loader maps them.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/support/temporary_folder.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

ElfW(Ehdr) HeaderOf(const std::string& image)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, image.data(), sizeof header);
    return header;
}

// Where the file's last loaded segment ends.
size_t EndOfSegments(const std::string& image)
{
    const ElfW(Ehdr) header = HeaderOf(image);
    size_t end = 0;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

template <typename Field> std::string WithField(std::string image, size_t offset, Field value)
{
    std::memcpy(image.data() + offset, &value, sizeof value);
    return image;
}

struct LibraryFileRow {
    const char* what;
    std::function<std::string(const std::string& good)> make;
    bool loads;
};

TEST(LibraryFile, OnlyAWholeLibraryOfOurMachineIsLoaded)
{
    const std::string good = ReadBytes(PROBE_LIBRARY);
    ASSERT_GT(EndOfSegments(good), 4096u) << "the sample library is too small to cut";
    const LibraryFileRow rows[] = {
        {"the whole library", [](const std::string& g) { return g; }, true},
        // cut short
        {"empty", [](const std::string&) { return std::string(); }, false},
        {"cut inside the file header", [](const std::string& g) { return g.substr(0, 20); }, false},
        {"cut inside the program headers",
         [](const std::string& g) { return g.substr(0, HeaderOf(g).e_phoff + sizeof(ElfW(Phdr)) + 8); }, false},
        {"cut at 4096 bytes", [](const std::string& g) { return g.substr(0, 4096); }, false},
        {"a segment past the end", [](const std::string& g) { return g.substr(0, EndOfSegments(g) - 1); }, false},
        {"program headers past the end",
         [](const std::string& g) { return WithField(g, offsetof(ElfW(Ehdr), e_phoff), ElfW(Off){g.size()}); }, false},
        // not of our machine
        {"another machine",
         [](const std::string& g) { return WithField(g, offsetof(ElfW(Ehdr), e_machine), ElfW(Half){EM_S390}); },
         false},
        {"the other class", [](const std::string& g) { return WithField(g, EI_CLASS, char{ELFCLASS32}); }, false},
        {"the other byte order", [](const std::string& g) { return WithField(g, EI_DATA, char{ELFDATA2MSB}); }, false},
        {"not ELF at all", [](const std::string&) { return std::string(9000, 'M'); }, false},
    };
    TemporaryFolder folder;
    for (const LibraryFileRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = folder / (std::string(row.what) + ".dll");
        WriteBytes(path, row.make(good));
        auto library = platform::LoadLibrary(path);
        EXPECT_EQ(static_cast<bool>(library), row.loads);
        if (library) {
            EXPECT_NE(library->Symbol("WhichCopy"), nullptr);
        }
    }
}

// A socket file at the path, left behind when its descriptor closes.
bool MakeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool made = descriptor >= 0 && bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (descriptor >= 0)
        close(descriptor);
    return made;
}

struct SpecialEntryRow {
    const char* what;
    std::string load;  // the path, or a bare name for the search
};

// An entry that is no regular file is passed over at once, as a damaged file is: opening a FIFO for reading
// would wait for a writer for ever, opening a device acts on it.
TEST(LibraryFile, AnEntryThatIsNoRegularFileIsPassedOverAtOnce)
{
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    const std::string fifo = folder / "fifo.dll";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), (folder / "link-to-fifo.dll").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder / "link-to-device.dll").c_str()), 0);
    ASSERT_TRUE(MakeSocketFile(folder / "socket.dll"));
    ASSERT_EQ(mkdir((folder / "folder.dll").c_str(), 0700), 0);
    // On the search path (LD_LIBRARY_PATH), under a name of this run alone.
    const std::string searchName = "fifo-" + std::to_string(getpid()) + ".dll";
    const std::string searchFifo = std::string(PROBE_SEARCH_DIRECTORY) + "/" + searchName;
    ASSERT_EQ(mkfifo(searchFifo.c_str(), 0600), 0);

    const SpecialEntryRow rows[] = {
        {"a FIFO", fifo},
        {"a link to a FIFO", folder / "link-to-fifo.dll"},
        {"a link to a device", folder / "link-to-device.dll"},
        {"a socket", folder / "socket.dll"},
        {"a folder", folder / "folder.dll"},
        {"a FIFO on the search path", searchName},
    };
    for (const SpecialEntryRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto load = std::async(std::launch::async, [&row] { return platform::LoadLibrary(row.load); });
        if (load.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "still loading after 5 s";
            // A reader waiting in open goes on once a writer comes.
            while (load.wait_for(100ms) != std::future_status::ready)
                for (const std::string& end : {fifo, searchFifo})
                    if (const int writer = open(end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                        close(writer);
        }
        EXPECT_FALSE(load.get());
    }
    unlink(searchFifo.c_str());
}

}  // namespace
