// The Win32 platform layer under Wine: files and attributes, binding by name, text conversion,
// the event loop and the fatal error box.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// After GoogleTest, which brings windows.h: this takes back the names windows.h maps to its A and W forms.
#include "platform/windows/win32.h"
#include "tests/support/loopback_server.h"

namespace {

// Wine adds ARCHIVE to every attribute set it reads back, as Windows does to a file just written.
constexpr uint32_t kIgnored = platform::kAttributeArchive;

std::string TestFolder()
{
    auto path = platform::ProgramPath();
    return path->substr(0, path->rfind('\\'));
}

// A fresh folder beside the test program, removed with what it holds.
class Folder {
public:
    explicit Folder(const std::string& name) : path_(TestFolder() + "\\" + name)
    {
        Clear();
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() { Clear(); }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& Path() const { return path_; }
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

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Process, ProgramPathIsTheWholeWindowsPathOfTheTestProgram)
{
    auto path = platform::ProgramPath();
    ASSERT_TRUE(path);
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
        const std::string path = entry.pattern.empty() ? "" : folder / entry.pattern;
        EXPECT_EQ(platform::EntryExists(path), entry.exists) << entry.pattern;
    }
    EXPECT_FALSE(platform::EntryExists(folder.Path() + "\\missing\\*.dll"));
}

TEST(Files, AttributesRoundTrip)
{
    Folder folder("attributes");
    const std::string file = folder / "file.bin";
    WriteAll(file, "x");
    for (uint32_t attributes : {platform::kAttributeHidden, platform::kAttributeReadOnly | platform::kAttributeHidden,
                                platform::kAttributeSystem, 0u}) {
        ASSERT_TRUE(platform::SetFileAttributes(file, attributes));
        auto read = platform::GetFileAttributes(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read & ~kIgnored, attributes);
    }
    EXPECT_FALSE(platform::GetFileAttributes(folder / "missing"));
}

TEST(Files, CreateFileAlwaysRefusesReadOnlyHiddenAndSystemFilesAndLeavesThem)
{
    Folder folder("create_always");
    for (uint32_t attributes : {platform::kAttributeReadOnly, platform::kAttributeHidden, platform::kAttributeSystem}) {
        const std::string file = folder / "kept.bin";
        WriteAll(file, "old");
        ASSERT_TRUE(platform::SetFileAttributes(file, attributes));
        EXPECT_FALSE(platform::CreateFileAlways(file)) << attributes;
        EXPECT_EQ(ReadAll(file), "old");
        ASSERT_TRUE(platform::SetFileAttributes(file, 0));
    }
    auto created = platform::CreateFileAlways(folder / "kept.bin");
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->Write(Bytes("new")));
    ASSERT_TRUE(created->Close());
    EXPECT_EQ(ReadAll(folder / "kept.bin"), "new");
}

// Bytes of an engine's size that no shorter or longer write of them could match by chance.
std::string EngineLikeBytes()
{
    std::string image(300000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    return image;
}

TEST(Files, CreateFileWholeWritesAHiddenFileAndLeavesNoTemporary)
{
    Folder folder("whole");
    const std::string engine = folder / "SkinH_EL.dll";
    const std::string image = EngineLikeBytes();
    ASSERT_TRUE(platform::CreateFileWhole(engine, Bytes(image), platform::kAttributeHidden));
    EXPECT_EQ(ReadAll(engine), image);
    EXPECT_EQ(*platform::GetFileAttributes(engine) & ~kIgnored, platform::kAttributeHidden);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});
}

TEST(Files, CreateFileWholeNeverReplacesAnEntryAndCleansUpOnFailure)
{
    Folder folder("whole_existing");
    const std::string engine = folder / "SkinH_EL.dll";
    WriteAll(engine, "placed by another copy");
    EXPECT_FALSE(platform::CreateFileWhole(engine, Bytes("ours"), platform::kAttributeHidden));
    EXPECT_EQ(ReadAll(engine), "placed by another copy");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});

    EXPECT_FALSE(platform::CreateFileWhole(folder / "missing\\SkinH_EL.dll", Bytes("ours"), 0));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SkinH_EL.dll"});
}

