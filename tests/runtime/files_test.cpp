// Files and their attributes, on real folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/runtime.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/text_and_files.h"
#include "tests/support/wait_status.h"

namespace {

// The uid and gid that files are handed to, and that the child of AsOrdinaryUser drops to, when
// the suite runs as root.
constexpr uid_t kNobody = 65534;

void PutFile(const std::string& path, const std::string& content)
{
    // The stream truncates, so a longer earlier content is gone; a file that cannot be opened is
    // not reported here and shows up only in the later checks.
    std::ofstream(path, std::ios::binary) << content;
}

ByteArray Bytes(std::string_view text)
{
    // The size comes from the view, not a terminator, so embedded zero bytes stay: "\x90\x00\x03"
    // built with length 3 gives three bytes.
    return ByteArray::FromBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The attributes as they are stored, or "<none>".
std::string StoredAttributes(const std::string& path)
{
    char text[64];
    ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text);
    return length < 0 ? "<none>" : std::string(text, static_cast<size_t>(length));
}

void StoreAttributes(const std::string& path, const std::string& text)
{
    // A failed ASSERT here returns only from this helper, so the calling test goes on with its
    // next steps.
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", text.data(), text.size(), 0), 0) << std::strerror(errno);
}

mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    // The result of stat is not checked: on failure the zeroed status gives a mode of 0.
    stat(path.c_str(), &status);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    return status.st_mode & 07777;
}

class FilesTest : public testing::Test {
protected:
    // Each test gets its own fresh folder, and folder_ / "name" gives a path string inside it.
    TemporaryFolder folder_;
};

struct ExistsCase {
    const char* path;  // inside the folder
    bool expected;
};

TEST_F(FilesTest, FileExistsFindsEntriesAndWildcardMatches)
{
    PutFile(folder_ / "game.exe", "x");
    PutFile(folder_ / "下载[1].exe", "x");  // GBK bytes, as the program's paths are
    ASSERT_EQ(mkdir((folder_ / "skins").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder_ / "dots").c_str(), 0755), 0);
    // A dot-file inside "dots" lets "*den" and "?hidden" show that the wildcards also match a
    // leading dot.
    PutFile(folder_ / "dots/.hidden", "x");

    const ExistsCase cases[] = {
        // plain names
        {"game.exe", true},
        {"skins", true},
        {"missing.exe", false},
        {"nowhere/game.exe", false},
        // wildcards in the last component
        {"*.exe", true},
        {"gam?.exe", true},
        {"g?.exe", false},
        {"*.dll", false},
        {"dots/*den", true},
        {"dots/?hidden", true},
        {"nowhere/*", false},
        // brackets are plain characters and "?" takes a whole two-byte character
        {"下载[1]*", true},
        {"下?[1].exe", true},
        {"下载[2]*", false},
    };
    for (const ExistsCase& c : cases)
        EXPECT_EQ(FileExists((folder_ / c.path).c_str()), c.expected) << c.path;
    // Empty and null paths both answer false rather than failing.
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(FilesTest, WriteFileBytesWritesTheArraysOneAfterTheOther)
{
    std::string path = folder_ / "out.bin";
    ByteArray head = Bytes("MZ");
    ByteArray body = Bytes(std::string("\x90\x00\x03", 3));
    // The empty array in the middle adds nothing: 2 + 0 + 3 bytes give the 5 expected.
    EXPECT_TRUE(WriteFileBytes(path.c_str(), {head, ByteArray(), body}));
    EXPECT_EQ(ReadFile(path), std::string("MZ\x90\x00\x03", 5));
}

TEST_F(FilesTest, WriteFileBytesLeavesExactlyTheNewBytes)
{
    std::string path = folder_ / "out.bin";
    PutFile(path, "a much longer old content");
    EXPECT_TRUE(WriteFileBytes(path.c_str(), {Bytes("new")}));
    EXPECT_EQ(ReadFile(path), "new");

    // An empty array still succeeds and leaves a zero-length file.
    EXPECT_TRUE(WriteFileBytes(path.c_str(), {ByteArray()}));
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FilesTest, WriteFileBytesFailsWhereNoFileCanBeWritten)
{
    ASSERT_EQ(mkdir((folder_ / "skins").c_str(), 0755), 0);
    // Three paths: an empty one, a directory, and a file inside a folder that does not exist.
    const std::string paths[] = {"", folder_ / "skins", folder_ / "nowhere/out.bin"};
    for (const std::string& path : paths)
        EXPECT_FALSE(WriteFileBytes(path.c_str(), {Bytes("x")})) << "'" << path << "'";
    EXPECT_FALSE(WriteFileBytes(nullptr, {Bytes("x")}));
}

TEST_F(FilesTest, WriteFileBytesRefusesReadOnlyHiddenAndSystemFiles)
{
    struct Case {
        const char* stored;
        bool refused;
    };
    // Each of 0x1, 0x2 and 0x4 refuses on its own, and 0x27 refuses with all of them together with
    // 0x20; 0x20 alone and 0x0 let the write through.
    const Case cases[] = {{"0x1", true}, {"0x2", true}, {"0x4", true}, {"0x27", true}, {"0x20", false}, {"0x0", false}};
    for (const Case& c : cases) {
        // The stored text goes into the name, such as "file0x27", so each case writes its own
        // file.
        std::string path = folder_ / (std::string("file") + c.stored);
        PutFile(path, "old");
        StoreAttributes(path, c.stored);  // the write permission stays: only the attribute may refuse
        EXPECT_EQ(WriteFileBytes(path.c_str(), {Bytes("new")}), !c.refused)
            << c.stored << ", running as uid " << geteuid();
        EXPECT_EQ(ReadFile(path), c.refused ? "old" : "new") << c.stored;
    }
}

