/*
 * Carries out the runtime services over the platform layer: message boxes, file writes, conversion
 * between code-page text and UTF-8, the message loop and the end of the program. StartRuntime
 * should come first, since it sets the storage failure handler and the run directory that
 * RunDirectory and RunDirectoryFile read. EndProgram runs the exit callback, then every end step
 * in the order added, then exits. FatalRuntimeError drops the exit callback first, so only the end
 * steps run. The ending flag, set by both, makes RunEventHandler skip every later handler.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// Set once by StartRuntime and left as it is when the program's path cannot be found.
Text runDirectory;
// Runs at most once: EndProgram clears it before calling it, and FatalRuntimeError clears it
// without calling it.
void (*exitCallback)() = nullptr;
// Kept in the order added, with no duplicates, because RunAtEveryEnd skips a step already present.
std::vector<void (*)()> endSteps;
// Set by whichever thread ends the program, read by the window's.
std::atomic<bool> programIsEnding = false;

std::string Path(TextRef path)
{
    return std::string(path.View());
}

// Bytes of the UTF-8 character at the front of `text`: one for a byte that starts none.
size_t Utf8CharacterLength(std::string_view text)
{
    // `text` must not be empty; AddressFromUtf8 only passes a suffix that starts before the end.
    const auto lead = static_cast<unsigned char>(text[0]);
    // Lead 0xE4 expects 3 bytes and 0xF0 expects 4. Continuation bytes, 0xC0, 0xC1 and anything
    // above 0xF4 count as one byte.
    const size_t expected = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead <= 0xF4 ? 4 : 1;
    // A sequence cut off by the end of the text counts as its lead byte alone.
    if (expected > text.size())
        return 1;
    for (size_t i = 1; i < expected; ++i) {
        // Each following byte must have the form 10xxxxxx. Otherwise only the lead is taken, and
        // the next byte is read afresh as a new front.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    }
    return expected;
}

// Indexed by the low four bits of the style, so the order gives codes 0 to 5.
constexpr platform::MessageButtons kButtonSets[] = {
    platform::MessageButtons::Ok,
    platform::MessageButtons::OkCancel,
    platform::MessageButtons::AbortRetryIgnore,
    platform::MessageButtons::YesNoCancel,
    platform::MessageButtons::YesNo,
    platform::MessageButtons::RetryCancel,
};

// Indexed by the style's second four bits; ShowMessage uses None for values 5 to 15.
constexpr platform::MessageIcon kIcons[] = {
    platform::MessageIcon::None,    platform::MessageIcon::Error,       platform::MessageIcon::Question,
    platform::MessageIcon::Warning, platform::MessageIcon::Information,
};

int32_t AnswerCode(platform::MessageAnswer answer)
{
    switch (answer) {
    case platform::MessageAnswer::Cancel: return kAnswerCancel;
    case platform::MessageAnswer::Abort: return kAnswerAbort;
    case platform::MessageAnswer::Retry: return kAnswerRetry;
    case platform::MessageAnswer::Ignore: return kAnswerIgnore;
    case platform::MessageAnswer::Yes: return kAnswerYes;
    case platform::MessageAnswer::No: return kAnswerNo;
    // Ok, and any answer not listed above.
    default: return kAnswerOk;
    }
}

// The runtime's file calls answer yes or no, as the program's routines expect; why one failed goes to the log.
template <typename T> bool Succeeded(const platform::Result<T>& result, TextRef path)
{
    if (!result)
        platform::LogFailure(path.View(), result.Why());
    return static_cast<bool>(result);
}

// Handed to SetStorageFailureHandler. Code 0 keeps the error-code line out of the box.
void FailStorage(const char* message)
{
    FatalRuntimeError(message, 0);
}

}  // namespace

int32_t ShowMessage(TextRef message, int32_t style, std::optional<TextRef> caption)
{
    // For example, style 0x24 gives buttons 4 (YesNo) and icon 2 (Question).
    uint32_t buttons = static_cast<uint32_t>(style) & 0x0F;
    uint32_t icon = (static_cast<uint32_t>(style) & 0xF0) >> 4;
    if (buttons >= std::size(kButtonSets))
        return 0;  // the platform refuses a box it has no buttons for
    auto answer = platform::ShowMessageBox(
        platform::AnsiToUtf8(message.View()), platform::AnsiToUtf8(caption ? caption->View() : "信息："),
        kButtonSets[buttons], icon < std::size(kIcons) ? kIcons[icon] : platform::MessageIcon::None);
    return AnswerCode(answer);
}

void OpenAddress(TextRef address)
{
    platform::OpenWithDefaultHandler(platform::AnsiToUtf8(address.View()));
}

void EndProgram(int32_t exitCode)
{
    // Set before anything else, so no event handler reached from the callback or the steps can
    // run.
    programIsEnding = true;
    // Clearing it before the call means an EndProgram from inside the callback skips it and goes
    // on to the steps.
    if (auto callback = exitCallback) {
        exitCallback = nullptr;
        callback();
    }
    for (auto step : endSteps)
        step();
    platform::ExitProcess(exitCode);
}

void RegisterExitCallback(void (*callback)())
{
    exitCallback = callback;
}

void RunAtEveryEnd(void (*step)())
{
    if (std::find(endSteps.begin(), endSteps.end(), step) == endSteps.end())
        endSteps.push_back(step);
}

void ProcessPendingEvents()
{
    platform::DispatchPendingEvents();
}

Text RunDirectory()
{
    return CopyText(runDirectory);
}

Text RunDirectoryFile(TextRef name)
{
    return JoinText({runDirectory, platform::kPathSeparator, name});
}

bool FileExists(TextRef path)
{
    return platform::EntryExists(Path(path));
}

bool WriteFileBytes(TextRef path, std::initializer_list<BytesRef> parts)
{
    if (TextLength(path) == 0)
        return false;
    auto file = platform::CreateFileAlways(Path(path));
    if (!Succeeded(file, path))
        return false;
    for (BytesRef part : parts) {
        // Empty parts are not written. The first failed write ends the call with false.
        if (BytesLength(part) > 0 && !Succeeded(file->Write(part.Bytes()), path))
            return false;
    }
    // A failure on close is reported like a failed write.
    return Succeeded(file->Close(), path);
}

bool SetFileAttributesTo(TextRef path, int32_t attributes)
{
    // Only the bits of 0x27 pass on; any other bit of `attributes` is dropped.
    return Succeeded(platform::SetFileAttributes(Path(path), static_cast<uint32_t>(attributes) & 0x27), path);
}

bool WriteFileWhole(TextRef path, BytesRef bytes, int32_t attributes)
{
    if (TextLength(path) == 0)
        return false;
    return Succeeded(platform::CreateFileWhole(Path(path), bytes.Bytes(), static_cast<uint32_t>(attributes)), path);
}

void RemoveWriteLeftovers(TextRef path, BytesRef bytes)
{
    if (TextLength(path) > 0)
        platform::RemoveLeftoverTemporaries(Path(path), bytes.Bytes());
}

std::string ToUtf8(std::string_view text)
{
    return platform::AnsiToUtf8(text);
}

Text FromUtf8(std::string_view utf8)
{
    return Text::FromBytes(platform::Utf8ToAnsi(utf8));
}

Text AddressFromUtf8(std::string_view utf8)
{
    std::string ansi = platform::Utf8ToAnsi(utf8);
    // Most text round-trips whole, so the character-by-character pass is only for text that does
    // not.
    if (platform::AnsiToUtf8(ansi) == utf8)
        return Text::FromBytes(ansi);
    std::string kept;
    for (size_t at = 0; at < utf8.size();) {
        // A malformed byte becomes a one-byte character. It fails the round trip and is
        // percent-encoded.
        const std::string_view character = utf8.substr(at, Utf8CharacterLength(utf8.substr(at)));
        at += character.size();
        // Windows maps some characters to a look-alike of the code page: only an exact round trip is kept.
        std::string converted = platform::Utf8ToAnsi(character);
        if (platform::AnsiToUtf8(converted) == character) {
            kept += converted;
            continue;
        }
        // For example, U+1F600, bytes F0 9F 98 80, which the code page lacks, becomes
        // "%F0%9F%98%80".
        for (unsigned char byte : character) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            kept += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
    return Text::FromBytes(kept);
}

void FatalRuntimeError(TextRef message, int32_t errorCode)
{
    // Set before the box, so event handlers stop while the box waits for the user.
    programIsEnding = true;
    // Code 5 with message "x" gives "运行时出错!", two line breaks, "错误代码：5", two line breaks, then
    // "错误信息：x". A zero code or an empty message leaves its line out.
    Text codeLine = errorCode != 0 ? JoinText({"错误代码：", NumberToText(errorCode), "\r\n\r\n"}) : Text();
    Text messageLine = TextLength(message) > 0 ? JoinText({"错误信息：", message, "\r\n"}) : Text();
    Text boxText = JoinText({"运行时出错!\r\n\r\n", codeLine, messageLine});
    platform::ShowMessageBox(platform::AnsiToUtf8(boxText.View()), platform::AnsiToUtf8("错误"),
                             platform::MessageButtons::Ok, platform::MessageIcon::Error);
    exitCallback = nullptr;
    // A fatal end exits with -1, after the end steps.
    EndProgram(-1);
}

void LogFailure(std::string_view about, const char* call, std::string detail)
{
    platform::LogFailure(about, {call, 0, std::move(detail)});
}

void StartRuntime()
{
    // Set first, so a storage failure in the rest of start-up already ends in the fatal box.
    SetStorageFailureHandler(FailStorage);
    if (auto path = platform::ProgramPath()) {
        // The run directory is the program path up to its last separator, so "/opt/qy/game" gives
        // "/opt/qy". A path without a separator gives an empty directory.
        size_t slash = path->rfind(platform::kPathSeparator);
        runDirectory =
            Text::FromBytes(slash == std::string::npos ? std::string_view() : std::string_view(*path).substr(0, slash));
    } else {
        platform::LogFailure("finding the run directory", path.Why());
    }
    if (!runDirectory.IsAbsent()) {
        // Libraries and the engine are found by the run directory's full path, so a refusal costs nothing.
        if (auto entered = platform::SetCurrentDirectory(Path(runDirectory)); !entered)
            platform::LogFailure("entering the run directory", entered.Why());
    }
    // Without a display the boxes go to standard error; the toolkit has logged why.
    static_cast<void>(platform::InitToolkit());
}

void EndAfterMessageLoop()
{
    EndProgram(0);
}

void RunMessageLoop()
{
    platform::RunMessageLoop();
}

void QuitMessageLoop()
{
    platform::QuitMessageLoop();
}

bool ProgramIsEnding()
{
    return programIsEnding;
}

void RunEventHandler(void (*handler)())
{
    // Checked at each call, so a handler queued before the end began is skipped once it is
    // handled.
    if (!ProgramIsEnding())
        handler();
}

BackgroundRoutine::BackgroundRoutine(void (*routine)()) : work_(std::make_unique<platform::BackgroundWork>(routine)) { }

BackgroundRoutine::~BackgroundRoutine() = default;

void BackgroundRoutine::Wait(void (*ifStillGoing)())
{
    work_->Wait(ifStillGoing);
}
