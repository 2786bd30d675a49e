// The platform's own file operations, on a real folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/text_and_files.h"

namespace {

class PlatformFilesTest : public testing::Test {
protected:
    // Each test gets a fresh folder through the fixture, so names made by one test never collide
    // with another's.
    TemporaryFolder folder_;
};

TEST_F(PlatformFilesTest, UniqueFilesMoveWithoutReplacingAndAreRemoved)
{
    auto first = platform::CreateUniqueFile(folder_.Path(), "skin");
    auto second = platform::CreateUniqueFile(folder_.Path(), "skin");
    ASSERT_TRUE(first && second);
    // Each result binds by reference to its file and its path.
    auto& [firstFile, firstPath] = *first;
    auto& [secondFile, secondPath] = *second;
    EXPECT_NE(firstPath, secondPath);
    // rfind with position 0 matches only at the start, so this checks the path begins with the
    // folder joined with "skin".
    EXPECT_EQ(firstPath.rfind(folder_ / "skin", 0), 0u) << firstPath;
    const uint8_t content[] = {'M', 'Z'};
    ASSERT_TRUE(firstFile.Write(content));
    ASSERT_TRUE(firstFile.Close());

    // The second unique file already exists, empty, so the move must fail with EEXIST and leave
    // both files' contents as they were.
    auto refused = platform::MoveFileNoReplace(firstPath, secondPath);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Why().error, EEXIST);
    EXPECT_EQ(ReadFile(firstPath), "MZ");
    EXPECT_EQ(ReadFile(secondPath), "");

    std::string target = folder_ / "SkinH_EL.dll";
    EXPECT_TRUE(platform::MoveFileNoReplace(firstPath, target));
    EXPECT_FALSE(std::filesystem::exists(firstPath));
    EXPECT_EQ(ReadFile(target), "MZ");

    EXPECT_TRUE(platform::RemoveFile(target));
    EXPECT_FALSE(std::filesystem::exists(target));
    // Removing the same path twice fails the second time with ENOENT.
    auto again = platform::RemoveFile(target);
    EXPECT_FALSE(again);
    EXPECT_EQ(again.Why().error, ENOENT);
}

}  // namespace
