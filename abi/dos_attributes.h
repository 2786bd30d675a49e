// DOS file attributes: the program names them so on every OS (Linux keeps them in the user.DOSATTRIB attribute).
#pragma once

#include <cstdint>

inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeSystem = 0x04;
inline constexpr uint32_t kAttributeArchive = 0x20;