// A write cut short leaves its temporary; a later start removes it, but not one a running write holds, and touches
// nothing a write of the same bytes did not leave.
TEST(Files, RemoveLeftoverTemporariesTakesOnlyWhatAWriteCutShortLeft)
{
    Folder folder("leftovers");
    const std::string engine = folder / "SkinH_EL.dll";
    const std::string image = EngineLikeBytes();
    struct Entry {
        const char* name;
        std::string bytes;
        bool removed;
    };
    const Entry entries[] = {
        // what a write killed midway leaves
        {".SkinH_EL.dll.0123456789ab", image.substr(0, 70000), true},
        {".SkinH_EL.dll.0123456789ac", "", true},
        // named like one, but not what a write of these bytes leaves
        {".SkinH_EL.dll.0123456789ad", "not a part of the engine", false},
        {".SkinH_EL.dll.0123456789ae", image + "!", false},
        {".SkinH_EL.dll.other0123456", image.substr(0, 1000), false},
        {".SkinH_EL.dll.0123456789abc", image.substr(0, 1000), false},
        {"SkinH_EL.dll", image, false},
    };
    for (const Entry& entry : entries)
        WriteAll(folder / entry.name, entry.bytes);
    // A write still running holds its temporary open.
    const std::string held = folder / ".SkinH_EL.dll.0123456789af";
    WriteAll(held, image.substr(0, 1000));
    HANDLE writing = CreateFileA(held.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);

    platform::RemoveLeftoverTemporaries(engine, Bytes(image));
    for (const Entry& entry : entries)
        EXPECT_EQ(GetFileAttributesA((folder / entry.name).c_str()) == INVALID_FILE_ATTRIBUTES, entry.removed)
            << entry.name;
    EXPECT_NE(GetFileAttributesA(held.c_str()), INVALID_FILE_ATTRIBUTES) << "the running write's temporary went";
    EXPECT_EQ(ReadAll(folder / ".SkinH_EL.dll.0123456789ad"), "not a part of the engine");
    CloseHandle(writing);
}

TEST(Library, BindsByPathAndRefusesMissingAndDamagedFilesWithoutASystemBox)
{
    auto library = platform::LoadLibrary(TestFolder() + "\\probe_library.dll");
    ASSERT_TRUE(library);
    auto* answer = reinterpret_cast<int (*)()>(library->Symbol("ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->Symbol("NoSuchExport"), nullptr);

    auto missing = platform::LoadLibrary("qingyou_no_such_library.dll");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Why().error, ERROR_MOD_NOT_FOUND);
    // The log line names the call and the file, and gives the system's words for the code.
    const std::string said = platform::Describe(missing.Why());
    EXPECT_EQ(said.rfind("LoadLibraryW: qingyou_no_such_library.dll: ", 0), 0u) << said;
    EXPECT_GT(said.size(), std::string("LoadLibraryW: qingyou_no_such_library.dll: (126)").size()) << said;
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
    for (const auto& entry : cases) {
        EXPECT_EQ(platform::AnsiToUtf8(entry.ansi), entry.utf8);
        EXPECT_EQ(platform::Utf8ToAnsi(entry.utf8), entry.ansi);
    }
    // A character the code page lacks becomes "?".
    EXPECT_EQ(platform::Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
}

int received = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        ++received;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of this thread that counts the WM_APP it receives.
HWND CountingWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.lpszClassName = L"QingyouCountingWindow";
    RegisterClassW(&windowClass);  // fails harmlessly once registered
    received = 0;
    return CreateWindowW(L"QingyouCountingWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Before the test below, which leaves a quit pending for good.
TEST(BackgroundWork, TheWindowThreadHandlesMessagesAndIsToldOnceOfWorkStillGoing)
{
    ASSERT_TRUE(platform::InitToolkit());
    HWND window = CountingWindow();
    ASSERT_NE(window, nullptr);
    std::atomic<bool> told = false;
    platform::BackgroundWork work([&] {
        for (int i = 0; i < 30000 && !told; ++i)
            Sleep(1);
        platform::DispatchPendingEvents();  // the message below is the window thread's, not this one's
        PostMessageW(window, WM_APP, 0, 0);
        Sleep(100);
    });
    int timesStillGoing = 0;
    work.Wait([&] {
        ++timesStillGoing;
        told = true;
    });
    EXPECT_EQ(received, 1);
    EXPECT_EQ(timesStillGoing, 1);
    DestroyWindow(window);
}

TEST(EventLoop, PendingMessagesAreDispatchedAndAQuitIsLeftForTheLoop)
{
    ASSERT_TRUE(platform::InitToolkit());
    HWND window = CountingWindow();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_APP, 0, 0);
    Sleep(2);  // not back to back with anything before
    platform::DispatchPendingEvents();
    EXPECT_EQ(received, 1);

    platform::QuitMessageLoop();
    PostMessageW(window, WM_APP, 0, 0);
    Sleep(2);
    platform::DispatchPendingEvents();
    EXPECT_TRUE(platform::QuitPending());
    platform::RunMessageLoop();  // returns at once
    DestroyWindow(window);
}

struct BoxSearch {
    DWORD process;
    HWND box = nullptr;
};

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
    wchar_t text[512] = L"";
    GetWindowTextW(child, text, 512);
    *reinterpret_cast<std::wstring*>(data) += text;
    return TRUE;
}

BOOL CALLBACK FindStaticText(HWND child, LPARAM data)
{
    wchar_t className[16] = L"";
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
        *reinterpret_cast<bool*>(data) = true;
        return FALSE;
    }
    return TRUE;
}

