// The Flash player emulator in the game view: a scheme that serves exactly its files, a user script that answers a
// page's checks for Flash and brings the player in once a Flash movie appears, and the channel it asks on.
#include "platform/linux/flash_player.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "flash_player_files.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/ui_gtk.h"
#include "platform/platform.h"

namespace platform::ui {

namespace {

constexpr std::string_view kOrigin = "qingyou-flash://player/";
constexpr const char* kWatcher = "watcher.js";
// Where the player fetches the Chinese face it draws device-font text with.
constexpr const char* kDeviceFont = "device-font";
// The message channel the top frame's watcher asks the program for the player on.
constexpr const char* kPlayerChannel = "qingyouFlashPlayer";

// Beside the program: share/qingyou/flash_player under bin/ or games/, in the build tree and installed.
const std::string& PlayerFolder()
{
    static const std::string folder = [] {
        auto program = ProgramPath();
        if (!program)
            return std::string();
        GCharPtr bin(g_path_get_dirname(program->c_str()));
        GCharPtr path(g_build_filename(bin.get(), "..", "share", "qingyou", "flash_player", nullptr));
        return std::string(path.get());
    }();
    return folder;
}

// Movies from Chinese portals draw their texts with device fonts (宋体, 微软雅黑, ...), which the player knows only
// when handed a face: the one fontconfig picks for Chinese sans-serif text, when it covers Chinese.
struct DeviceFont {
    std::string file;
    std::string family;
};

const std::optional<DeviceFont>& ChineseFace()
{
    static const std::optional<DeviceFont> face = []() -> std::optional<DeviceFont> {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
        if (!pattern)
            return std::nullopt;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match)
            return std::nullopt;
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        FcLangSet* languages = nullptr;
        std::optional<DeviceFont> found;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual)
            found = DeviceFont{reinterpret_cast<const char*>(file), reinterpret_cast<const char*>(family)};
        FcPatternDestroy(match);
        return found;
    }();
    return face;
}

// A script's string literal of UTF-8 text: JSON's escapes.
std::string ScriptString(const std::string& text)
{
    std::string literal = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            literal += escaped;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

// The file an address names: exactly one of the list, byte for byte, or nothing.
const char* ServedFile(std::string_view address)
{
    if (!address.starts_with(kOrigin))
        return nullptr;
    address.remove_prefix(kOrigin.size());
    if (address == kDeviceFont && ChineseFace())
        return kDeviceFont;
    const auto served = std::find(std::begin(kFlashPlayerFiles), std::end(kFlashPlayerFiles), address);
    return served == std::end(kFlashPlayerFiles) ? nullptr : *served;
}

const char* ContentType(std::string_view name)
{
    // The modules' own type lets WebKit compile them while they stream in.
    if (name == kDeviceFont)
        return "application/octet-stream";
    return name.ends_with(".wasm") ? "application/wasm" : "text/javascript; charset=utf-8";
}

void Answer(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status, const char* type)
{
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    // These replace the type set above, so it goes in again; pages of any origin fetch the modules.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void NotFound(WebKitURISchemeRequest* request)
{
    GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
    Answer(request, empty.get(), 0, 404, "text/plain; charset=utf-8");
}

// The number of the page the view shows, counted up at each committed load, and the one the player last went to.
struct PlayerRuns {
    unsigned page = 0;
    unsigned ran = 0;
    bool off = false;  // until the user's next navigation
};

constexpr const char* kPlayerRunsKey = "qy-flash-player-runs";

PlayerRuns* PlayerRunsOf(WebKitWebView* view)
{
    return view ? static_cast<PlayerRuns*>(g_object_get_data(G_OBJECT(view), kPlayerRunsKey)) : nullptr;
}

void OnPlayerRequest(WebKitURISchemeRequest* request, gpointer)
{
    const char* name = ServedFile(webkit_uri_scheme_request_get_uri(request));
    const PlayerRuns* runs = PlayerRunsOf(webkit_uri_scheme_request_get_web_view(request));
    // With the player off, a sub-frame's loader finds nothing either.
    if (!name || PlayerFolder().empty() || (runs && runs->off)) {
        NotFound(request);
        return;
    }
    GCharPtr path(name == std::string_view(kDeviceFont) ? g_strdup(ChineseFace()->file.c_str())
                                                         : g_build_filename(PlayerFolder().c_str(), name, nullptr));
    GObjectPtr<GFile> file(g_file_new_for_path(path.get()));
    GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, nullptr));
    GObjectPtr<GFileInfo> info(stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                                       nullptr, nullptr)
                                      : nullptr);
    if (!info) {
        NotFound(request);
        return;
    }
    Answer(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()), 200, ContentType(name));
}

