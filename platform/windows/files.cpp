#include <cstdio>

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
    auto created = CreateUniqueFile(folder, "." + name + ".");
    if (!created)
        return created.Why();
    auto& [file, temporaryPath] = *created;
    Result<Done> placed = file.Write(bytes);
    if (placed)
        placed = file.Sync();
    if (placed)
        placed = file.Close();
    if (placed)
        placed = SetFileAttributes(temporaryPath, attributes);
    if (placed)
        placed = MoveFileNoReplace(temporaryPath, path);
    if (!placed) {
        file = File();
        const std::wstring temporary = win32::PathToWide(temporaryPath);
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file cannot be deleted
        DeleteFileW(temporary.c_str());
    }
    return placed;
}

void RemoveLeftoverTemporaries(const std::string&, std::span<const uint8_t>)
{
    // Left in place: CreateFileWhole lets go of its temporary before the move, so no open here can prove one
    // abandoned rather than about to be moved.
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
