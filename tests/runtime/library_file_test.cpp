// A library file named by path is loaded only when it is whole: damaged copies of a good library
// fail to load, as a missing one does, instead of taking the process down when the loader maps them.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/runtime/temporary_folder.h"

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

}  // namespace
