#include "platform/linux/font_faces.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>

namespace platform {
namespace {

// A CJK face file is several MB that a caption's few glyphs bring into memory: the bold one is left out of this
// process's font list, and a face lighter than asked for is emboldened (fontconfig's own rule starts at bold; the
// skins' captions ask for semibold).
constexpr char kBoldChineseFromRegular[] = R"(<?xml version="1.0"?>
<fontconfig>
  <selectfont><rejectfont><pattern>
    <patelt name="lang"><string>zh-cn</string></patelt>
    <patelt name="weight"><const>bold</const></patelt>
  </pattern></rejectfont></selectfont>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>demibold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
  </match>
</fontconfig>
)";

}  // namespace

void DrawBoldChineseFromRegularFaces()
{
    FcConfig* config = FcInitLoadConfig();
    const bool applied = config &&
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kBoldChineseFromRegular), FcTrue) &&
        FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    if (!applied)
        std::fputs("qingyou: fontconfig did not take the font rule; bold captions keep their own face\n", stderr);
    // The current configuration holds a reference of its own.
    if (config)
        FcConfigDestroy(config);
}

}  // namespace platform
