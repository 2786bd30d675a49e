// The engine's one export: takes a skin and from then on draws the program's windows with it.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>

#include "abi/unique_handle.h"
#include "libraries/skin_engine/attach_arguments.h"
#include "libraries/skin_engine/gtk/skin_css.h"
#include "libraries/skin_engine/skin_engine_api.h"

namespace {

// Above the user's own style sheet, so the skin is what the window shows.
constexpr guint kSkinPriority = GTK_STYLE_PROVIDER_PRIORITY_USER + 100;

using ProviderPtr = UniqueHandle<GtkCssProvider, g_object_unref>;

struct Attached {
    GdkScreen* screen = nullptr;
    ProviderPtr provider;
};

Attached& AttachedSkin()
{
    static Attached attached;
    return attached;
}

}  // namespace

// Declared by the shared function type, so the definition below cannot stray from what the program binds.
extern "C" __attribute__((visibility("default"))) SkinH_AttachRes_t SkinH_AttachRes;

extern "C" __attribute__((visibility("default"))) int32_t SkinH_AttachRes(const uint8_t* skinBytes, int32_t length,
                                                                          const char* options, int32_t reserved1,
                                                                          int32_t reserved2, int32_t reserved3)
{
    skin::Skin parsed;
    if (int32_t refused =
            skin::ReadAttachArguments(skinBytes, length, options, reserved1, reserved2, reserved3, parsed))
        return refused;

    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr)
        return skin::kRefusedNoDisplay;

    std::string css = skin::BuildSkinCss(parsed);
    ProviderPtr provider(gtk_css_provider_new());
    GError* loadError = nullptr;
    if (!gtk_css_provider_load_from_data(provider.get(), css.data(), static_cast<gssize>(css.size()), &loadError)) {
        g_printerr("SkinH_AttachRes: gtk_css_provider_load_from_data: %s\n", loadError ? loadError->message : "");
        g_clear_error(&loadError);
        return skin::kRefusedBySystem;
    }

    // The new look goes on before the old one comes off, so the window never shows the plain theme between.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()), kSkinPriority);
    Attached& attached = AttachedSkin();
    if (attached.provider)
        gtk_style_context_remove_provider_for_screen(attached.screen, GTK_STYLE_PROVIDER(attached.provider.get()));
    attached.screen = screen;
    attached.provider = std::move(provider);
    return 0;
}
