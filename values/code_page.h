// Stepping through code page 936 text: a byte of 0x80 or more starts a two-byte character.
#pragma once

#include <cstdint>

#include "values/values.h"

namespace code_page {

inline bool HasHighBit(char byte)
{
    return static_cast<uint8_t>(byte) >= 0x80;
}

inline char FoldAsciiUpper(char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 0x20) : byte;
}

// The value of the character at `at` by the code page's lead-byte table; 0 at the end.
uint32_t NextCharacter(const uint8_t*& at, Case letterCase);

}  // namespace code_page
