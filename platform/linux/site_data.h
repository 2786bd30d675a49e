// Where the web view keeps what pages store: folders readable by the user alone, or memory.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/linux/gobject_ptr.h"

namespace platform::ui {

// BASE/qingyou, made when missing and readable by its user alone (an older one open to others is tightened); none,
// with the system's words in one line, where that cannot be.
std::optional<std::string> PrivateUserFolder(const std::string& base);

// Cookies and local storage under dataBase, the cache under cacheBase; kept in memory alone, with one line said,
// where either folder cannot be made private.
GObjectPtr<WebKitWebsiteDataManager> SiteDataManager(const std::string& dataBase, const std::string& cacheBase);

}  // namespace platform::ui
