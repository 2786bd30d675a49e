// What both galleries do alike: which skins to show, the program's window shown, each picture's name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "libraries/skin_engine/format/skin_format.h"
#include "skin/skin_data.h"

// The skin numbers from argv[first] on, or every skin when none is given.
inline std::vector<int> SkinNumbers(int argc, char** argv, int first)
{
    std::vector<int> numbers;
    for (int i = first; i < argc; ++i)
        numbers.push_back(std::atoi(argv[i]));
    if (numbers.empty())
        for (int number = 1; number <= kSkinCount; ++number)
            numbers.push_back(number);
    return numbers;
}

// The program's main window made and shown as the program does; false, said on standard error, without one.
inline bool ShowProgramWindow(const char* tool)
{
    PrepareProcess();
    if (!CreateMainWindow()) {
        std::fprintf(stderr, "%s: no main window (is there a display?)\n", tool);
        return false;
    }
    ShowMainWindow();
    return true;
}

// The name of a skin's picture: NN-Name, spaces as underscores.
inline std::string PictureName(int number)
{
    skin::Skin parsed;
    std::string name;
    if (skin::ParseSkin(SkinTableEntry(number).Bytes(), parsed) == skin::SkinError::None)
        name = parsed.name;
    for (char& c : name)
        if (c == ' ')
            c = '_';
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d", number);
    return name.empty() ? prefix : std::string(prefix) + "-" + name;
}
