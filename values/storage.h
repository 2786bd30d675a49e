// Where every Text and ByteArray block comes from; a storage failure goes to the installed handler.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "values/values.h"

Text AllocateText(int64_t length);
ByteArray AllocateBytes(int64_t count);

namespace value_storage {

// A block of the heap, or the storage failure path.
void* AllocateOrFail(int64_t bytes);
// The absent value for an empty result, a stored copy otherwise.
Text MakeText(std::string_view bytes);
ByteArray MakeBytes(std::span<const uint8_t> bytes);
char* Writable(const Text& text);
uint8_t* Writable(const ByteArray& bytes);

}  // namespace value_storage
