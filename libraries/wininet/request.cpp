#include "libraries/wininet/request.h"

#include <algorithm>

#include "libraries/wininet/header_text.h"

namespace wininet {

bool IsToken(std::string_view text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return IsControlOrSpace(c) || static_cast<unsigned char>(c) >= 0x80 ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos;
    });
}

bool IsHostName(std::string_view host)
{
    return !host.empty() && host.size() < 256 && std::none_of(host.begin(), host.end(), [](char c) {
        return IsControlOrSpace(c) || std::string_view("/\\?#@[]").find(c) != std::string_view::npos;
    });
}

std::string RequestTarget(const char* objectName)
{
    std::string_view name = objectName ? objectName : "";
    std::string target = name.starts_with('/') ? "" : "/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (IsControlOrSpace(c) || byte >= 0x80) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 15];
        } else {
            target += c;
        }
    }
    return target;
}

bool ParseProxyList(std::string_view list, std::string& httpProxy)
{
    std::vector<std::string_view> entries = SplitLines(list, " ;\t");
    if (entries.empty())
        return false;
    for (std::string_view entry : entries) {
        size_t equals = entry.find('=');
        std::string_view scheme = equals == std::string_view::npos ? "http" : entry.substr(0, equals);
        std::string_view server = equals == std::string_view::npos ? entry : entry.substr(equals + 1);
        if (server.empty())
            return false;
        if (!EqualsIgnoringCase(scheme, "http") || !httpProxy.empty())
            continue;
        httpProxy = server.find("://") == std::string_view::npos ? "http://" + std::string(server) : server;
    }
    return true;
}

std::string NoProxyList(const char* bypass)
{
    std::string list;
    for (std::string_view entry : SplitLines(bypass ? bypass : "", " ;,\t")) {
        if (entry == "<local>")
            continue;  // curl has no notion of dot-less names
        if (entry.starts_with("*."))
            entry.remove_prefix(1);
        if (!list.empty())
            list += ',';
        list += entry;
    }
    return list;
}

SendData PrepareSend(const RequestState& request, std::string_view headers, std::string_view body)
{
    SendData data;
    bool has[3] = {};
    static constexpr std::string_view kOwnNames[3] = {"Accept", "Expect", "Content-Type"};
    for (std::string_view line : SplitLines(headers, "\r\n")) {
        std::string_view name = HeaderName(line);
        for (size_t i = 0; i < 3; ++i)
            has[i] = has[i] || EqualsIgnoringCase(name, kOwnNames[i]);
        std::string text(line);
        size_t colon = line.find(':');
        // curl reads "Name:" as "drop this header" and sends "Name;" as "Name:".
        if (colon != std::string_view::npos && TrimSpaces(line.substr(colon + 1)).empty() &&
            name.find(';') == std::string_view::npos)
            text = std::string(line.substr(0, colon)) + ";";
        data.headerLines.push_back(std::move(text));
    }
    // Lines curl would add of its own accord are removed unless the caller gave them.
    if (!has[0])
        data.headerLines.push_back(request.acceptTypes.empty() ? "Accept:" : "Accept: " + request.acceptTypes);
    if (!has[1])
        data.headerLines.push_back("Expect:");
    if (!has[2])
        data.headerLines.push_back("Content-Type:");
    data.body.assign(body);
    data.bodyFramed =
        !body.empty() || EqualsIgnoringCase(request.verb, "POST") || EqualsIgnoringCase(request.verb, "PUT");
    return data;
}

}  // namespace wininet
