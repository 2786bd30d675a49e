#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/linux/toolkit_settings.h"
#include "platform/linux/ui_gtk.h"
#include "platform/platform.h"

namespace platform {
namespace {

struct Choice {
    const char8_t* label;
    MessageAnswer answer;
};

struct ButtonSet {
    MessageButtons buttons;
    Choice choices[3];
    // What Esc and the close button give; None: the box cannot be dismissed that way.
    MessageAnswer onDismiss;
};

const ButtonSet kButtonSets[] = {
    {MessageButtons::Ok, {{u8"确定", MessageAnswer::Ok}}, MessageAnswer::Ok},
    {MessageButtons::OkCancel,
     {{u8"确定", MessageAnswer::Ok}, {u8"取消", MessageAnswer::Cancel}},
     MessageAnswer::Cancel},
    {MessageButtons::AbortRetryIgnore,
     {{u8"中止(_A)", MessageAnswer::Abort},
      {u8"重试(_R)", MessageAnswer::Retry},
      {u8"忽略(_I)", MessageAnswer::Ignore}},
     MessageAnswer::None},
    {MessageButtons::YesNoCancel,
     {{u8"是(_Y)", MessageAnswer::Yes}, {u8"否(_N)", MessageAnswer::No}, {u8"取消", MessageAnswer::Cancel}},
     MessageAnswer::Cancel},
    {MessageButtons::YesNo, {{u8"是(_Y)", MessageAnswer::Yes}, {u8"否(_N)", MessageAnswer::No}}, MessageAnswer::None},
    {MessageButtons::RetryCancel,
     {{u8"重试(_R)", MessageAnswer::Retry}, {u8"取消", MessageAnswer::Cancel}},
     MessageAnswer::Cancel},
};

struct IconInfo {
    MessageIcon icon;
    GtkMessageType type;
    const char* iconName;
};

const IconInfo kIcons[] = {
    {MessageIcon::None, GTK_MESSAGE_OTHER, nullptr},
    {MessageIcon::Error, GTK_MESSAGE_ERROR, "dialog-error"},
    {MessageIcon::Question, GTK_MESSAGE_QUESTION, "dialog-question"},
    {MessageIcon::Warning, GTK_MESSAGE_WARNING, "dialog-warning"},
    {MessageIcon::Information, GTK_MESSAGE_INFO, "dialog-information"},
};

// The caption bar the main frame has, its caption never cut short: the box grows to hold it.
void PutCaptionBar(GtkWindow* box, const std::string& utf8Caption)
{
    GtkWidget* bar = gtk_header_bar_new();
    GtkWidget* title = gtk_label_new(utf8Caption.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
    gtk_widget_show(title);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), title);
    // The window takes its title from the bar's from now on: the caption stays what the user is told.
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), utf8Caption.c_str());
    // The close button shows only where the box is deletable.
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
    gtk_widget_show(bar);
    gtk_window_set_titlebar(box, bar);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(box)), "qy-box");
}

MessageAnswer ShowOnToolkitThread(const std::string& utf8Text, const std::string& utf8Caption, MessageButtons buttons,
                                  MessageIcon icon)
{
    const ButtonSet& set = kButtonSets[static_cast<int>(buttons)];
    const IconInfo& iconInfo = kIcons[static_cast<int>(icon)];

    ui::InstallFrameStyle();
    // Over the window and blocking it, not free on the screen's centre; none before it shows.
    GtkWindow* owner = ui::ShownMainFrame();
    GtkWidget* dialog =
        gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, iconInfo.type, GTK_BUTTONS_NONE, "%s", utf8Text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), utf8Caption.c_str());
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    // An owned box is placed over its owner by the window manager or compositor, wherever the owner went.
    if (!owner)
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(dialog), set.onDismiss != MessageAnswer::None);
    PutCaptionBar(GTK_WINDOW(dialog), utf8Caption);
    if (iconInfo.iconName) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* image = gtk_image_new_from_icon_name(iconInfo.iconName, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        gtk_widget_show(image);
        G_GNUC_END_IGNORE_DEPRECATIONS
        // Setting an image makes the box a plain message; screen readers should still hear an error.
        g_object_set(dialog, "message-type", iconInfo.type, nullptr);
    }
    for (const Choice& choice : set.choices) {
        if (!choice.label)
            break;
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), reinterpret_cast<const char*>(choice.label),
                                                  static_cast<int>(choice.answer));
        gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(set.choices[0].answer));

    MessageAnswer answer = MessageAnswer::None;
    while (answer == MessageAnswer::None) {
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (response == GTK_RESPONSE_NONE)
            return MessageAnswer::None;  // destroyed under us: nothing left to close
        answer = response >= 0 ? static_cast<MessageAnswer>(response) : set.onDismiss;
    }
    gtk_widget_destroy(dialog);
    return answer;
}

// A box asked for by another thread, shown by the toolkit's thread from its event loop.
struct AskedBox {
    const std::string& text;
    const std::string& caption;
    MessageButtons buttons;
    MessageIcon icon;
    std::mutex lock;
    std::condition_variable answered;
    std::optional<MessageAnswer> answer;
};

gboolean ShowAskedBox(gpointer data)
{
    auto& asked = *static_cast<AskedBox*>(data);
    const MessageAnswer answer = ShowOnToolkitThread(asked.text, asked.caption, asked.buttons, asked.icon);
    const std::lock_guard held(asked.lock);
    asked.answer = answer;
    asked.answered.notify_one();
    return G_SOURCE_REMOVE;
}

}  // namespace

MessageAnswer ShowMessageBox(const std::string& utf8Text, const std::string& utf8Caption, MessageButtons buttons,
                             MessageIcon icon)
{
    if (!InitToolkit()) {
        std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
        return MessageAnswer::None;
    }
    // The toolkit's thread handles events while other threads work: it shows their boxes.
    if (OnToolkitThread())
        return ShowOnToolkitThread(utf8Text, utf8Caption, buttons, icon);
    AskedBox asked{utf8Text, utf8Caption, buttons, icon, {}, {}, {}};
    // Queued, never run here: invoking it would run it on this thread whenever the toolkit's is not in its loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, ShowAskedBox, &asked, nullptr);
    std::unique_lock held(asked.lock);
    asked.answered.wait(held, [&] { return asked.answer.has_value(); });
    return *asked.answer;
}

}  // namespace platform