// A shown box's caption and texts, once its text is set (just after it shows); waits up to 30 s for that.
void ReadBox(HWND box, std::wstring& caption, std::wstring& text)
{
    bool set = false;
    for (int wait = 0; wait < 600 && !set; ++wait) {
        EnumChildWindows(box, FindStaticText, reinterpret_cast<LPARAM>(&set));
        if (!set)
            Sleep(50);
    }
    wchar_t buffer[64] = L"";
    GetWindowTextW(box, buffer, 64);
    caption = buffer;
    EnumChildWindows(box, CollectTexts, reinterpret_cast<LPARAM>(&text));
}

TEST(FatalError, AFunctionThatCannotBeBoundEndsInTheErrorBoxAndExitCodeMinusOne)
{
    const std::string folder = TestFolder();
    std::wstring command = L"\"" + std::wstring(folder.begin(), folder.end()) + L"\\fatal_probe.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    BoxSearch search{process.dwProcessId};
    for (int wait = 0; wait < 600 && !search.box; ++wait) {
        EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&search));
        if (!search.box)
            Sleep(50);
    }
    ASSERT_NE(search.box, nullptr) << "no box";
    std::wstring caption, text;
    ReadBox(search.box, caption, text);
    EXPECT_EQ(caption, L"\x9519\x8BEF");  // 错误
    EXPECT_NE(text.find(L"SkinH_EL.dll"), std::wstring::npos);
    EXPECT_NE(text.find(L"SkinH_AttachRes"), std::wstring::npos);
    // Still there until answered.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // -1, which a Unix parent of Wine sees as 255.
    EXPECT_EQ(exitCode, 0xFFFFFFFFu);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

std::string Narrow(const std::wstring& text)
{
    std::string out(text.size() * 3, '\0');
    out.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                       out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

struct ProbeRun {
    std::wstring caption;  // of the message box it showed, if any
    std::wstring text;
    std::string output;
    DWORD exitCode = 0;
};

// Runs binding_probe.exe from its own run directory with these arguments, reads what it prints and answers the
// message box it shows, if any; gives up after 60 s.
ProbeRun RunBindingProbe(const std::string& arguments)
{
    ProbeRun run;
    const std::string folder = TestFolder() + "\\binding";
    std::string command = "\"" + folder + "\\binding_probe.exe\" " + arguments;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inherited, 0))
        return run;
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                        &startup, &process);
    CloseHandle(writer);
    if (!started) {
        CloseHandle(reader);
        run.exitCode = 0xDEAD;
        return run;
    }
    std::thread collect([&] {
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(reader, buffer, sizeof buffer, &count, nullptr) && count > 0)
            run.output.append(buffer, count);
    });
    BoxSearch search{process.dwProcessId};
    for (int wait = 0; wait < 1200; ++wait) {
        EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&search));
        if (search.box || WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
            break;
    }
    if (search.box) {
        ReadBox(search.box, run.caption, run.text);
        PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 0xDEAD);
    collect.join();
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(reader);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

