/*
 * Tests the style text built from a skin: how single colours are written, that every colour and
 * the font family of the sample skin appear in it, that the toolkit parses it without any
 * complaint, and that a hostile font family cannot add rules. Colours are found by searching the
 * text for CssColour's own rendering of each one, so those checks depend on the colour cases
 * holding. CssProblems collects each parsing error with its line number and returns empty when
 * there are none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libraries/skin_engine/gtk/skin_css.h"
#include "tests/libraries/skin_engine/css_check.h"
#include "tests/libraries/skin_engine/sample_skin.h"

using namespace skin;

TEST(SkinCss, Colours)
{
    struct Case {
        Rgba colour;
        const char* css;
    };
    // Opaque colours are written as six hex digits and all others as rgba with alpha divided by
    // 255 to three decimals: 128 / 255 = 0.50196 gives 0.502, and 1 / 255 = 0.0039 gives 0.004.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 255}, "#000000"},
        {{0xff, 0x80, 0x0a, 255}, "#ff800a"},
        {{12, 34, 56, 0}, "rgba(12, 34, 56, 0.000)"},
        {{12, 34, 56, 128}, "rgba(12, 34, 56, 0.502)"},
        {{255, 255, 255, 254}, "rgba(255, 255, 255, 0.996)"},
        {{1, 2, 3, 1}, "rgba(1, 2, 3, 0.004)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CssColour(c.colour), c.css);
}

TEST(SkinCss, EveryColourOfTheSkinIsUsed)
{
    Skin s = SampleSkin();
    std::string css = BuildSkinCss(s);
    // Every look of the skin is listed, and the colours gathered from their stops, borders and
    // texts join the four colours that belong to no look.
    std::vector<const Look*> looks = {
        &s.window.body,         &s.titleBar.active,
        &s.titleBar.backdrop,   &s.titleBar.closeNormal,
        &s.titleBar.closeHover, &s.titleBar.closePressed,
        &s.button.normal,       &s.button.hover,
        &s.button.pressed,      &s.button.focused,
        &s.button.disabled,     &s.entry.normal,
        &s.entry.focused,       &s.entry.disabled,
        &s.tabs.strip,          &s.tabs.page,
        &s.tabs.normal,         &s.tabs.hover,
        &s.tabs.checked,        &s.dialog.body,
    };
    std::vector<Rgba> colours = {s.entry.selection, s.entry.selectionText, s.entry.caret, s.tabs.accent};
    for (const Look* look : looks) {
        for (const GradientStop& stop : look->fill.stops)
            colours.push_back(stop.colour);
        colours.push_back(look->border);
        colours.push_back(look->text);
    }
    for (Rgba colour : colours)
        EXPECT_NE(css.find(CssColour(colour)), std::string::npos) << CssColour(colour);
    EXPECT_NE(css.find("font-family: \"DejaVu Sans\""), std::string::npos);
    EXPECT_NE(css.find("linear-gradient(to right"), std::string::npos) << "the horizontal title bar";
}

TEST(SkinCss, ToolkitReadsTheStyleTextWithoutComplaint)
{
    EXPECT_EQ(CssProblems(BuildSkinCss(SampleSkin())), "");
}

TEST(SkinCss, AFamilyThatWouldBreakTheTextIsLeftOut)
{
    // The reader refuses such a family; a skin built in code must not get it through either.
    Skin s = SampleSkin();
    // The family closes the quoted string and the rule, then opens a new rule; written out as
    // given, "background: red" would appear in the text.
    s.window.font.family = "x\"; } window { background: red; } * { font-family: \"y";
    std::string css = BuildSkinCss(s);
    EXPECT_EQ(css.find("background: red"), std::string::npos);
    EXPECT_EQ(CssProblems(css), "");
}
