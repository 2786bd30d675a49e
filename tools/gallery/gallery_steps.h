// The name of a skin's picture in both galleries: NN-Name, spaces as underscores.
#pragma once

#include <cstdio>
#include <string>

#include "libraries/skin_engine/format/skin_format.h"
#include "skin/skin_data.h"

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
