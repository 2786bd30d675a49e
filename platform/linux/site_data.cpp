/*
 * Makes a private qingyou folder under each of the given data and cache bases, owned by this
 * effective user with no group or other permissions, and roots a WebKit data manager there with
 * cookies kept in SQLite. SiteDataManager prepares both folders before building anything. If
 * either folder fails, the failure is logged and WebKit keeps this run's site data in memory only.
 */
#include "platform/linux/site_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/ui_gtk.h"
#include "platform/platform.h"

namespace platform::ui {

std::optional<std::string> PrivateUserFolder(const std::string& base)
{
    GCharPtr path(g_build_filename(base.c_str(), "qingyou", nullptr));
    // Logs the failing call with the folder's path, plus a reason when one is given, and yields no
    // folder.
    const auto refuse = [&](const char* call, int error, const std::string& why = {}) {
        LogFailure("keeping the site data private", Failure{call, error, path.get() + (why.empty() ? "" : ": " + why)});
        return std::optional<std::string>();
    };
    if (g_mkdir_with_parents(path.get(), 0700) != 0)
        return refuse("g_mkdir_with_parents", errno);
    // The checks below go through this one descriptor, so fstat and fchmod see the same folder.
    const int folder = open(path.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return refuse("open", errno);
    struct stat status { };
    const char* failed = nullptr;
    int error = 0;
    std::string why;
    if (fstat(folder, &status) != 0) {
        failed = "fstat";
        error = errno;
    } else if (status.st_uid != geteuid()) {
        // Its owner, not this user, decides who reads it.
        failed = "fstat";
        // No errno applies here, so error stays 0 and the owner's uid is the logged reason.
        why = "the folder belongs to user " + std::to_string(status.st_uid);
    } else if ((status.st_mode & 077) && fchmod(folder, 0700) != 0) {
        failed = "fchmod";
        error = errno;
    }
    // Closed before the failure branch, so every path releases the descriptor.
    close(folder);
    if (failed)
        return refuse(failed, error, why);
    return std::string(path.get());
}

GObjectPtr<WebKitWebsiteDataManager> SiteDataManager(const std::string& dataBase, const std::string& cacheBase)
{
    const std::optional<std::string> data = PrivateUserFolder(dataBase);
    // Both folders are attempted even when the first fails, so each failure is logged.
    const std::optional<std::string> cache = PrivateUserFolder(cacheBase);
    if (!data || !cache) {
        std::fputs(Utf8(u8"qingyou: 网页数据的文件夹无法设为仅本用户可读，本次的网页数据只保存在内存中\n"), stderr);
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data->c_str(), "base-cache-directory",
                     cache->c_str(), nullptr)));
    // The cookie database sits inside the private data folder.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 (*data + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return manager;
}

}  // namespace platform::ui
