#include "tests/support/text_and_files.h"

#include <fstream>
#include <iterator>

std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}
