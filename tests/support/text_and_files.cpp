#include "tests/support/text_and_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    try {
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};  // a file of /proc whose process ended while it was read
    }
}

int OpenDescriptorCount()
{
    std::filesystem::directory_iterator entries("/proc/self/fd");
    // Less the one the listing itself holds open.
    return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator())) - 1;
}
