/*
 * Checks how the probe writes the embedded skin engine into its own folder at start. Each test
 * copies the probe into a fresh RunFolder, may change that folder first (mounts, preloaded
 * libraries, entries already there), runs one or more probes without a display, then compares the
 * folder's listing, the engine's bytes against SkinEngineImage and its stored DOS attribute text.
 * Mounting needs privileges the machine may lack; such cases are collected and reported as a skip
 * once the other cases have run. A RunFolder detaches its mounts before its TemporaryFolder member
 * is removed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "skin/skin_data.h"
#include "tests/support/program_runner.h"
#include "tests/support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// Temporaries the probe leaves are named "." + this name + "." + a suffix, which the leftover test
// checks and imitates.
const std::string kEngineName = "SkinH_EL.dll";
const std::string kProbeName = "probe";

// A file that cannot be opened reads as no bytes.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A vector, so that == can compare it with what ReadBytes returns.
std::vector<uint8_t> EngineImage()
{
    auto bytes = SkinEngineImage().Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A temporary folder holding a copy of the probe, which takes it as its run directory.
class RunFolder {
public:
    // The mounts go before the folder does, which its member's end removes.
    ~RunFolder()
    {
        // The destructor body runs before folder_ is destroyed, so the folder is removed from the
        // underlying directory, not from inside a mount; NoteMount's front insertion makes the
        // latest mount go first.
        for (const std::string& mount : mounts_)
            umount2(mount.c_str(), MNT_DETACH);
    }
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path Engine() const { return path_ / kEngineName; }
    // copy_file throws when the target exists, so each folder takes the probe once, after any
    // mount that should hold it.
    void CopyProbe() const { fs::copy_file(SKIN_DEPLOY_PROBE, path_ / kProbeName); }
    void NoteMount(const std::string& mount) { mounts_.insert(mounts_.begin(), mount); }

    // Starts the probe; without a display, so it does no more than a start would before its window.
    ChildProcess Start(const std::vector<std::string>& extraEnvironment = {}) const
    {
        // With both display variables removed the probe cannot open a window, so it stops after
        // the steps a start does before one.
        ChildProcess::Options options{.argv = {(path_ / kProbeName).string()},
                                      .removedVariables = {"DISPLAY", "WAYLAND_DISPLAY"}};
        for (const std::string& variable : extraEnvironment) {
            // Split at the first '=': "LD_PRELOAD=a:b" gives name "LD_PRELOAD" and value "a:b".
            const size_t equals = variable.find('=');
            options.environment.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
        }
        return ChildProcess(options);
    }
    // As a shell reports it; -1 when it has not ended within the limit.
    static int Wait(ChildProcess probe)
    {
        const auto status = probe.WaitForExit(std::chrono::minutes(1));
        // A probe killed by SIGKILL reports 128 + 9 = 137, as the leftover test expects.
        return status ? status->ShellCode() : -1;
    }
    int Run() const { return Wait(Start()); }

private:
    TemporaryFolder folder_;
    // Initialised from folder_, which is declared first and so exists already.
    fs::path path_ = folder_.Path();
    std::vector<std::string> mounts_;
};

}  // namespace

TEST(SkinDeploy, FirstStartWritesTheWholeEngineHiddenAndNothingElse)
{
    RunFolder folder;
    folder.CopyProbe();
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{kEngineName, kProbeName}));
    EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage());
    // Exactly "0x2": no other attribute is stored beside hidden.
    EXPECT_EQ(StoredDosAttributes(folder.Engine()), "0x2") << "hidden must be its only attribute";
}

// Where the file system has no unnamed files, the named temporary file still gives the same result.
TEST(SkinDeploy, WithoutUnnamedFilesTheNamedTemporaryWritesTheSameEngine)
{
    RunFolder folder;
    folder.CopyProbe();
    // The refusal mark lives in a folder of its own so it never shows in the run folder's listing.
    RunFolder marks;
    const fs::path refused = marks.Path() / "refused";
    ASSERT_EQ(RunFolder::Wait(
                  folder.Start({std::string("LD_PRELOAD=") + NO_UNNAMED_FILES, "QY_REFUSAL_MARK=" + refused.string()})),
              0);
    // Without the mark the test could pass without ever taking the named-temporary path.
    ASSERT_TRUE(fs::exists(refused)) << "an unnamed file was never asked for";
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{kEngineName, kProbeName}));
    EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage());
    EXPECT_EQ(StoredDosAttributes(folder.Engine()), "0x2") << "hidden must be its only attribute";
}

struct NoAttributesFolder {
    const char* what;
    // Makes the folder keep no extended attributes; false with a reason to skip when this machine cannot.
    std::function<bool(RunFolder&, std::vector<std::string>& environment, std::string& why)> prepare;
};

// The hidden attribute cannot be stored: the whole engine is kept all the same, without it.
TEST(SkinDeploy, WithoutExtendedAttributesTheWholeEngineIsKept)
{
    // One case fakes the missing attributes with a preload that fails both setxattr calls with
    // ENOTSUP; the other mounts a real ramfs.
    const NoAttributesFolder cases[] = {
        {"a preload refusing extended attributes",
         [](RunFolder&, std::vector<std::string>& environment, std::string&) {
             environment.push_back(std::string("LD_PRELOAD=") + NO_EXTENDED_ATTRIBUTES);
             return true;
         }},
        {"a ramfs run folder",
         [](RunFolder& folder, std::vector<std::string>&, std::string& why) {
             if (mount("ramfs", folder.Path().c_str(), "ramfs", 0, "mode=0755") != 0) {
                 why = std::string("cannot mount ramfs: ") + std::strerror(errno);
                 return false;
             }
             // Noted so the destructor detaches it; the probe is copied only after prepare, so it
             // lands on the ramfs.
             folder.NoteMount(folder.Path());
             return true;
         }},
    };
    std::string skipped;
    for (const NoAttributesFolder& c : cases) {
        RunFolder folder;
        std::vector<std::string> environment;
        std::string why;
        if (!c.prepare(folder, environment, why)) {
            skipped += std::string(c.what) + ": " + why + "\n";
            continue;
        }
        folder.CopyProbe();
        EXPECT_EQ(RunFolder::Wait(folder.Start(environment)), 0) << c.what;
        EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{kEngineName, kProbeName})) << c.what;
        // Attributes are not compared: nothing could store them.
        EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage()) << c.what;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

struct ExistingEntry {
    const char* what;
    std::function<void(const fs::path&)> make;
};

TEST(SkinDeploy, AnExistingEntryIsNeverTouched)
{
    const ExistingEntry cases[] = {
        {"a changed file", [](const fs::path& p) { WriteText(p, "not a library at all"); }},
        {"the engine, no longer hidden",
         [](const fs::path& p) {
             auto image = EngineImage();
             std::ofstream(p, std::ios::binary)
                 .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
         }},
        {"an empty read-only file",
         [](const fs::path& p) {
             WriteText(p, "");
             // Stored before chmod, since setting a user attribute needs write permission on the
             // file; where it fails, before and after both read the same.
             setxattr(p.c_str(), "user.DOSATTRIB", "0x1", 3, 0);
             chmod(p.c_str(), 0444);
         }},
        {"a folder of that name", [](const fs::path& p) { fs::create_directory(p); }},
        {"a link to nowhere", [](const fs::path& p) { fs::create_symlink("missing-target", p); }},
    };
    for (const ExistingEntry& c : cases) {
        RunFolder folder;
        folder.CopyProbe();
        c.make(folder.Engine());
        struct stat before;
        // lstat examines the entry itself, so the link to nowhere is compared and not followed.
        ASSERT_EQ(lstat(folder.Engine().c_str(), &before), 0) << c.what;
        std::vector<uint8_t> bytes =
            fs::is_regular_file(folder.Engine()) ? ReadBytes(folder.Engine()) : std::vector<uint8_t>();
        std::string attributes = StoredDosAttributes(folder.Engine());
        auto entries = FolderEntries(folder.Path());

        ASSERT_EQ(folder.Run(), 0) << c.what;

        struct stat after;
        ASSERT_EQ(lstat(folder.Engine().c_str(), &after), 0) << c.what;
        // The same inode shows the entry was not replaced, for example by renaming a new file over
        // it.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": replaced";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
        if (fs::is_regular_file(folder.Engine())) {
            EXPECT_EQ(ReadBytes(folder.Engine()), bytes) << c.what;
        }
        EXPECT_EQ(StoredDosAttributes(folder.Engine()), attributes) << c.what;
        EXPECT_EQ(FolderEntries(folder.Path()), entries) << c.what << ": something was left beside it";
    }
}

TEST(SkinDeploy, TwoCopiesStartingAtOnceLeaveOneWholeEngine)
{
    // Ten rounds, since one pair may finish without ever overlapping.
    for (int round = 0; round < 10; ++round) {
        RunFolder folder;
        folder.CopyProbe();
        // Both are started before either is waited for, so their deploys can run at the same time.
        ChildProcess first = folder.Start();
        ChildProcess second = folder.Start();
        EXPECT_EQ(RunFolder::Wait(std::move(first)), 0);
        EXPECT_EQ(RunFolder::Wait(std::move(second)), 0);
        EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{kEngineName, kProbeName}))
            << "round " << round;
        EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage()) << "round " << round;
        EXPECT_EQ(StoredDosAttributes(folder.Engine()), "0x2") << "round " << round;
    }
}

struct UnwritableFolder {
    const char* what;
    // Makes the folder refuse the engine's bytes; false with a reason to skip when this machine cannot.
    std::function<bool(RunFolder&, std::string& why)> prepare;
};

TEST(SkinDeploy, AFailedWriteLeavesNoEngineAndNoTemporaryFile)
{
    const UnwritableFolder cases[] = {
        {"a disk that fills up halfway through",
         [](RunFolder& folder, std::string& why) {
             // Room for the probe and a part of the engine only.
             auto probeSize = fs::file_size(SKIN_DEPLOY_PROBE);
             // Room for the probe plus 64 KiB: a 1,000,000-byte probe gives "size=1065536".
             std::string options = "size=" + std::to_string(probeSize + 64 * 1024);
             if (mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
                 why = std::string("cannot mount a small file system: ") + std::strerror(errno);
                 return false;
             }
             folder.NoteMount(folder.Path());
             folder.CopyProbe();
             struct statvfs space;
             statvfs(folder.Path().c_str(), &space);
             // f_bavail counts blocks an unprivileged process may use, and f_frsize turns that
             // into bytes.
             auto free = space.f_bavail * space.f_frsize;
             EXPECT_GT(free, 0u);
             // If the engine fit, this case would no longer test a write failing halfway.
             EXPECT_LT(free, EngineImage().size()) << "the engine would fit";
             return true;
         }},
        {"a read-only folder",
         [](RunFolder& folder, std::string& why) {
             folder.CopyProbe();
             // Valid while folder lives, since Path returns a reference to its member.
             const char* path = folder.Path().c_str();
             // A bind mount ignores MS_RDONLY when it is made, so it is bound first and remounted
             // read-only after.
             if (mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
                 why = std::string("cannot bind-mount: ") + std::strerror(errno);
                 return false;
             }
             // Noted before the remount, so it is detached even when the remount fails.
             folder.NoteMount(folder.Path());
             if (mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                 why = std::string("cannot make a mount read-only: ") + std::strerror(errno);
                 return false;
             }
             return true;
         }},
    };
    std::string skipped;
    for (const UnwritableFolder& c : cases) {
        RunFolder folder;
        std::string why;
        if (!c.prepare(folder, why)) {
            skipped += std::string(c.what) + ": " + why + "\n";
            continue;
        }
        // The probe still exits 0: an engine it could not write does not fail its start.
        EXPECT_EQ(folder.Run(), 0) << c.what;
        EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{kProbeName}) << c.what;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

struct ForeignEntry {
    const char* name;
    std::function<void(const fs::path&)> make;
};

// Where the file system has no unnamed files, a copy killed while writing the engine leaves its temporary. A later
// start removes it, but not while a running copy is still writing it, and touches nothing it did not make.
TEST(SkinDeploy, AStartRemovesTheTemporaryOfAKilledWriteAndNothingElse)
{
    RunFolder folder;
    folder.CopyProbe();
    const std::string noUnnamedFiles = std::string("LD_PRELOAD=") + NO_UNNAMED_FILES;
    // Both preloads are chained with ':' so the write has a named temporary to stop in; the folder
    // is given by its canonical path.
    ChildProcess writer = folder.Start(
        {noUnnamedFiles + ":" + STOP_IN_WRITE, "QY_STOP_WRITES_IN=" + fs::canonical(folder.Path()).string()});
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not only when it ends.
    ASSERT_EQ(waitpid(writer.Pid(), &status, WUNTRACED), writer.Pid());
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first copy never stopped in its write";
    std::vector<std::string> entries = FolderEntries(folder.Path());
    ASSERT_EQ(entries.size(), 2u) << "no temporary, or more than one";
    // With only the probe and the temporary present, the check below confirms the first entry is
    // the temporary.
    const std::string temporary = entries[0];
    ASSERT_TRUE(temporary.starts_with("." + kEngineName + ".")) << temporary;

    // A copy started meanwhile writes the engine and leaves the temporary being written alone.
    EXPECT_EQ(RunFolder::Wait(folder.Start({noUnnamedFiles})), 0);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{temporary, kEngineName, kProbeName}));
    EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage());

    // SIGKILL ends even a stopped process, leaving its temporary half written.
    kill(writer.Pid(), SIGKILL);
    ASSERT_EQ(RunFolder::Wait(std::move(writer)), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(folder.Path() / temporary)) << "the killed write left nothing to remove";

    const std::vector<uint8_t> image = EngineImage();
    // The engine's first 1000 bytes, a plausible half-written engine under the foreign names
    // below.
    const std::string start(image.begin(), image.begin() + 1000);
    // Named like a temporary, but not one that a write of the engine leaves.
    const ForeignEntry foreign[] = {
        {".SkinH_EL.dll.Other1", [](const fs::path& p) { WriteText(p, "not a part of the engine"); }},
        {".SkinH_EL.dll.Long01",
         [&](const fs::path& p) { WriteText(p, std::string(image.begin(), image.end()) + "!"); }},
        {".SkinH_EL.dll.short", [&](const fs::path& p) { WriteText(p, start); }},
        {".SkinH_EL.dll.Seven01", [&](const fs::path& p) { WriteText(p, start); }},
        {".SkinH_EL.dll.Link01", [&](const fs::path& p) { fs::create_symlink(temporary, p); }},
        {".SkinH_EL.dll.Fifo01", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }},
        {".SkinH_EL.dll.Dir001", [](const fs::path& p) { fs::create_directory(p); }},
        {".skinh_el.dll.Case01", [&](const fs::path& p) { WriteText(p, start); }},
        {".SkinH_EL.dll.User01",
         [&](const fs::path& p) {
             WriteText(p, start);
             if (geteuid() == 0) {
                 // Only root can give the file to another owner; otherwise it stays the runner's
                 // own.
                 EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const ForeignEntry& entry : foreign)
        entry.make(folder.Path() / entry.name);
    entries = FolderEntries(folder.Path());
    std::vector<std::vector<uint8_t>> contents;
    // symlink_status keeps the link, which points at the temporary about to be removed, from being
    // followed.
    for (const ForeignEntry& entry : foreign)
        contents.push_back(fs::is_regular_file(fs::symlink_status(folder.Path() / entry.name))
                               ? ReadBytes(folder.Path() / entry.name)
                               : std::vector<uint8_t>());

    ASSERT_EQ(folder.Run(), 0);
    // Expected: everything as before except the killed write's temporary, whose presence was
    // asserted above.
    entries.erase(std::find(entries.begin(), entries.end(), temporary));
    EXPECT_EQ(FolderEntries(folder.Path()), entries) << "the leftover stayed, or something else went";
    for (size_t i = 0; i < std::size(foreign); ++i) {
        if (fs::is_regular_file(fs::symlink_status(folder.Path() / foreign[i].name))) {
            EXPECT_EQ(ReadBytes(folder.Path() / foreign[i].name), contents[i]) << foreign[i].name;
        }
    }
    EXPECT_EQ(ReadBytes(folder.Engine()), EngineImage());
}
