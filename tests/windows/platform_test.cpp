// The Win32 platform layer under Wine: files and attributes, binding by name, text conversion,
// the event loop and the fatal error box.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After GoogleTest, which brings windows.h: this takes back the names windows.h maps to its A and W forms.
#include "platform/windows/win32.h"

namespace {

// Wine adds ARCHIVE to every attribute set it reads back, as Windows does to a file just written.
constexpr uint32_t kIgnored = platform::kAttributeArchive;

// The folder that holds the test program, found by cutting ProgramPath at its last backslash; the
// fixtures, probe library and probe program are looked up there.
std::string TestFolder()
{
    auto path = platform::ProgramPath();
    return path->substr(0, path->rfind('\\'));
}

// A fresh folder beside the test program, removed with what it holds.
class Folder {
public:
    // Clear runs first, so leftovers from an earlier run that stopped midway do not change what
    // Entries later reports; each test starts with an empty folder.
    explicit Folder(const std::string& name) : path_(TestFolder() + "\\" + name)
    {
        Clear();
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() { Clear(); }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& Path() const { return path_; }
    // Searches the folder with "\*" and drops "." and ".."; when the folder is absent the first
    // search fails and the list comes back empty.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }

private:
    // Setting NORMAL first takes off read-only, which would otherwise keep DeleteFileA from
    // removing a file a test marked; RemoveDirectoryA succeeds only once the folder is empty.
    void Clear()
    {
        for (const std::string& name : Entries()) {
            SetFileAttributesA((*this / name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((*this / name).c_str());
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string path_;
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line reads or changes it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Views the string's own bytes without copying them, so the string must outlive the span it
// returns.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Process, ProgramPathIsTheWholeWindowsPathOfTheTestProgram)
{
    auto path = platform::ProgramPath();
    ASSERT_TRUE(path);
    // Only the last component is compared, because the folder depends on where the tests run.
    EXPECT_EQ(path->substr(path->rfind('\\') + 1), "windows_platform_test.exe");
    EXPECT_EQ(std::string(platform::kPathSeparator), "\\");
}

TEST(Files, EntryExistsTakesWildcardsInTheLastComponentOnly)
{
    Folder folder("entries");
    WriteAll(folder / "SkinH_EL.dll", "x");
    const struct {
        std::string pattern;
        bool exists;
    } cases[] = {
        {"SkinH_EL.dll", true},
        {"skinh_el.DLL", true},
        {"*.dll", true},
        {"Skin?_EL.dll", true},
        {"*", true},
        {"wininet.dll", false},
        {"*.exe", false},
        {"Skin??_EL.dll", false},
        {"", false},
    };
    for (const auto& entry : cases) {
        // An empty pattern is passed as a truly empty path, not as the folder plus a backslash, so
        // the empty case itself is what gets tested.
        const std::string path = entry.pattern.empty() ? "" : folder / entry.pattern;
        EXPECT_EQ(platform::EntryExists(path), entry.exists) << entry.pattern;
    }
    // A wildcard after a folder that does not exist matches nothing.
    EXPECT_FALSE(platform::EntryExists(folder.Path() + "\\missing\\*.dll"));
}

TEST(Files, AttributesRoundTrip)
{
    Folder folder("attributes");
    const std::string file = folder / "file.bin";
    WriteAll(file, "x");
    // Each set is written and then read back, with kIgnored masked off: hidden read back as hidden
    // plus archive still equals hidden.
    for (uint32_t attributes : {platform::kAttributeHidden, platform::kAttributeReadOnly | platform::kAttributeHidden,
                                platform::kAttributeSystem, 0u}) {
        ASSERT_TRUE(platform::SetFileAttributes(file, attributes));
        auto read = platform::GetFileAttributes(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read & ~kIgnored, attributes);
    }
    // A missing file gives an empty result, not a zero set of attributes.
    EXPECT_FALSE(platform::GetFileAttributes(folder / "missing"));
}

TEST(Files, CreateFileAlwaysRefusesReadOnlyHiddenAndSystemFilesAndLeavesThem)
{
    Folder folder("create_always");
    // Each round writes the file again and clears the attribute at its end, so every attribute is
    // tested on its own and the final CreateFileAlways meets a plain file.
    for (uint32_t attributes : {platform::kAttributeReadOnly, platform::kAttributeHidden, platform::kAttributeSystem}) {
        const std::string file = folder / "kept.bin";
        WriteAll(file, "old");
        ASSERT_TRUE(platform::SetFileAttributes(file, attributes));
        EXPECT_FALSE(platform::CreateFileAlways(file)) << attributes;
        EXPECT_EQ(ReadAll(file), "old");
        ASSERT_TRUE(platform::SetFileAttributes(file, 0));
    }
    // On a plain file the call truncates it, so after Close "new" has fully replaced "old".
    auto created = platform::CreateFileAlways(folder / "kept.bin");
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->Write(Bytes("new")));
    ASSERT_TRUE(created->Close());
    EXPECT_EQ(ReadAll(folder / "kept.bin"), "new");
}

TEST(Files, CreateFileWholeWritesAHiddenFileAndLeavesNoTemporary)
{
    Folder folder("whole");
    const std::string engine = folder / "SkinH_EL.dll";
    // The value i * 7 cut to a char repeats every 256 bytes, so byte 37 holds 259 - 256 = 3; any
    // misplaced or dropped block shows up in the comparison.
    std::string image(300000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(platform::CreateFileWhole(engine, Bytes(image), platform::kAttributeHidden));
    EXPECT_EQ(ReadAll(engine), image);
    EXPECT_EQ(*platform::GetFileAttributes(engine) & ~kIgnored, platform::kAttributeHidden);
    // Only the target's name is left in the folder, so no temporary file stayed behind beside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});
}

TEST(Files, CreateFileWholeNeverReplacesAnEntryAndCleansUpOnFailure)
{
    Folder folder("whole_existing");
    const std::string engine = folder / "SkinH_EL.dll";
    WriteAll(engine, "placed by another copy");
    // An entry already in place is neither overwritten nor joined by a leftover file.
    EXPECT_FALSE(platform::CreateFileWhole(engine, Bytes("ours"), platform::kAttributeHidden));
    EXPECT_EQ(ReadAll(engine), "placed by another copy");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});

    // A missing parent folder makes the call fail and leaves the folder around the target as it
    // was.
    EXPECT_FALSE(platform::CreateFileWhole(folder / "missing\\SkinH_EL.dll", Bytes("ours"), 0));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});
}

TEST(Library, BindsByPathAndRefusesMissingAndDamagedFilesWithoutASystemBox)
{
    auto library = platform::LoadLibrary(TestFolder() + "\\probe_library.dll");
    ASSERT_TRUE(library);
    auto* answer = reinterpret_cast<int (*)()>(library->Symbol("ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An export that is not there gives null while the library stays loaded.
    EXPECT_EQ(library->Symbol("NoSuchExport"), nullptr);

    // A bare name that cannot be found fails, and so does a file that starts like an image but is
    // cut short; neither may raise a dialog that would halt the run.
    EXPECT_FALSE(platform::LoadLibrary("qingyou_no_such_library.dll"));
    Folder folder("library");
    WriteAll(folder / "wininet.dll", "MZ, and then nothing a loader could use");
    EXPECT_FALSE(platform::LoadLibrary(folder / "wininet.dll"));
}

TEST(CodePage, TextsGoBetweenCodePage936AndUtf8)
{
    const struct {
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xC7\xE5\xC0\xED\xB3\xC9\xB9\xA6", "\xE6\xB8\x85\xE7\x90\x86\xE6\x88\x90\xE5\x8A\x9F"},  // 清理成功
    };
    // Each case is checked in both directions, so the conversion must round-trip for texts the
    // code page holds; empty text maps to empty text.
    for (const auto& entry : cases) {
        EXPECT_EQ(platform::AnsiToUtf8(entry.ansi), entry.utf8);
        EXPECT_EQ(platform::Utf8ToAnsi(entry.utf8), entry.ansi);
    }
    // A character the code page lacks becomes "?".
    EXPECT_EQ(platform::Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
}

// Counts WM_APP messages that reach CountingProc; a global is used because the window procedure
// has nowhere else to keep state.
int received = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        ++received;
    // Every message, WM_APP included, still goes to default handling, so creating and destroying
    // the window behave normally.
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(EventLoop, PendingMessagesAreDispatchedAndAQuitIsLeftForTheLoop)
{
    ASSERT_TRUE(platform::InitToolkit());
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.lpszClassName = L"QingyouEventLoopTest";
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never shown and only takes messages sent or
    // posted to it.
    HWND window = CreateWindowW(L"QingyouEventLoopTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_APP, 0, 0);
    Sleep(2);  // not back to back with anything before
    platform::DispatchPendingEvents();
    // One post means exactly one dispatch.
    EXPECT_EQ(received, 1);

    // The quit is requested before the second post; it must survive DispatchPendingEvents, as
    // QuitPending shows, so that RunMessageLoop returns at once instead of blocking.
    platform::QuitMessageLoop();
    PostMessageW(window, WM_APP, 0, 0);
    Sleep(2);
    platform::DispatchPendingEvents();
    EXPECT_TRUE(platform::QuitPending());
    platform::RunMessageLoop();  // returns at once
    DestroyWindow(window);
}

// The id of the process to watch, and the box found for it, which stays null until then.
struct BoxSearch {
    DWORD process;
    HWND box = nullptr;
};

// Stops the enumeration by returning FALSE at the first visible "#32770" dialog owned by the
// watched process.
BOOL CALLBACK FindBoxOf(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<BoxSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16];
    GetClassNameW(window, className, 16);
    if (owner == search->process && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectTexts(HWND child, LPARAM data)
{
    // Texts are joined with no separator, which is enough because the test only looks for
    // substrings.
    wchar_t text[512] = L"";
    GetWindowTextW(child, text, 512);
    *reinterpret_cast<std::wstring*>(data) += text;
    return TRUE;
}

TEST(FatalError, AFunctionThatCannotBeBoundEndsInTheErrorBoxAndExitCodeMinusOne)
{
    const std::string folder = TestFolder();
    // The path is quoted in case it has spaces and widened byte by byte, so it must be ASCII;
    // CreateProcessW needs a writable buffer, which command.data() provides.
    std::wstring command = L"\"" + std::wstring(folder.begin(), folder.end()) + L"\\fatal_probe.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    BoxSearch search{process.dwProcessId};
    // Up to 600 rounds with 50 ms between them, about 30 seconds, for the box to appear.
    for (int wait = 0; wait < 600 && !search.box; ++wait) {
        EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&search));
        if (!search.box)
            Sleep(50);
    }
    ASSERT_NE(search.box, nullptr) << "no box";
    // The box's text is filled in only after it is shown, so there is a short wait before reading
    // it.
    Sleep(200);
    wchar_t caption[64] = L"";
    GetWindowTextW(search.box, caption, 64);
    EXPECT_STREQ(caption, L"\x9519\x8BEF");  // 错误
    std::wstring text;
    EnumChildWindows(search.box, CollectTexts, reinterpret_cast<LPARAM>(&text));
    EXPECT_NE(text.find(L"SkinH_EL.dll"), std::wstring::npos);
    EXPECT_NE(text.find(L"SkinH_AttachRes"), std::wstring::npos);
    // Still there until answered.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    // Posting IDOK answers the box as its OK button would, after which the probe is expected to
    // exit.
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // -1, which a Unix parent of Wine sees as 255.
    EXPECT_EQ(exitCode, 0xFFFFFFFFu);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