TEST(Binding, TheEnginesStdcallExportIsBoundByItsPlainNameAndLeavesTheStackWhereItWas)
{
    ProbeRun run = RunBindingProbe("engine");
    EXPECT_EQ(run.caption, L"") << "box: " << Narrow(run.text);
    // An empty skin, then an option the engine does not know: each refused with its own code.
    EXPECT_EQ(run.output, "1 20\n");
    EXPECT_EQ(run.exitCode, 0u);
}

// Only a 32-bit callee removes its own arguments; an x86-64 caller removes them itself, so nothing unbalances there.
#ifdef __i386__
constexpr bool kCallsCanUnbalanceTheStack = true;
#else
constexpr bool kCallsCanUnbalanceTheStack = false;
#endif

TEST(Binding, ACallThatLeavesTheStackElsewhereEndsInTheFatalBoxAndExitCodeMinusOne)
{
    const struct {
        const char* mode;
        bool balanced;
    } cases[] = {
        {"balanced", true},
        {"pops-nothing", false},
        {"pops-eight", false},
    };
    for (const auto& entry : cases) {
        ProbeRun run = RunBindingProbe(entry.mode);
        if (entry.balanced || !kCallsCanUnbalanceTheStack) {
            EXPECT_EQ(run.caption, L"") << entry.mode << " box: " << Narrow(run.text);
            EXPECT_EQ(run.output, "42\n") << entry.mode;
            EXPECT_EQ(run.exitCode, 0u) << entry.mode;
            continue;
        }
        EXPECT_EQ(run.caption, L"\x9519\x8BEF") << entry.mode;  // 错误
        EXPECT_NE(run.text.find(L"\x8C03\x7528" L"DLL\x547D\x4EE4\x540E\x53D1\x73B0\x5806\x6808\x9519\x8BEF"),
                  std::wstring::npos)
            << entry.mode << ": " << Narrow(run.text);  // 调用DLL命令后发现堆栈错误
        EXPECT_NE(run.text.find(L"\x9519\x8BEF\x4EE3\x7801\xFF1A" L"6"), std::wstring::npos)
            << entry.mode << ": " << Narrow(run.text);  // 错误代码：6
        EXPECT_EQ(run.output, "") << entry.mode << ": the call's result was used";
        EXPECT_EQ(run.exitCode, 0xFFFFFFFFu) << entry.mode;
    }
}

TEST(Binding, TheSystemsWininetAnsiFunctionsCarryTheRequestAndItsAnswer)
{
    const std::string body = "\xC7\xE5\xC0\xED\xB3\xC9\xB9\xA6";  // 清理成功 in code page 936
    LoopbackServer server(Reply(HttpResponse(body, "200 OK", "X-Answer: yes\r\n")));
    ProbeRun run = RunBindingProbe("wininet " + server.Address("/kestu/713.txt?a=1"));
    // The request is on record before the answer goes out, so the probe's end is the exchange's.
    const std::vector<ReceivedRequest> requests = server.Requests();
    const std::string request = requests.empty() ? "" : requests.front().head + requests.front().body;
    EXPECT_EQ(run.caption, L"") << "box: " << Narrow(run.text);
    EXPECT_EQ(run.exitCode, 0u);
    // The method, path, headers and data as the program gave them.
    EXPECT_EQ(request.rfind("POST /kestu/713.txt?a=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nX-Probe: 1\r\n"), std::string::npos) << request;
    ASSERT_GE(request.size(), 8u) << request;
    EXPECT_EQ(request.substr(request.size() - 8), "\r\n\r\nping") << request;
    // The header block the program reads, then the body as the server sent it.
    EXPECT_EQ(run.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("X-Answer: yes\r\n"), std::string::npos) << run.output;
    ASSERT_GE(run.output.size(), body.size());
    EXPECT_EQ(run.output.substr(run.output.size() - body.size()), body);
}

}  // namespace
