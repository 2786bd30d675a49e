/*
 * Builds what a request sends from the caller's inputs: a percent-encoded target, the http proxy
 * from a proxy list, a comma-joined bypass list, and SendData, where WireLine filters each of the
 * caller's header lines and Names checks it.
 */
#include "libraries/wininet/request.h"

#include <algorithm>
#include <optional>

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
    // At most 255 bytes, none of them a control byte, a blank, or a path, query, fragment,
    // user-part or bracket delimiter.
    return !host.empty() && host.size() < 256 && std::none_of(host.begin(), host.end(), [](char c) {
        return IsControlOrSpace(c) || std::string_view("/\\?#@[]").find(c) != std::string_view::npos;
    });
}

std::string RequestTarget(const char* objectName)
{
    std::string_view name = objectName ? objectName : "";
    // A null name counts as empty and becomes "/", and any name without a leading slash gets one
    // in front.
    std::string target = name.starts_with('/') ? "" : "/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        // A space becomes %20 and byte 0xC3 becomes %C3, while printable ASCII, including ? and #,
        // passes unchanged.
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
        // A single entry with nothing after its equals sign, such as "http=", fails the whole
        // list.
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
            continue;  // dot-less names are not told apart from others
        if (entry.starts_with("*."))
            entry.remove_prefix(1);
        if (!list.empty())
            list += ',';
        list += entry;
    }
    return list;
}

namespace {

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// A header line of the caller's as it goes on the wire, or nothing. "Name:" with no value and the
// old spelling "Name;" both send "Name:"; a line without a name or a colon sends nothing.
std::optional<std::string> WireLine(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        size_t semicolon = line.find(';');
        // Only a semicolon that is the last character and follows a name qualifies: "X-Empty;"
        // sends "X-Empty:", while ";" or "A;b" send nothing.
        if (semicolon == 0 || semicolon != line.size() - 1)
            return std::nullopt;
        return std::string(line.substr(0, semicolon)) + ":";
    }
    if (colon == 0)
        return std::nullopt;
    if (!IsBlank(line.substr(colon + 1)))
        return std::string(line);
    if (HeaderName(line).find(';') != std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(0, colon)) + ":";
}

// The line names this header: its name, then a colon or semicolon.
bool Names(std::string_view line, std::string_view name)
{
    // The colon or semicolon must come right after the name, so neither "Hostname:" nor "Host :"
    // names Host.
    return line.size() > name.size() && EqualsIgnoringCase(line.substr(0, name.size()), name) &&
        (line[name.size()] == ':' || line[name.size()] == ';');
}

}  // namespace

SendData PrepareSend(const RequestState& request, std::string_view headers, std::string_view body)
{
    SendData data;
    bool hasAccept = false;
    for (std::string_view line : SplitLines(headers, "\r\n")) {
        // Accept alone is matched on the trimmed name, so "Accept :" counts here even though Names
        // would miss it.
        hasAccept = hasAccept || EqualsIgnoringCase(HeaderName(line), "Accept");
        data.hasUserAgent = data.hasUserAgent || Names(line, "User-Agent");
        data.hasReferer = data.hasReferer || Names(line, "Referer");
        data.hasContentLength = data.hasContentLength || Names(line, "Content-Length");
        data.hasProxyConnection = data.hasProxyConnection || Names(line, "Proxy-Connection");
        std::optional<std::string> wire = WireLine(line);
        // A Host line that WireLine drops, such as "Host;x", still replaces ours, as a bare
        // "Host:".
        if (Names(line, "Host")) {
            // The first Host line of the caller's takes the place of ours; any other is dropped.
            if (!data.hostLine)
                data.hostLine = wire.value_or("Host:");
            continue;
        }
        if (wire)
            data.headerLines.push_back(std::move(*wire));
    }
    // The request's accept types go out only when the caller's block has no Accept line.
    if (!hasAccept && !request.acceptTypes.empty())
        data.headerLines.push_back("Accept: " + request.acceptTypes);
    data.body.assign(body);
    // POST and PUT always carry a body with its length, even an empty one; other verbs carry one
    // only when the body is non-empty.
    data.bodyFramed =
        !body.empty() || EqualsIgnoringCase(request.verb, "POST") || EqualsIgnoringCase(request.verb, "PUT");
    return data;
}

}  // namespace wininet
