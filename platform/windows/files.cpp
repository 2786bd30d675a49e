#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

constexpr uint32_t kRefusedOnCreate = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

// Kernel handles fit in 32 bits on every Windows, so a File keeps its handle where Linux keeps a descriptor.
HANDLE AsHandle(int descriptor)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor));
}

int AsDescriptor(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

Failure LastFailure(const char* call)
{
    return Failure{call, static_cast<int>(GetLastError())};
}

std::pair<std::string, std::string> SplitLastComponent(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// The name of a temporary that CreateFileWhole starts with, before CreateTemporary's twelve hex digits.
std::string TemporaryPrefix(const std::string& name)
{
    return "." + name + ".";
}

bool IsTemporarySuffix(std::string_view suffix)
{
    return suffix.size() == 12 && std::all_of(suffix.begin(), suffix.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A new file with a unique name in the folder, open for writing, naming and deleting, and shared with no one: a
// later start cannot open it while this process holds it.
Result<std::pair<File, std::string>> CreateTemporary(const std::string& folder, const std::string& prefix)
{
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x%04x", static_cast<unsigned>(GetTickCount()),
                      static_cast<unsigned>(GetCurrentProcessId() + attempt) & 0xFFFF);
        std::string path = folder + kPathSeparator + prefix + suffix;
        HANDLE handle = CreateFileW(win32::PathToWide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return std::pair{File(AsDescriptor(handle)), std::move(path)};
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return LastFailure("CreateFileW");
    }
}

Result<Done> SetAttributesOf(HANDLE handle, uint32_t attributes)
{
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info))
        return LastFailure("SetFileInformationByHandle");
    return Done{};
}

// Gives the open file the name `to`; fails rather than replace an entry there.
Result<Done> RenameNoReplace(HANDLE handle, const std::string& to)
{
    const std::wstring target = win32::PathToWide(to);
    std::vector<uint8_t> room(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    if (!SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(room.size())))
        return LastFailure("SetFileInformationByHandle");
    return Done{};
}

// Removes the open file once the last handle to it closes; a read-only one is made writable first, since
// it could not be removed otherwise.
void RemoveOnClose(HANDLE handle)
{
    static_cast<void>(SetAttributesOf(handle, 0));
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
}

// True when the open file holds exactly the start of `bytes`, as a write of them cut short leaves it.
bool HoldsStartOf(HANDLE handle, std::span<const uint8_t> bytes)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) || static_cast<uint64_t>(size.QuadPart) > bytes.size())
        return false;
    std::span<const uint8_t> start = bytes.first(static_cast<size_t>(size.QuadPart));
    uint8_t buffer[65536];
    while (!start.empty()) {
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min(sizeof buffer, start.size()));
        if (!ReadFile(handle, buffer, piece, &got, nullptr) || got == 0 || std::memcmp(buffer, start.data(), got) != 0)
            return false;
        start = start.subspan(got);
    }
    return true;
}

// Removes the entry only when it is what a write of `bytes` cut short leaves: a file that no process holds open
// (a running write holds its temporary, shared with no one) and that holds the start of `bytes`.
void RemoveIfLeftover(const std::string& path, std::span<const uint8_t> bytes)
{
    HANDLE handle = CreateFileW(win32::PathToWide(path).c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES | DELETE, 0,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    const bool plainFile = GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (plainFile && HoldsStartOf(handle, bytes))
        RemoveOnClose(handle);
    CloseHandle(handle);
}

}  // namespace

bool EntryExists(const std::string& path)
{
    if (path.empty())
        return false;
    const std::wstring wide = win32::PathToWide(path);
    if (path.find_first_of("*?") == std::string::npos)
        return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ != -1)
            CloseHandle(AsHandle(descriptor_));
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

File::~File()
{
    if (descriptor_ != -1)
        CloseHandle(AsHandle(descriptor_));
}

Result<Done> File::Write(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(AsHandle(descriptor_), bytes.data(), piece, &written, nullptr))
            return LastFailure("WriteFile");
        bytes = bytes.subspan(written);
    }
    return Done{};
}

Result<Done> File::Sync()
{
    if (!FlushFileBuffers(AsHandle(descriptor_)))
        return LastFailure("FlushFileBuffers");
    return Done{};
}

Result<Done> File::Close()
{
    HANDLE handle = AsHandle(std::exchange(descriptor_, -1));
    if (!CloseHandle(handle))
        return LastFailure("CloseHandle");
    return Done{};
}

Result<File> CreateFileAlways(const std::string& path)
{
    if (auto attributes = GetFileAttributes(path); attributes && (*attributes & kRefusedOnCreate))
        return Failure{"CreateFileW", ERROR_ACCESS_DENIED};
    HANDLE handle = CreateFileW(win32::PathToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastFailure("CreateFileW");
    return File(AsDescriptor(handle));
}

Result<std::pair<File, std::string>> CreateUniqueFile(const std::string& folder, std::string_view prefix)
{
    for (int attempt = 0;; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x%04x", static_cast<unsigned>(GetTickCount()),
                      static_cast<unsigned>(GetCurrentProcessId() + attempt) & 0xFFFF);
        std::string path = folder + kPathSeparator + std::string(prefix) + suffix;
        HANDLE handle = CreateFileW(win32::PathToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return std::pair{File(AsDescriptor(handle)), std::move(path)};
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return LastFailure("CreateFileW");
    }
}

Result<Done> MoveFileNoReplace(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
    if (!MoveFileExW(win32::PathToWide(from).c_str(), win32::PathToWide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return LastFailure("MoveFileExW");
    return Done{};
}

Result<Done> CreateFileWhole(const std::string& path, std::span<const uint8_t> bytes, uint32_t attributes)
{
    const auto [folder, name] = SplitLastComponent(path);
    auto created = CreateTemporary(folder, TemporaryPrefix(name));
    if (!created)
        return created.Why();
    auto& [file, temporaryPath] = *created;
    const HANDLE handle = AsHandle(file.Descriptor());
    Result<Done> placed = file.Write(bytes);
    if (placed)
        placed = file.Sync();
    if (placed)
        placed = SetAttributesOf(handle, attributes);
    // Named through the handle still open: until then no later start can open the temporary to remove it.
    if (placed)
        placed = RenameNoReplace(handle, path);
    if (!placed)
        RemoveOnClose(handle);
    return placed;
}

void RemoveLeftoverTemporaries(const std::string& path, std::span<const uint8_t> bytes)
{
    const auto [folder, name] = SplitLastComponent(path);
    const std::string prefix = TemporaryPrefix(name);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(win32::PathToWide(folder + kPathSeparator + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const auto entryName = win32::FromWideExactly(found.cFileName);
        // The search ignores letter case; a temporary of ours has the prefix exactly.
        if (entryName && entryName->starts_with(prefix) && IsTemporarySuffix(entryName->substr(prefix.size())))
            RemoveIfLeftover(folder + kPathSeparator + *entryName, bytes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

Result<Done> RemoveFile(const std::string& path)
{
    if (!DeleteFileW(win32::PathToWide(path).c_str()))
        return LastFailure("DeleteFileW");
    return Done{};
}

Result<uint32_t> GetFileAttributes(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(win32::PathToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastFailure("GetFileAttributesW");
    // NORMAL stands for "none of the others" and is never stored with them.
    return static_cast<uint32_t>(attributes & ~FILE_ATTRIBUTE_NORMAL);
}

Result<Done> SetFileAttributes(const std::string& path, uint32_t attributes)
{
    if (!SetFileAttributesW(win32::PathToWide(path).c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL))
        return LastFailure("SetFileAttributesW");
    return Done{};
}

}  // namespace platform
