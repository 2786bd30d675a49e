// Preparing a request: checking its names, its target and proxy lists, and the head it sends.
#pragma once

#include <string>
#include <string_view>

#include "libraries/wininet/handle_state.h"

namespace wininet {

bool IsToken(std::string_view text);
bool IsHostName(std::string_view host);
// Percent-encodes control, blank and non-ASCII bytes, so the target reaches the wire as one token.
std::string RequestTarget(const char* objectName);
// A proxy list holds "scheme=server" or bare "server" entries; only the one for http matters here.
bool ParseProxyList(std::string_view list, std::string& httpProxy);
std::string NoProxyList(const char* bypass);
SendData PrepareSend(const RequestState& request, std::string_view headers, std::string_view body);

}  // namespace wininet
