// skinc SOURCE OUTPUT: compiles one skin source into a ".SHE" skin file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/skinc/skin_source.h"
#include "libraries/skin_engine/format/skin_format.h"

namespace {

// Prints the message with a "skinc: " prefix and gives 1 for main to return as its exit status.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "skinc: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Fail("usage: skinc SOURCE OUTPUT");
    std::filesystem::path sourcePath = argv[1];
    std::filesystem::path outputPath = argv[2];

    skin::Skin compiled;
    std::string error;
    if (!skin::CompileSkinFile(sourcePath, compiled, error))
        return Fail(error);

    // Encoding, parsing back and comparing all happen before the output file is opened, so a
    // failing skin leaves any existing output untouched.
    std::vector<uint8_t> bytes = skin::EncodeSkin(compiled);
    // What the engine reads back must be exactly what was written.
    skin::Skin readBack;
    skin::SkinError readError = skin::ParseSkin(bytes, readBack);
    if (readError != skin::SkinError::None || !(readBack == compiled))
        return Fail(sourcePath.string() + ": the written skin does not read back (" + skin::SkinErrorName(readError) +
                    ")");

    // Truncating overwrites an older file. Closing before the check makes errors from the final
    // flush count, and on failure the partial file is removed.
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::filesystem::remove(outputPath);
        return Fail("cannot write " + outputPath.string());
    }
    return 0;
}
