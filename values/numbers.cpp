// Texts to numbers and back, the same in every locale.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "values/storage.h"
#include "values/values.h"

namespace {

bool IsDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}
bool IsExponentMarker(char byte)
{
    // "d" and "D" count as exponent markers like "e"; ParseLeadingNumber writes them as "e" for
    // from_chars.
    return byte == 'e' || byte == 'E' || byte == 'd' || byte == 'D';
}

// Full-width forms and a few signs become their single-byte look-alikes.
size_t HalfWidthCopy(std::string_view text, char* out)
{
    size_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t first = static_cast<uint8_t>(text[i]);
        if (first < 0x80) {
            out[length++] = static_cast<char>(first);
            continue;
        }
        if (i + 1 == text.size())
            break;
        uint8_t second = static_cast<uint8_t>(text[++i]);
        if (first == 0xA3 && second >= 0xA1 && second <= 0xFE) {
            out[length++] = static_cast<char>(second - 0x80);
        } else if (first == 0xA1 && second == 0xA1) {
            out[length++] = ' ';
        } else if (first == 0xA1 && second == 0xAB) {
            out[length++] = '~';
        } else if (first == 0xA1 && (second == 0xEE || second == 0xEF)) {
            out[length++] = '*';
        } else {
            out[length++] = static_cast<char>(first);
            out[length++] = static_cast<char>(second);
        }
    }
    return length;
}

// Parses the decimal number at the start of `text` into "C" form for from_chars.
double ParseLeadingNumber(std::string_view text, char* normal)
{
    // Leading blanks are space and 0x09..0x0D. The sign is taken off here and applied at the end,
    // so a "+" never reaches from_chars.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 0x09 && text[i] <= 0x0D)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    size_t length = 0;
    bool sawPoint = false;
    bool sawDigit = false;
    // Decimal order of the first significant digit, to tell overflow from underflow.
    int64_t order = 0;
    bool sawSignificant = false;
    for (; i < text.size(); ++i) {
        char byte = text[i];
        if (IsDigit(byte)) {
            sawDigit = true;
            if (byte != '0')
                sawSignificant = true;
            if (!sawPoint && sawSignificant)
                ++order;
            if (sawPoint && !sawSignificant)
                --order;
        } else if (byte == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
        normal[length++] = byte;
    }
    // Text with no digit at all, such as "." or "-", gives 0.
    if (!sawDigit)
        return 0.0;

    if (i < text.size() && IsExponentMarker(text[i])) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            normal[length++] = 'e';
            if (negativeExponent)
                normal[length++] = '-';
            int64_t exponent = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j) {
                normal[length++] = text[j];
                // The exponent is capped at 2^40, so a very long run of exponent digits cannot
                // overflow int64_t.
                exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), int64_t{1} << 40);
            }
            order += negativeExponent ? -exponent : exponent;
        }
    }

    double value = 0.0;
    // Out of range resolves by order. "1e400" has order 1+400 and becomes infinity, while "1e-400"
    // has order 1-400 and becomes 0; "0.001" starts at order -2.
    if (std::from_chars(normal, normal + length, value).ec == std::errc::result_out_of_range) {
        value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

using value_storage::AllocateOrFail;
using value_storage::MakeText;

double TextToNumber(TextRef text)
{
    std::string_view view = text.View();
    if (view.empty())
        return 0.0;
    // One scratch block: the half-width copy, then its number in "C" form (never longer).
    char* scratch = static_cast<char*>(AllocateOrFail(static_cast<int64_t>(view.size()) * 2));
    size_t halfWidthLength = HalfWidthCopy(view, scratch);
    double value = ParseLeadingNumber({scratch, halfWidthLength}, scratch + halfWidthLength);
    std::free(scratch);
    return value;
}

Text NumberToText(int32_t number)
{
    // 16 bytes hold the longest int32_t, "-2147483648", which has 11 characters.
    std::array<char, 16> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return MakeText({digits.data(), static_cast<size_t>(end - digits.data())});
}

int32_t RealToInt32(double value)
{
    // What the processor's truncating conversion gives for NaN and values beyond 64 bits.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // NaN fails both comparisons and gives 0, as do values of 2^63 and beyond.
    if (!(value >= -kTwoTo63 && value < kTwoTo63))
        return 0;
    auto truncated = static_cast<int64_t>(value);
    // The value is truncated toward zero and only its low 32 bits are kept: 4294967297.0 gives 1,
    // and 2147483648.0 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(truncated)));
}
