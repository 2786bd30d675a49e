// Runtime services: how the program's routines reach the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "abi/dos_attributes.h"
#include "values/values.h"

namespace platform {
class BackgroundWork;
}

// Button codes that ShowMessage gives.
inline constexpr int32_t kAnswerOk = 0;
inline constexpr int32_t kAnswerCancel = 1;
inline constexpr int32_t kAnswerAbort = 2;
inline constexpr int32_t kAnswerRetry = 3;
inline constexpr int32_t kAnswerIgnore = 4;
inline constexpr int32_t kAnswerYes = 5;
inline constexpr int32_t kAnswerNo = 6;

// Style: button set in the low four bits (0 to 5), icon in the next four (0x10 to 0x40).
int32_t ShowMessage(TextRef message, int32_t style, std::optional<TextRef> caption = std::nullopt);
void OpenAddress(TextRef address);
[[noreturn]] void EndProgram(int32_t exitCode);
void RegisterExitCallback(void (*callback)());
// A step of every end, fatal ones included, after the exit callback; each step is added once.
void RunAtEveryEnd(void (*step)());
void ProcessPendingEvents();
Text RunDirectory();
// The path of the file `name` in the run directory.
Text RunDirectoryFile(TextRef name);
bool FileExists(TextRef path);
bool WriteFileBytes(TextRef path, std::initializer_list<BytesRef> parts);
bool SetFileAttributesTo(TextRef path, int32_t attributes);
// A new file holding `bytes` with DOS `attributes`, whole or not at all; an entry that appears
// meanwhile is never replaced.
[[nodiscard]] bool WriteFileWhole(TextRef path, BytesRef bytes, int32_t attributes);
// Removes what a WriteFileWhole of the same path and bytes, cut short by the end of its process, left beside it.
void RemoveWriteLeftovers(TextRef path, BytesRef bytes);
[[noreturn]] void FatalRuntimeError(TextRef message, int32_t errorCode);
// One line on standard error, "about: call: detail", for a failure the program goes on after.
void LogFailure(std::string_view about, const char* call, std::string detail);

// Code page 936 bytes as UTF-8, for the toolkit and the web view, and back: characters outside
// the code page become "?".
std::string ToUtf8(std::string_view text);
Text FromUtf8(std::string_view utf8);
// An address from the toolkit or the web view as the program's text: a character that the code page lacks is
// written as its UTF-8 bytes percent-encoded instead of "?", so that the text still names the same address.
Text AddressFromUtf8(std::string_view utf8);

// Start-up of the runtime: storage failures to the fatal error box, run directory as current
// directory, the toolkit, nothing bound.
void StartRuntime();
// The end of the message loop: the same clean-up as EndProgram with code 0.
[[noreturn]] void EndAfterMessageLoop();
// Once the program is ending, no event handler runs any more.
bool ProgramIsEnding();
// Runs until QuitMessageLoop; returns at once when the quit is already pending.
void RunMessageLoop();
void QuitMessageLoop();
// Every event handler of the program is called through here.
void RunEventHandler(void (*handler)());

// A routine on a thread of its own, such as a blocking download the window need not wait for. What it calls of
// ProcessPendingEvents does nothing there; a fatal error there still shows its box.
class BackgroundRoutine {
public:
    explicit BackgroundRoutine(void (*routine)());
    // Waits for the routine without handling events.
    ~BackgroundRoutine();

    // Returns once the routine has ended, handling events meanwhile; `ifStillGoing` runs here first when it has not.
    void Wait(void (*ifStillGoing)());

private:
    std::unique_ptr<platform::BackgroundWork> work_;
};
