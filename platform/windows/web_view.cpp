// The web view: the system's web browser control, hosted through a small OLE site of our own.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/ui_win32.h"

#include <exdisp.h>
#include <ole2.h>
#include <wininet.h>

namespace platform::ui {

namespace {

constexpr wchar_t kHostClass[] = L"QingyouWebHost";
constexpr UINT kCacheClearedMessage = WM_APP + 1;
// The control's OLECMDID_ZOOM steps run 0 (smallest) to 4 (largest), as ours do.
constexpr int kLargestTextSize = 4;

// Client site, in-place site and frame in one object; the host window owns it.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit Site(HWND host) : host_(host) { }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override
    {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the in-place site and the frame alike
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        *window = host_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        *frame = this;
        AddRef();
        *document = nullptr;
        GetClientRect(host_, position);
        GetClientRect(host_, clip);
        info->fMDIApp = FALSE;
        info->hwndFrame = GetAncestor(host_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tool bars or status bar to share
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    ~Site() = default;
    HWND host_;
    ULONG references_ = 1;
};

// What the host window holds, freed with it.
struct Browser {
    Site* site = nullptr;
    IOleObject* object = nullptr;
    IWebBrowser2* browser = nullptr;
    int textSize = 2;
    std::string requested;  // the address of the last navigation asked for
};

Browser* BrowserOf(Control* webView)
{
    HWND host = AsWindow(webView);
    if (!host || !IsWindow(host))
        return nullptr;
    wchar_t className[32];
    if (!GetClassNameW(host, className, 32) || lstrcmpW(className, kHostClass) != 0)
        return nullptr;
    return reinterpret_cast<Browser*>(GetWindowLongPtrW(host, GWLP_USERDATA));
}

void CloseBrowser(Browser* browser)
{
    if (browser->browser)
        browser->browser->Release();
    if (browser->object) {
        browser->object->Close(OLECLOSE_NOSAVE);
        browser->object->SetClientSite(nullptr);
        browser->object->Release();
    }
    if (browser->site)
        browser->site->Release();
    delete browser;
}

LRESULT CALLBACK HostProc(HWND host, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrW(host, GWLP_USERDATA));
    switch (message) {
    case WM_SIZE:
        if (browser && browser->browser) {
            browser->browser->put_Width(LOWORD(lParam));
            browser->browser->put_Height(HIWORD(lParam));
        }
        return 0;
    case WM_SETFOCUS:
        // The focus belongs in the page: the control takes it once it is UI-active.
        if (browser && browser->object) {
            RECT area;
            GetClientRect(host, &area);
            browser->object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, browser->site, 0, host, &area);
        }
        return 0;
    case kCacheClearedMessage: {
        std::unique_ptr<std::function<void()>> done(reinterpret_cast<std::function<void()>*>(lParam));
        (*done)();
        return 0;
    }
    case WM_DESTROY:
        if (browser) {
            SetWindowLongPtrW(host, GWLP_USERDATA, 0);
            CloseBrowser(browser);
        }
        break;
    }
    return DefWindowProcW(host, message, wParam, lParam);
}

bool RegisterHostClass()
{
    static const bool registered = RegisterProgramClass(kHostClass, HostProc, COLOR_WINDOW);
    return registered;
}

// Without it the control renders every page as the oldest engine version would.
void AskForNewestRendering()
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return;
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at) {
        if (*at == L'\\' || *at == L'/')
            name = at + 1;
    }
    const DWORD emulation = 11001;  // the newest document mode, whatever the page declares
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&emulation), sizeof emulation);
    RegCloseKey(key);
}

bool Embed(HWND host, Browser& browser)
{
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&browser.object))))
        return false;
    browser.site = new Site(host);
    if (FAILED(browser.object->SetClientSite(browser.site)))
        return false;
    OleSetContainedObject(browser.object, TRUE);
    RECT area;
    GetClientRect(host, &area);
    if (FAILED(browser.object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, browser.site, 0, host, &area)))
        return false;
    if (FAILED(browser.object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser.browser))))
        return false;
    browser.browser->put_Left(0);
    browser.browser->put_Top(0);
    browser.browser->put_Width(area.right);
    browser.browser->put_Height(area.bottom);
    return true;
}

void ApplyTextSize(Browser& browser)
{
    VARIANT size;
    VariantInit(&size);
    size.vt = VT_I4;
    size.lVal = browser.textSize;
    // Before a document is there the control refuses; each completed page would take it then.
    browser.browser->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &size, nullptr);
}

// The system's own declarations give the signatures, so a binding cannot stray from them.
constexpr LibrarySymbol<decltype(FindFirstUrlCacheEntryW)> kFindFirstUrlCacheEntryW{"FindFirstUrlCacheEntryW"};
constexpr LibrarySymbol<decltype(FindNextUrlCacheEntryW)> kFindNextUrlCacheEntryW{"FindNextUrlCacheEntryW"};
constexpr LibrarySymbol<decltype(DeleteUrlCacheEntryW)> kDeleteUrlCacheEntryW{"DeleteUrlCacheEntryW"};
constexpr LibrarySymbol<decltype(FindCloseUrlCache)> kFindCloseUrlCache{"FindCloseUrlCache"};