std::optional<std::string> PlayerFile(const char* name)
{
    GCharPtr path(g_build_filename(PlayerFolder().c_str(), name, nullptr));
    gchar* contents = nullptr;
    gsize length = 0;
    if (PlayerFolder().empty() || !g_file_get_contents(path.get(), &contents, &length, nullptr))
        return std::nullopt;
    std::string text(contents, length);
    g_free(contents);
    return text;
}

// The player for the top frame, run there by the program once the watcher has seen a movie: its core chunks first,
// which the loader then finds registered instead of adding <script> tags that a page's script policy could block,
// then the loader.
std::optional<std::string> PlayerScript()
{
    std::string player;
    for (const char* name : kFlashPlayerFiles) {
        const std::string_view file = name;
        if (!file.starts_with("core.") || !file.ends_with(".js"))
            continue;
        const auto chunk = PlayerFile(name);
        if (!chunk)
            return std::nullopt;
        player += "(function () {\n" + *chunk + "\n})();\n";
    }
    const auto loader = PlayerFile(kFlashPlayerLoader);
    if (!loader)
        return std::nullopt;
    return player + "(function () {\n" + *loader + "\n})();\nvoid 0;\n";
}

// The watcher alone, with what it hands the player and where it asks for it.
std::optional<std::string> WatcherScript()
{
    const auto watcher = PlayerFile(kWatcher);
    if (!watcher)
        return std::nullopt;
    const auto& face = ChineseFace();
    const std::string deviceFont = face ? "{ family: " + ScriptString(face->family) + ", address: " +
                                              ScriptString(std::string(kOrigin) + kDeviceFont) + " }"
                                        : "null";
    const std::string loader = ScriptString(std::string(kOrigin) + kFlashPlayerLoader);
    const std::string channel = ScriptString(kPlayerChannel);
    return "(function (deviceFont, loader, askProgram) {\n" + *watcher + "\n})(" + deviceFont + ", " + loader +
           ", window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[" + channel +
           "] || null);\n";
}

// One user script for every view, made once: the watcher is the same for all.
WebKitUserScript* Watcher()
{
    static WebKitUserScript* const script = []() -> WebKitUserScript* {
        const auto source = WatcherScript();
        GCharPtr loader(g_build_filename(PlayerFolder().c_str(), kFlashPlayerLoader, nullptr));
        if (!source || !g_file_test(loader.get(), G_FILE_TEST_IS_REGULAR)) {
            std::fputs(Utf8(u8"qingyou: 找不到 Flash 播放器的文件，Flash 动画无法播放\n"), stderr);
            return nullptr;
        }
        return webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    }();
    return script;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        ++static_cast<PlayerRuns*>(data)->page;
}

// The top frame's watcher saw a movie: the player runs there, once per page however often a page asks.
void OnPlayerWanted(WebKitUserContentManager*, gpointer, gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(data);
    auto& runs = *PlayerRunsOf(view);
    if (runs.off || runs.ran == runs.page)
        return;
    runs.ran = runs.page;
    const auto player = PlayerScript();
    if (!player) {
        std::fputs(Utf8(u8"qingyou: 找不到 Flash 播放器的文件，Flash 动画无法播放\n"), stderr);
        return;
    }
    webkit_web_view_evaluate_javascript(view, player->data(), static_cast<gssize>(player->size()), nullptr,
                                        (std::string(kOrigin) + kFlashPlayerLoader).c_str(), nullptr, nullptr,
                                        nullptr);
}

}  // namespace

void InstallFlashPlayer(WebKitWebContext* context)
{
    // The player needs a language tag it can parse; under LANG=C WebKit hands pages "C".
    static const char* const kLanguages[] = {"zh-CN", "zh", "en-US", "en", nullptr};
    webkit_web_context_set_preferred_languages(context, kLanguages);
    webkit_web_context_register_uri_scheme(context, kFlashPlayerScheme, OnPlayerRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kFlashPlayerScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kFlashPlayerScheme);
}

void AttachFlashPlayer(WebKitWebView* view)
{
    WebKitUserScript* watcher = Watcher();
    if (!watcher)
        return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_add_script(content, watcher);
    PlayerRuns& runs = AttachOwned(view, kPlayerRunsKey, std::make_unique<PlayerRuns>());
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &runs);
    g_signal_connect_object(content, (std::string("script-message-received::") + kPlayerChannel).c_str(),
                            G_CALLBACK(OnPlayerWanted), view, G_CONNECT_DEFAULT);
    webkit_user_content_manager_register_script_message_handler(content, kPlayerChannel);
}

void SetFlashPlayerOn(WebKitWebView* view, bool on)
{
    if (PlayerRuns* runs = PlayerRunsOf(view))
        runs->off = !on;
}

bool FlashPlayerOn(WebKitWebView* view)
{
    const PlayerRuns* runs = PlayerRunsOf(view);
    return runs && !runs->off;
}

}  // namespace platform::ui
