// The page's address read as the program's text: the platform's conversions are tested in tests/platform.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"
#include "tests/support/text_and_files.h"

namespace {

// "刷新游戏" navigates to the address the page reported, read as the program's text on the way.
TEST(CodePage, AnAddressAsTextStillNamesTheSameAddress)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::string text;  // code page 936
    };
    const Case cases[] = {
        {"ASCII", "http://127.0.0.1:8713/flash/130342.htm?a=1#b", "http://127.0.0.1:8713/flash/130342.htm?a=1#b"},
        {"Chinese the code page holds", Utf8(u8"http://例子.测试/游戏?名=霜岭"), "http://例子.测试/游戏?名=霜岭"},
        {"a Korean syllable", Utf8(u8"http://h/한"), "http://h/%ED%95%9C"},
        {"an emoji", Utf8(u8"http://h/?q=😀"), "http://h/?q=%F0%9F%98%80"},
        {"held and not held", Utf8(u8"http://h/游한戏"), "http://h/游%ED%95%9C戏"},
        {"a Latin letter without its own form", Utf8(u8"http://h/ä"), "http://h/%C3%A4"},
        {"a percent sign already there", "http://h/%E4%B8%AD%", "http://h/%E4%B8%AD%"},
        {"a byte that starts no character", "http://h/\xFF", "http://h/%FF"},
        {"a cut-off sequence", "http://h/\xE4\xB8", "http://h/%E4%B8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressFromUtf8(c.utf8).View(), c.text) << c.what;
}

}  // namespace
