// One HTTP/1.1 request through the system's internet library; its body as text.
#pragma once

#include <cstddef>
#include <optional>

#include "values/values.h"

// Never fails: whatever cannot be opened or sent gives the empty text. The status is not
// looked at, so an error page's body comes back like any other. A supplied Proxy, even an
// empty one, routes the request through that HTTP proxy; a supplied ResponseHeaders
// receives the raw response header block. A body cut off (closed short of its length, a chunk
// broken off, a wait past the time-out) gives the bytes that came before, as if whole, as the
// system's library gives them; HttpRequestTextUpTo tells such a body apart.
Text HttpRequestText(TextRef Url, TextRef Method = {}, std::optional<TextRef> Proxy = std::nullopt,
                     TextRef Headers = {}, TextRef PostData = {}, Text* ResponseHeaders = nullptr);

// HttpRequestText with Url alone, reading the body only until its text is known to be longer than
// `longest` bytes; such a text holds more than `longest` bytes, though not necessarily all of them.
// The whole transfer must end within a minute of the call, or the text is empty.
Text HttpRequestTextUpTo(TextRef Url, size_t longest);
