// Looks at the message box that is open and answers it, as a user would.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

struct MessageBoxView {
    GtkWidget* dialog = nullptr;
    std::string caption;  // UTF-8, as shown
    std::string text;
    std::string iconName;  // the image shown beside the text; empty for none
    GtkMessageType type = GTK_MESSAGE_OTHER;  // what assistive technologies announce the box as
    bool modal = false;
    GtkWindow* transientFor = nullptr;
    GdkWindowTypeHint typeHint = GDK_WINDOW_TYPE_HINT_NORMAL;
    bool resizable = true;
    // The caption bar's title shown whole, not cut to "…"; false without a caption bar.
    bool captionWhole = false;
    // What the window manager reads on X: WM_TRANSIENT_FOR (0 for none), _NET_WM_WINDOW_TYPE, _NET_WM_STATE.
    unsigned long xTransientFor = 0;
    std::vector<std::string> xWindowTypes;
    std::vector<std::string> xStates;
    std::vector<GtkWidget*> buttons;
    std::vector<std::string> labels;  // as shown: mnemonic underscores removed
};

// The X window of a realized widget's toplevel; 0 off X.
unsigned long XWindowOf(GtkWidget* widget);

// The first mapped message dialog among the toplevel windows.
std::optional<MessageBoxView> FindMessageBox();

// The button whose shown label begins with the word, or nullptr.
GtkWidget* ButtonLabelled(const MessageBoxView& box, const std::string& word);

// What the window manager sends for the title bar's close button.
void SendCloseRequest(GtkWidget* dialog);
// What the Esc key does in a dialog.
void PressEscape(GtkWidget* dialog);
