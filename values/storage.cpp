/*
 * Supplies the heap blocks behind Text and ByteArray and sends any allocation failure through one
 * replaceable handler. Every allocation goes through AllocateOrFail, which on a null malloc builds
 * a message on the stack, calls the installed handler and, should that return, ends the process
 * itself. AllocateText reserves one extra byte for the terminator, and AllocateBytes puts an
 * 8-byte header in front: the integer 1, then the count, both little-endian, which BlockLength
 * reads back. MakeText and MakeBytes turn empty input into the absent value and copy anything else
 * into such a block.
 */
#include "values/storage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Sizes above the largest int32 go straight to the failure path, because lengths are handed back
// as int32_t and the byte count is stored in 32 bits.
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// This is the default handler: it writes the message and a newline to standard error, then ends
// with status 255 through _Exit, so no exit handlers run.
[[noreturn]] void EndWithMessage(const char* message)
{
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::_Exit(255);
}

// This is the only handler slot shared by the process; SetStorageFailureHandler replaces it, and
// FailAllocation calls it.
StorageFailureHandler storageFailureHandler = EndWithMessage;

[[noreturn]] void FailAllocation(int64_t bytesAsked)
{
    // Built on the stack: the heap has just refused us.
    static constexpr std::string_view kHead = "分配 ";
    static constexpr std::string_view kTail = " 字节内存失败!";
    std::array<char, 64> message{};
    char* out = std::copy(kHead.begin(), kHead.end(), message.data());
    // An int64_t needs at most 20 characters, so a 24-byte window after the head is enough, and
    // the 64-byte buffer still has room for the tail and the terminator.
    out = std::to_chars(out, out + 24, bytesAsked).ptr;
    out = std::copy(kTail.begin(), kTail.end(), out);
    *out = '\0';
    storageFailureHandler(message.data());
    EndWithMessage(message.data());  // a handler that returned leaves no storage to go on with
}

// Reads the lowest byte first, so the bytes 03 00 00 00 give 3.
uint32_t ReadLittleEndian32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
        static_cast<uint32_t>(at[3]) << 24;
}

void WriteLittleEndian32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// The count is at offset 4, after the leading 1; a null block stands for the absent array and
// gives length 0.
int32_t BlockLength(const uint8_t* block)
{
    return block ? static_cast<int32_t>(ReadLittleEndian32(block + 4)) : 0;
}

}  // namespace

namespace value_storage {

// Callers always ask for at least one byte, because each adds a terminator or a header to the
// length.
void* AllocateOrFail(int64_t bytes)
{
    void* block = std::malloc(static_cast<size_t>(bytes));
    if (block == nullptr)
        FailAllocation(bytes);
    return block;
}

// An empty view gives the absent Text without allocating; a non-empty one is copied into a block
// whose terminator AllocateText has already written.
Text MakeText(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    Text text = AllocateText(static_cast<int64_t>(bytes.size()));
    std::memcpy(const_cast<char*>(text.Data()), bytes.data(), bytes.size());
    return text;
}

ByteArray MakeBytes(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    ByteArray array = AllocateBytes(static_cast<int64_t>(bytes.size()));
    std::memcpy(const_cast<uint8_t*>(array.Data()), bytes.data(), bytes.size());
    return array;
}

// The Text and ByteArray here were just allocated by this code and nothing else refers to them, so
// casting away const to fill them is confined to building a result; an absent value gives nullptr.
char* Writable(const Text& text)
{
    return const_cast<char*>(text.Data());
}
uint8_t* Writable(const ByteArray& bytes)
{
    return const_cast<uint8_t*>(bytes.Data());
}

}  // namespace value_storage

using value_storage::AllocateOrFail;
using value_storage::MakeBytes;
using value_storage::MakeText;

void SetStorageFailureHandler(StorageFailureHandler handler)
{
    // Passing null puts back the default handler, so the slot never holds a null pointer.
    storageFailureHandler = handler ? handler : EndWithMessage;
}

Text AllocateText(int64_t length)
{
    if (length > kMaxCount)
        FailAllocation(length + 1);
    // The bytes before the terminator are left uninitialised; the caller must fill all `length` of
    // them.
    char* bytes = static_cast<char*>(AllocateOrFail(length + 1));
    bytes[length] = '\0';
    return Text(bytes);
}

ByteArray AllocateBytes(int64_t count)
{
    if (count > kMaxCount)
        FailAllocation(count + 8);
    // For count 3, this takes 11 bytes: 01 00 00 00, then 03 00 00 00, then the 3 data bytes,
    // which the caller fills.
    uint8_t* block = static_cast<uint8_t*>(AllocateOrFail(count + 8));
    WriteLittleEndian32(block, 1);
    WriteLittleEndian32(block + 4, static_cast<uint32_t>(count));
    return ByteArray(block);
}

Text Text::FromBytes(std::string_view bytes)
{
    // When there is no NUL, find gives npos, and substr then keeps the whole view.
    return MakeText(bytes.substr(0, bytes.find('\0')));
}

Text Text::TakeOver(char* block, size_t length)
{
    if (length == 0) {
        std::free(block);
        return {};
    }
    // Writes the terminator into the caller's block, which is why the block must hold at least
    // `length` + 1 bytes.
    block[length] = '\0';
    // Give back what geometric growth left over; shrinking never fails to keep the bytes.
    char* fitted = static_cast<char*>(std::realloc(block, length + 1));
    // If realloc fails, the original block is still valid and is kept.
    return Text(fitted ? fitted : block);
}

Text Text::StoredFromBytes(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\0'));
    // Unlike FromBytes, this allocates even for an empty view, giving a one-byte block that holds
    // only the terminator.
    Text text = AllocateText(static_cast<int64_t>(bytes.size()));
    std::memcpy(text.bytes_.get(), bytes.data(), bytes.size());
    return text;
}

ByteArray ByteArray::FromBytes(std::span<const uint8_t> bytes)
{
    return MakeBytes(bytes);
}

int32_t ByteArray::Length() const
{
    return BlockLength(block_.get());
}

int32_t BytesRef::Length() const
{
    return BlockLength(block_);
}