// Deletes the entries of the system's URL cache that are pages, pictures and scripts; cookies and
// history entries stay. Bound by name, as the program's other uses of the internet library are.
bool ClearUrlCache()
{
    wchar_t systemFolder[MAX_PATH];
    UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 16)
        return false;
    auto library = LoadLibrary(win32::FromWide(std::wstring(systemFolder) + L"\\wininet.dll", win32::kProgramCodePage));
    if (!library) {
        LogFailure("clearing the cache", library.Why());
        return false;
    }
    auto findFirst = library->Get(kFindFirstUrlCacheEntryW);
    auto findNext = library->Get(kFindNextUrlCacheEntryW);
    auto deleteEntry = library->Get(kDeleteUrlCacheEntryW);
    auto findClose = library->Get(kFindCloseUrlCache);
    bool cleared = findFirst && findNext && deleteEntry && findClose;
    if (cleared) {
        std::vector<uint8_t> buffer(4096);
        auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
        DWORD size = static_cast<DWORD>(buffer.size());
        HANDLE search = findFirst(nullptr, entry, &size);
        if (!search && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size);
            entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
            search = findFirst(nullptr, entry, &size);
        }
        if (search) {
            for (;;) {
                if (!(entry->CacheEntryType & (COOKIE_CACHE_ENTRY | URLHISTORY_CACHE_ENTRY)))
                    deleteEntry(entry->lpszSourceUrlName);
                size = static_cast<DWORD>(buffer.size());
                if (findNext(search, entry, &size))
                    continue;
                if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                    break;
                buffer.resize(size);
                entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
                if (!findNext(search, entry, &size))
                    break;
            }
            findClose(search);
        }
        // An empty cache has nothing to find, and is cleared all the same.
    }
    return cleared;
}

}  // namespace

Control* CreateWebView(const Placement& placement)
{
    HWND parent = ParentFor(placement);
    if (!parent || !RegisterHostClass())
        return nullptr;
    AskForNewestRendering();
    const Rect& rect = placement.rect;
    HWND host = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.x, rect.y,
                                rect.width, rect.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host)
        return nullptr;
    auto* browser = new Browser;
    SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser));
    if (!Embed(host, *browser)) {
        ::DestroyWindow(host);
        return nullptr;
    }
    return PutControl(host, placement);
}

bool WebViewTakesTab(HWND window, const MSG& message)
{
    Browser* browser = BrowserOf(AsControl(window));
    if (!browser)
        return false;
    IOleInPlaceActiveObject* active = nullptr;
    if (FAILED(browser->object->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))))
        return false;
    MSG copy = message;
    const bool taken = active->TranslateAccelerator(&copy) == S_OK;
    active->Release();
    return taken;
}

void SetWebViewTextSize(Control* webView, int step)
{
    if (Browser* browser = BrowserOf(webView)) {
        browser->textSize = std::clamp(step, 0, kLargestTextSize);
        ApplyTextSize(*browser);
    }
}

void NavigateWebView(Control* webView, const std::string& address)
{
    Browser* browser = BrowserOf(webView);
    if (!browser)
        return;
    browser->requested = address;
    BSTR url = SysAllocString(win32::Utf8ToWide(address).c_str());
    VARIANT empty;
    VariantInit(&empty);
    browser->browser->Navigate(url, &empty, &empty, &empty, &empty);
    SysFreeString(url);
}

// The control starts its page as soon as it is given one.
void StartWebViewNow(Control*) { }

std::string WebViewAddress(Control* webView)
{
    Browser* browser = BrowserOf(webView);
    if (!browser)
        return {};
    BSTR url = nullptr;
    std::string address;
    if (SUCCEEDED(browser->browser->get_LocationURL(&url)) && url)
        address = win32::FromWide(std::wstring_view(url, SysStringLen(url)), CP_UTF8);
    SysFreeString(url);
    // The control reports nothing until its first page has arrived; the page on its way is the one shown then.
    return address.empty() ? browser->requested : address;
}

void ClearWebViewCache(Control* webView, std::function<void(CacheCleared)> done)
{
    if (!BrowserOf(webView))
        return;
    const CacheCleared cleared = ClearUrlCache() ? CacheCleared::Yes : CacheCleared::No;
    // The answer comes from the event loop, as it does where clearing takes its time.
    auto* deferred = new std::function<void()>([done = std::move(done), cleared] {
        if (done)
            done(cleared);
    });
    if (!PostMessageW(AsWindow(webView), kCacheClearedMessage, 0, reinterpret_cast<LPARAM>(deferred)))
        delete deferred;
}

}  // namespace platform::ui
