// The engine's file name and the function type of its one export, shared by every engine and the program that binds it.
#pragma once

#include <cstdint>

#include "abi/calling_convention.h"

// The engine's file: written beside the program, and bound from there.
inline constexpr char kSkinEngineFile[] = "SkinH_EL.dll";

using SkinH_AttachRes_t = int32_t QY_WINAPI(const uint8_t* skin, int32_t length, const char* options, int32_t reserved1,
                                            int32_t reserved2, int32_t reserved3);
