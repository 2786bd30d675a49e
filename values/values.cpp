/*
 * Implements the text and byte-array operations, each reading its inputs through borrowed TextRef
 * or BytesRef views; those that return Text or ByteArray give a newly allocated value. Positions
 * are 1-based, and out-of-range starts or counts are clamped or give the absent value instead of
 * failing. Text is handled as code page 936 bytes: FindText and the case mappers step over a
 * high-bit lead byte together with the byte after it, so a trailing byte never starts a match and
 * is never case-changed. Results are copied through MakeText or MakeBytes, or allocated and then
 * filled through Writable.
 */
#include "values/values.h"

#include <algorithm>
#include <cstring>

#include "values/code_page.h"
#include "values/storage.h"

using code_page::FoldAsciiUpper;
using code_page::HasHighBit;
using code_page::NextCharacter;
using value_storage::MakeBytes;
using value_storage::MakeText;
using value_storage::Writable;

int32_t TextLength(TextRef text)
{
    return static_cast<int32_t>(text.View().size());
}

Text TextLeft(TextRef text, int32_t count)
{
    if (count <= 0)
        return {};
    // substr clamps a count that runs past the end, so TextLeft("AB", 5) gives "AB".
    return MakeText(text.View().substr(0, static_cast<size_t>(count)));
}

Text TextRight(TextRef text, int32_t count)
{
    if (count <= 0)
        return {};
    std::string_view view = text.View();
    // For "ABCDE" and count 2, kept is 2 and the result is substr(3), "DE"; a count of 9 is
    // clamped to 5 and gives the whole text.
    size_t kept = std::min(view.size(), static_cast<size_t>(count));
    return MakeText(view.substr(view.size() - kept));
}

Text TextMid(TextRef text, int32_t start, int32_t count)
{
    std::string_view view = text.View();
    // start is 1-based: "ABCDE" with start 2 and count 3 gives substr(1, 3), "BCD". A start past
    // the last byte gives the absent text.
    if (start < 1 || static_cast<size_t>(start) > view.size() || count <= 0)
        return {};
    return MakeText(view.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count)));
}

int32_t FindText(TextRef text, TextRef sought, int32_t start, Case letterCase)
{
    std::string_view haystack = text.View();
    std::string_view needle = sought.View();
    size_t n = haystack.size();
    size_t m = needle.size();
    // q is the 0-based byte index; a match at q is reported as q + 1.
    size_t q = start >= 1 ? static_cast<size_t>(start) - 1 : 0;
    if (m == 0)
        return q < n ? 1 : -1;
    // n - q >= m ensures that the needle still fits in the bytes that are left before any
    // comparison.
    while (q < n && n - q >= m) {
        bool match;
        if (letterCase == Case::Ignore) {
            match = std::equal(needle.begin(), needle.end(), haystack.begin() + q,
                               [](char a, char b) { return FoldAsciiUpper(a) == FoldAsciiUpper(b); });
        } else {
            match = haystack.compare(q, m, needle) == 0;
        }
        if (match)
            return static_cast<int32_t>(q + 1);
        // A high-bit byte leads a two-byte character, so the search moves past both bytes and
        // never tries a match that starts on a trailing byte; a lead byte with nothing after it
        // ends the search.
        if (HasHighBit(haystack[q])) {
            if (q + 1 == n)
                return -1;
            q += 2;
        } else {
            q += 1;
        }
    }
    return -1;
}

Text ReplaceTextAt(TextRef text, int32_t start, int32_t count, TextRef replacement)
{
    std::string_view view = text.View();
    std::string_view inserted = replacement.View();
    size_t n = view.size();
    // For "HELLO", start 2, count 3 and replacement "EY": p is 1, removed is 3, head is "H", tail
    // is "O", and the result is "HEYO". A start past the end clamps p to n, which appends, and a
    // count of 0 or less only inserts.
    size_t p = start < 1 ? 0 : std::min(n, static_cast<size_t>(start) - 1);
    size_t removed = count > 0 ? std::min(n - p, static_cast<size_t>(count)) : 0;
    std::string_view head = view.substr(0, p);
    std::string_view tail = view.substr(p + removed);
    size_t total = head.size() + inserted.size() + tail.size();
    if (total == 0)
        return {};
    Text result = AllocateText(static_cast<int64_t>(total));
    char* out = Writable(result);
    out = std::copy(head.begin(), head.end(), out);
    out = std::copy(inserted.begin(), inserted.end(), out);
    std::copy(tail.begin(), tail.end(), out);
    return result;
}

