#include "values/code_page.h"

namespace {

// Two-byte letters of code page 936 whose upper-case form is also in the code page.
struct TwoByteCaseRange {
    uint16_t firstLower;
    uint16_t lastLower;
    uint16_t firstUpper;
};
constexpr TwoByteCaseRange kTwoByteUpperCase[] = {
    {0xA2A1, 0xA2AA, 0xA2F1},  // small Roman numerals
    {0xA3E1, 0xA3FA, 0xA3C1},  // full-width Latin letters
    {0xA6C1, 0xA6D8, 0xA6A1},  // Greek
    {0xA7D1, 0xA7F1, 0xA7A1},  // Cyrillic
};

uint32_t TwoByteUpper(uint32_t character)
{
    for (const TwoByteCaseRange& range : kTwoByteUpperCase) {
        if (character >= range.firstLower && character <= range.lastLower) {
            return character - range.firstLower + range.firstUpper;
        }
    }
    return character;
}

bool IsLeadByte(uint8_t byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

namespace code_page {

// The value of the character at `at` by the code page's lead-byte table; 0 at the end.
uint32_t NextCharacter(const uint8_t*& at, Case letterCase)
{
    uint8_t first = *at;
    if (first == 0)
        return 0;
    if (IsLeadByte(first)) {
        uint8_t second = at[1];
        if (second == 0) {
            at += 1;
            return 0;
        }
        at += 2;
        uint32_t character = static_cast<uint32_t>(first) << 8 | second;
        return letterCase == Case::Ignore ? TwoByteUpper(character) : character;
    }
    at += 1;
    if (letterCase == Case::Ignore && first >= 'A' && first <= 'Z')
        return first + 0x20u;
    return first;
}

}  // namespace code_page
