/*
 * Shows a system message box from UTF-8 text and caption. The program's button and icon choices
 * become MessageBoxW style bits through two tables indexed by the enums' values, and the ID of the
 * button pressed comes back as a MessageAnswer.
 */
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// Indexed by the MessageButtons value, so entry order must follow that enum; the icon table
// likewise follows MessageIcon, whose first entry adds no icon.
constexpr UINT kButtonStyles[] = {MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL};
constexpr UINT kIconStyles[] = {0, MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION};

MessageAnswer AnswerOf(int result)
{
    switch (result) {
    case IDOK: return MessageAnswer::Ok;
    case IDCANCEL: return MessageAnswer::Cancel;
    case IDABORT: return MessageAnswer::Abort;
    case IDRETRY: return MessageAnswer::Retry;
    case IDIGNORE: return MessageAnswer::Ignore;
    case IDYES: return MessageAnswer::Yes;
    case IDNO: return MessageAnswer::No;
    // MessageBoxW gives 0 when it fails, which lands here.
    default: return MessageAnswer::None;
    }
}

}  // namespace

MessageAnswer ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption, MessageButtons buttons,
                             MessageIcon icon)
{
    InitToolkit();
    // No owner, yet the thread's other windows take no input while it is open.
    const UINT style = kButtonStyles[static_cast<int>(buttons)] | kIconStyles[static_cast<int>(icon)] | MB_TASKMODAL |
        MB_SETFOREGROUND;
    return AnswerOf(
        MessageBoxW(nullptr, win32::Utf8ToWide(utf8Text).c_str(), win32::Utf8ToWide(utf8Caption).c_str(), style));
}

}  // namespace platform
