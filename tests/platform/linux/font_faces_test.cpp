// Bold Chinese text comes from the regular face, emboldened; other text keeps the faces it had.
#include "platform/linux/font_faces.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Face {
    std::string file;
    bool emboldened = false;
};

// Runs the steps of an ordinary lookup, parse, config substitution, default substitution, then
// match, so the result reflects whatever rules the current configuration holds; with no match the
// face has no file and is not emboldened.
Face MatchOf(const char* request)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    Face face;
    if (!match)
        return face;
    FcChar8* file = nullptr;
    FcBool embolden = FcFalse;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        face.file = reinterpret_cast<const char*>(file);
    // A match without an embolden property counts as not emboldened.
    face.emboldened = FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
    FcPatternDestroy(match);
    return face;
}

// Lists the fonts with this face's file and reports whether any supports zh-cn exactly; the loop
// stops at the first that does and tolerates a null list.
bool CoversChinese(const Face& face)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(face.file.c_str()));
    FcObjectSet* lang = FcObjectSetBuild(FC_LANG, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, lang);
    bool covers = false;
    for (int i = 0; fonts && i < fonts->nfont && !covers; ++i) {
        FcLangSet* languages = nullptr;
        covers = FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual;
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(lang);
    FcPatternDestroy(pattern);
    return covers;
}

TEST(FontFaces, BoldChineseIsTheRegularFaceEmboldenedAndOtherTextKeepsItsFaces)
{
    const Face chinese = MatchOf("sans-serif:lang=zh-cn");
    if (!CoversChinese(chinese))
        GTEST_SKIP() << "no face with Chinese here";
    // Taken before the change so the Latin bold face can be compared after it.
    const Face latinBoldBefore = MatchOf("sans-serif:lang=en:weight=bold");

    // Every match after this call is expected to see the changed configuration, since each lookup
    // uses the current one.
    platform::DrawBoldChineseFromRegularFaces();

    // The captions ask for semibold; a page of the program's may ask for bold.
    for (const char* weight : {"semibold", "bold"}) {
        SCOPED_TRACE(weight);
        const Face bold = MatchOf((std::string("sans-serif:lang=zh-cn:weight=") + weight).c_str());
        // The bold request must land on the very file of the regular Chinese face, with embolden
        // set in place of a separate bold face.
        EXPECT_EQ(bold.file, chinese.file);
        EXPECT_TRUE(bold.emboldened);
    }
    const Face regular = MatchOf("sans-serif:lang=zh-cn");
    EXPECT_EQ(regular.file, chinese.file);
    EXPECT_FALSE(regular.emboldened);
    // Latin bold must be exactly as before: same file and same embolden flag.
    const Face latinBold = MatchOf("sans-serif:lang=en:weight=bold");
    EXPECT_EQ(latinBold.file, latinBoldBefore.file);
    EXPECT_EQ(latinBold.emboldened, latinBoldBefore.emboldened);
}

}  // namespace