namespace {

template <char First, char Last> Text MapLetters(TextRef text)
{
    // MakeText gives the absent text for empty input, which is why a null buffer is checked before
    // the loop.
    Text result = MakeText(text.View());
    char* bytes = Writable(result);
    if (bytes == nullptr)
        return result;
    // XOR with 0x20 flips ASCII case, so 'a' (0x61) becomes 'A' (0x41); the template bounds pick
    // which letters are flipped.
    for (char* at = bytes; *at != '\0'; ++at) {
        if (HasHighBit(*at)) {
            // The second byte of a two-byte character is never looked at.
            if (*++at == '\0')
                break;
        } else if (*at >= First && *at <= Last) {
            *at = static_cast<char>(*at ^ 0x20);
        }
    }
    return result;
}

}  // namespace

Text ToUpperText(TextRef text)
{
    return MapLetters<'a', 'z'>(text);
}

Text ToLowerText(TextRef text)
{
    return MapLetters<'A', 'Z'>(text);
}

Text CopyText(TextRef text)
{
    return MakeText(text.View());
}

Text BytesToText(BytesRef bytes)
{
    std::span<const uint8_t> data = bytes.Bytes();
    // The text ends at the first zero byte, so the bytes 'A', 'B', 0, 'C' give "AB"; memchr is not
    // called on an empty span, whose data pointer is null.
    const void* nul = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
    size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data.data()) : data.size();
    return MakeText({reinterpret_cast<const char*>(data.data()), length});
}

int32_t CompareText(TextRef first, TextRef second, Case letterCase)
{
    static constexpr uint8_t kEmpty = 0;
    // Absent text is read as a lone terminator, so it compares equal to empty text.
    const uint8_t* a = first.Data() ? reinterpret_cast<const uint8_t*>(first.Data()) : &kEmpty;
    const uint8_t* b = second.Data() ? reinterpret_cast<const uint8_t*>(second.Data()) : &kEmpty;
    for (;;) {
        uint32_t left = NextCharacter(a, letterCase);
        uint32_t right = NextCharacter(b, letterCase);
        if (left != right)
            return left < right ? -1 : 1;
        // The loop can end only here or at a difference, once both sides have reached their
        // terminators together.
        if (left == 0)
            return 0;
    }
}

int32_t CompareTextExact(TextRef first, TextRef second)
{
    int result = std::strcmp(first.Data() ? first.Data() : "", second.Data() ? second.Data() : "");
    // Reduces strcmp's arbitrary sign to exactly -1, 0 or 1.
    return (result > 0) - (result < 0);
}

Text JoinText(std::initializer_list<TextRef> parts)
{
    int64_t total = 0;
    for (TextRef part : parts)
        total += static_cast<int64_t>(part.View().size());
    // The result is allocated even when every part is empty, so JoinText gives a stored empty text
    // where MakeText would give the absent one.
    Text result = AllocateText(total);
    char* out = Writable(result);
    for (TextRef part : parts) {
        std::string_view view = part.View();
        out = std::copy(view.begin(), view.end(), out);
    }
    return result;
}

ByteArray JoinBytes(std::initializer_list<BytesRef> parts)
{
    int64_t total = 0;
    for (BytesRef part : parts)
        total += static_cast<uint32_t>(part.Length());
    // An all-empty join gives the absent array; copying is skipped for empty parts, because their
    // spans have a null data pointer.
    if (total == 0)
        return {};
    ByteArray result = AllocateBytes(total);
    uint8_t* out = Writable(result);
    for (BytesRef part : parts) {
        std::span<const uint8_t> bytes = part.Bytes();
        if (!bytes.empty())
            out = std::copy(bytes.begin(), bytes.end(), out);
    }
    return result;
}

Text BlankText(int32_t count)
{
    if (count <= 0)
        return {};
    Text result = AllocateText(count);
    std::memset(Writable(result), ' ', static_cast<size_t>(count));
    return result;
}

ByteArray BlankBytes(int32_t count)
{
    if (count <= 0)
        return {};
    ByteArray result = AllocateBytes(count);
    std::memset(Writable(result), 0, static_cast<size_t>(count));
    return result;
}

ByteArray BytesLeft(BytesRef bytes, int32_t count)
{
    if (count <= 0)
        return {};
    // Takes at most the array's own length, so asking for more than there is gives a copy of the
    // whole array.
    return MakeBytes(bytes.Bytes().first(std::min(static_cast<size_t>(count), bytes.Bytes().size())));
}

int32_t BytesLength(BytesRef bytes)
{
    return bytes.Length();
}

ByteArray CopyBytes(BytesRef bytes)
{
    return MakeBytes(bytes.Bytes());
}