TEST_F(FilesTest, SetFileAttributesToReplacesTheAttributesAsAWhole)
{
    struct Case {
        int32_t before;  // -1: never set
        int32_t requested;
        const char* stored;
        bool ownerMayWrite;
    };
    const Case cases[] = {
        // only read-only, hidden, system and archive pass
        {-1, 0xFF, "0x27", false},
        {-1, 0x10, "0x0", true},
        {-1, 0x2, "0x2", true},
        // replaced, not added: read-only goes and the owner may write again
        {0x27, 0x2, "0x2", true},
        {0x1, 0x20, "0x20", true},
        {0x1, 0x3, "0x3", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = folder_ / ("file" + std::to_string(n++));
        PutFile(path, "x");
        // A prior value shows that the request replaces it: 0x1 then 0x20 stores "0x20", not
        // "0x21".
        if (c.before >= 0) {
            ASSERT_TRUE(SetFileAttributesTo(path.c_str(), c.before));
        }
        EXPECT_TRUE(SetFileAttributesTo(path.c_str(), c.requested)) << std::hex << c.requested;
        EXPECT_EQ(StoredAttributes(path), c.stored) << std::hex << c.before << " then " << c.requested;
        // The owner's write bit follows the 0x1 bit of the result: 0x27 then 0x2 gives the write
        // bit back.
        EXPECT_EQ((ModeOf(path) & S_IWUSR) != 0, c.ownerMayWrite) << std::hex << c.before << " then " << c.requested;
        if (!c.ownerMayWrite) {
            EXPECT_EQ(ModeOf(path) & 0222, 0u) << "read-only leaves a write permission";
        }
        auto attributes = platform::GetFileAttributes(path);
        ASSERT_TRUE(attributes);
        // The stored hex text is parsed in base 16, so "0x27" must read back as 39.
        EXPECT_EQ(*attributes, std::stoul(c.stored, nullptr, 16));
    }
    EXPECT_FALSE(SetFileAttributesTo((folder_ / "missing").c_str(), 2));
    EXPECT_FALSE(SetFileAttributesTo("", 2));
}

// Runs the check in a child without root, where permissions apply as they do to a user.
int AsOrdinaryUser(bool (*check)(const std::string&), const std::string& path)
{
    // Without root the permissions already apply, so the check runs in this process.
    if (geteuid() != 0)
        return check(path) ? 0 : 1;
    pid_t child = fork();
    if (child == 0) {
        // The gid is changed first because, once the uid is dropped, the process may no longer
        // change it; exit code 3 marks a failed drop, apart from the check's 0 and 1.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        // _exit keeps the forked copy of the test process from running exit handlers.
        _exit(check(path) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child's wait status becomes one code, which the caller compares with 0.
    return DecodeWaitStatus(status).ShellCode();
}

bool MarkReadOnlyThenClear(const std::string& path)
{
    // The && chain stops at the first failed step: read-only must take the owner's write bit, 3
    // must be accepted on a file that is already read-only, and 0 must restore the bit before the
    // write succeeds.
    return SetFileAttributesTo(path.c_str(), 1) && (ModeOf(path) & S_IWUSR) == 0 &&
        SetFileAttributesTo(path.c_str(), 3) && SetFileAttributesTo(path.c_str(), 0) && (ModeOf(path) & S_IWUSR) != 0 &&
        WriteFileBytes(path.c_str(), {Bytes("new")});
}

TEST_F(FilesTest, TheOwnerCanChangeTheAttributesOfAReadOnlyFile)
{
    std::string path = folder_ / "mine.dll";
    PutFile(path, "old");
    // As root, the file goes to kNobody and the folder is opened to 0755, so the child reaches the
    // file as its owner.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    }
    EXPECT_EQ(AsOrdinaryUser(MarkReadOnlyThenClear, path), 0);
    EXPECT_EQ(StoredAttributes(path), "0x0");
    EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(FilesTest, AFileSystemWithoutExtendedAttributesRefusesThem)
{
    std::string mountPoint = folder_ / "ramfs";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    // ramfs keeps no user extended attributes.
    if (mount("none", mountPoint.c_str(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting ramfs was refused (" << std::strerror(errno) << "); needs root";
    // The destructor detaches the mount even when a failed assertion ends the test early; it is
    // declared only after the mount has succeeded.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    std::string path = mountPoint + "/skin.dll";
    EXPECT_TRUE(WriteFileBytes(path.c_str(), {Bytes("old")}));
    mode_t mode = ModeOf(path);
    // The refused change must leave the mode untouched, so the permissions are not changed before
    // the attribute store fails.
    EXPECT_FALSE(SetFileAttributesTo(path.c_str(), 3));
    EXPECT_EQ(ModeOf(path), mode) << "half of the change was made";
    // After the refused change the file stays writable.
    EXPECT_TRUE(WriteFileBytes(path.c_str(), {Bytes("new")}));
    EXPECT_EQ(ReadFile(path), "new");
}

}  // namespace
