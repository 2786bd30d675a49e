/*
 * Converts skins between bytes and the Skin structure, in both directions. ParseSkin checks the
 * header first, then hands everything after it to ReadSections. ReadSections finds each section's
 * handler in kKnownSections, reads the payload with Reader and FieldReader, and then checks the
 * values. EncodeSkin walks the same table with Writer and FieldWriter, then SealSkin fills in the
 * length and checksum. Reading and writing share the Fields templates, so the two sides can only
 * lay out bytes identically while those templates list each struct's members in one order.
 */
#include "libraries/skin_engine/format/skin_format.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <type_traits>

namespace skin {
namespace {

// Reads little-endian fields from a span; the first failure sticks and later reads give zeros.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) { }

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    // Gives a view into the original buffer, not a copy, so the text is only valid while those
    // bytes live; callers copy it into a std::string at once.
    std::string_view Chars(size_t count)
    {
        if (!Have(count))
            return {};
        auto* start = reinterpret_cast<const char*>(bytes_.data() + position_);
        position_ += count;
        return {start, count};
    }
    // Keeps only the first error, so a range failure found after a short read cannot hide the
    // SectionTooShort that caused it.
    void Fail(SkinError error)
    {
        if (error_ == SkinError::None)
            error_ = error;
    }
    SkinError Error() const { return error_; }

private:
    bool Have(size_t count)
    {
        if (error_ != SkinError::None)
            return false;
        // position_ never passes bytes_.size(), so the subtraction cannot wrap; with 3 bytes left,
        // a U32 fails here and returns 0.
        if (count > bytes_.size() - position_) {
            error_ = SkinError::SectionTooShort;
            return false;
        }
        return true;
    }
    // Assembles count bytes lowest first, so the bytes 0x34 0x12 give 0x1234.
    uint64_t Take(size_t count)
    {
        if (!Have(count))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= uint64_t{bytes_[position_ + i]} << (8 * i);
        position_ += count;
        return value;
    }

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    SkinError error_ = SkinError::None;
};

// Grows its buffer with no limit and never fails; any length limits are CheckHeader's and the
// validators' business.
class Writer {
public:
    void U8(uint8_t value) { bytes.push_back(value); }
    void U16(uint16_t value) { Put(value, 2); }
    void U32(uint32_t value) { Put(value, 4); }
    void Chars(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    std::vector<uint8_t> bytes;

private:
    void Put(uint64_t value, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
};

// Patches a field already written, in the same little-endian order as Writer::Put; at + 4 must not
// exceed bytes.size().
void WriteU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// ---- Values ----------------------------------------------------------------------------------

bool InRange(unsigned value, unsigned low, unsigned high)
{
    // Both bounds are inclusive.
    return value >= low && value <= high;
}

// A solid fill has exactly one stop and no offset check, while a gradient needs 2 to
// kMaxGradientStops stops with offsets from 0 to 100 that never decrease.
bool IsValidFill(const Fill& fill)
{
    size_t count = fill.stops.size();
    if (count < 1 || count > kMaxGradientStops)
        return false;
    if (fill.kind == FillKind::Solid)
        return count == 1;
    if (fill.kind != FillKind::Vertical && fill.kind != FillKind::Horizontal)
        return false;
    // Offsets 0, 50, 50, 100 pass because equal neighbours are allowed, but 0, 60, 40 fails at the
    // third stop.
    if (count < 2)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (fill.stops[i].offset > 100)
            return false;
        if (i > 0 && fill.stops[i].offset < fill.stops[i - 1].offset)
            return false;
    }
    return true;
}

// The weight must be a whole hundred from 100 to 900, so 400 passes and 450 fails.
bool IsValidFont(const Font& font)
{
    return IsValidFamily(font.family) && InRange(font.sizePoints, kMinFontSize, kMaxFontSize) &&
        InRange(font.weight, 100, 900) && font.weight % 100 == 0;
}

// Checks only each Look's fill, because the border and text colours have no rule here.
bool AllValid(std::initializer_list<const Look*> looks)
{
    for (const Look* look : looks)
        if (!IsValidFill(look->fill))
            return false;
    return true;
}

bool IsValid(const WindowStyle& s)
{
    return AllValid({&s.body}) && s.cornerRadius <= kMaxRadius && IsValidFont(s.font);
}

bool IsValid(const TitleBarStyle& s)
{
    return AllValid({&s.active, &s.backdrop, &s.closeNormal, &s.closeHover, &s.closePressed}) && IsValidFont(s.font) &&
        s.buttonRadius <= kMaxRadius;
}

bool IsValid(const ButtonStyle& s)
{
    return AllValid({&s.normal, &s.hover, &s.pressed, &s.focused, &s.disabled}) && s.borderWidth <= kMaxBorderWidth &&
        s.radius <= kMaxRadius;
}

bool IsValid(const EntryStyle& s)
{
    return AllValid({&s.normal, &s.focused, &s.disabled}) && s.borderWidth <= kMaxBorderWidth && s.radius <= kMaxRadius;
}

bool IsValid(const TabsStyle& s)
{
    return AllValid({&s.strip, &s.page, &s.normal, &s.hover, &s.checked}) && s.radius <= kMaxRadius &&
        s.accentWidth <= kMaxAccentWidth;
}

bool IsValid(const DialogStyle& s)
{
    return AllValid({&s.body});
}

// ---- The fields of each section, in the order they are stored ------------------------------

template <typename T, typename U>
concept StyleOf = std::same_as<std::remove_const_t<T>, U>;

// The comma fold calls io on each field from left to right, and that order is the byte order on
// disk.
template <typename Io, typename... Field> void Each(Io& io, Field&... fields)
{
    (io(fields), ...);
}

// Reading and writing walk the same fields in the same order: `io` reads or writes each one.
template <typename Io, StyleOf<Rgba> T> void Fields(Io& io, T& c)
{
    // Reordering or adding a member in any Fields overload changes the format for both reading and
    // writing at once.
    Each(io, c.r, c.g, c.b, c.a);
}

template <typename Io, StyleOf<Look> T> void Fields(Io& io, T& look)
{
    Each(io, look.fill, look.border, look.text);
}

template <typename Io, StyleOf<Font> T> void Fields(Io& io, T& font)
{
    Each(io, font.sizePoints, font.weight, font.family);
}

template <typename Io, StyleOf<WindowStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.body, s.cornerRadius, s.font);
}

template <typename Io, StyleOf<TitleBarStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.active, s.backdrop, s.font, s.buttonRadius, s.closeNormal, s.closeHover, s.closePressed);
}

template <typename Io, StyleOf<ButtonStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.borderWidth, s.radius, s.normal, s.hover, s.pressed, s.focused, s.disabled);
}

template <typename Io, StyleOf<EntryStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.borderWidth, s.radius, s.normal, s.focused, s.disabled, s.selection, s.selectionText, s.caret);
}

template <typename Io, StyleOf<TabsStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.strip, s.page, s.radius, s.normal, s.hover, s.checked, s.accent, s.accentWidth);
}

template <typename Io, StyleOf<DialogStyle> T> void Fields(Io& io, T& s)
{
    Each(io, s.body);
}

// ---- Reading sections ------------------------------------------------------------------------

struct FieldReader {
    Reader& in;

    void operator()(uint8_t& value) { value = in.U8(); }
    void operator()(uint16_t& value) { value = in.U16(); }
    // Text goes after its length in one byte.
    void operator()(std::string& text)
    {
        // A short payload leaves Chars returning empty with SectionTooShort set, so the text
        // becomes "" and the read goes on harmlessly.
        uint8_t length = in.U8();
        text = std::string(in.Chars(length));
    }
    void operator()(Fill& fill)
    {
        // Filling a local first means a failed count leaves the caller's fill with no stops rather
        // than stale ones.
        Fill read;
        // The kind is stored unchecked here; IsValidFill refuses unknown kinds later, when Check
        // runs.
        read.kind = static_cast<FillKind>(in.U8());
        uint8_t count = in.U8();
        read.stops.clear();
        // The count is checked before anything is sized by it.
        if (count < 1 || count > kMaxGradientStops) {
            in.Fail(SkinError::ValueOutOfRange);
        } else {
            for (uint8_t i = 0; i < count; ++i) {
                GradientStop stop;
                (*this)(stop.offset);
                (*this)(stop.colour);
                read.stops.push_back(stop);
            }
        }
        fill = std::move(read);
    }
    // Anything that is not a leaf field or a Fill is a struct, which recurses through its Fields
    // overload.
    template <typename Composite> void operator()(Composite& composite) { Fields(*this, composite); }
};

// Skipped after an earlier error, since a failed read leaves zeros that would only add a
// misleading range error.
template <typename Style> void Check(Reader& in, const Style& style)
{
    if (in.Error() == SkinError::None && !IsValid(style))
        in.Fail(SkinError::ValueOutOfRange);
}

void ReadName(Reader& in, Skin& skin)
{
    FieldReader{in}(skin.name);
    // A Name section with an empty name is refused; WriteName leaves an empty name out entirely,
    // so what EncodeSkin writes still reads back.
    if (in.Error() == SkinError::None && (skin.name.empty() || !IsValidName(skin.name)))
        in.Fail(SkinError::ValueOutOfRange);
}

// A section holding one of the skin's styles: read whole, then checked.
template <auto Member> void ReadStyle(Reader& in, Skin& skin)
{
    // Any bytes after the known fields are left unread and are not an error, so a newer minor
    // version can append fields without breaking this reader.
    FieldReader{in}(skin.*Member);
    Check(in, skin.*Member);
}

// ---- Writing sections ------------------------------------------------------------------------

struct FieldWriter {
    Writer& out;

    void operator()(uint8_t value) { out.U8(value); }
    void operator()(uint16_t value) { out.U16(value); }
    void operator()(const std::string& text)
    {
        out.U8(static_cast<uint8_t>(text.size()));
        out.Chars(text);
    }
    void operator()(const Fill& fill)
    {
        out.U8(static_cast<uint8_t>(fill.kind));
        out.U8(static_cast<uint8_t>(fill.stops.size()));
        for (const GradientStop& stop : fill.stops) {
            (*this)(stop.offset);
            (*this)(stop.colour);
        }
    }
    template <typename Composite> void operator()(const Composite& composite) { Fields(*this, composite); }
};

void WriteSection(Writer& out, SectionTag tag, const Writer& payload)
{
    out.U16(static_cast<uint16_t>(tag));
    // Flags are written as 0, so sections written here are never marked essential.
    out.U16(0);
    out.U32(static_cast<uint32_t>(payload.bytes.size()));
    out.bytes.insert(out.bytes.end(), payload.bytes.begin(), payload.bytes.end());
}

// Each writes its section's payload; false leaves the section out.
bool WriteName(Writer& w, const Skin& skin)
{
    if (skin.name.empty())
        return false;
    FieldWriter{w}(skin.name);
    return true;
}

// Styles are always written, since every style section but Name is required when read.
template <auto Member> bool WriteStyle(Writer& w, const Skin& skin)
{
    FieldWriter{w}(skin.*Member);
    return true;
}

// The sections in the order they are written.
struct KnownSection {
    SectionTag tag;
    bool required;
    void (*read)(Reader&, Skin&);
    bool (*write)(Writer&, const Skin&);
};

// Reading finds entries by tag, so sections may come in any order, but EncodeSkin writes them in
// this order; seen in ReadSections is indexed in parallel with this array.
constexpr std::array kKnownSections = {
    KnownSection{SectionTag::Name, false, ReadName, WriteName},
    KnownSection{SectionTag::Window, true, ReadStyle<&Skin::window>, WriteStyle<&Skin::window>},
    KnownSection{SectionTag::TitleBar, true, ReadStyle<&Skin::titleBar>, WriteStyle<&Skin::titleBar>},
    KnownSection{SectionTag::Button, true, ReadStyle<&Skin::button>, WriteStyle<&Skin::button>},
    KnownSection{SectionTag::Entry, true, ReadStyle<&Skin::entry>, WriteStyle<&Skin::entry>},
    KnownSection{SectionTag::Tabs, true, ReadStyle<&Skin::tabs>, WriteStyle<&Skin::tabs>},
    KnownSection{SectionTag::Dialog, true, ReadStyle<&Skin::dialog>, WriteStyle<&Skin::dialog>},
};

// The header: magic, version, the whole length and the checksum of what follows it.
SkinError CheckHeader(std::span<const uint8_t> bytes)
{
    if (bytes.data() == nullptr || bytes.empty())
        return SkinError::Empty;
    // Comparing only the bytes present means a short prefix of the magic gives Truncated below
    // instead of NotASkin.
    size_t magicBytes = std::min(bytes.size(), sizeof kSkinMagic);
    if (std::memcmp(bytes.data(), kSkinMagic, magicBytes) != 0)
        return SkinError::NotASkin;
    if (bytes.size() < kSkinHeaderSize)
        return SkinError::Truncated;

    // The version, length and checksum come right after the magic and fill the rest of the header.
    Reader header(bytes.subspan(sizeof kSkinMagic, kSkinHeaderSize - sizeof kSkinMagic));
    uint16_t major = header.U16();
    header.U16();  // a newer minor version only adds sections and trailing fields
    uint32_t recordedLength = header.U32();
    uint32_t recordedCrc = header.U32();
    if (major != kSkinMajorVersion)
        return SkinError::UnsupportedVersion;
    // A length larger than the buffer means bytes were lost; a smaller one means extra bytes, so
    // the whole buffer must match exactly.
    if (recordedLength > bytes.size())
        return SkinError::Truncated;
    if (recordedLength < bytes.size() || bytes.size() > kSkinMaxLength)
        return SkinError::LengthMismatch;
    // The checksum covers every byte after the header, section headers included.
    if (Crc32(bytes.subspan(kSkinHeaderSize)) != recordedCrc)
        return SkinError::ChecksumMismatch;
    return SkinError::None;
}

// The sections after the header, each known one read into `skin` once; unknown ones skipped unless essential.
SkinError ReadSections(std::span<const uint8_t> bytes, Skin& skin)
{
    std::array<bool, kKnownSections.size()> seen{};
    size_t position = 0;
    while (position < bytes.size()) {
        constexpr size_t kSectionHeaderSize = 8;
        // Fewer than 8 bytes left cannot hold a tag, flags and length, so leftover trailing bytes
        // are an error.
        if (bytes.size() - position < kSectionHeaderSize)
            return SkinError::SectionOutOfBounds;
        Reader sectionHeader(bytes.subspan(position, kSectionHeaderSize));
        uint16_t tag = sectionHeader.U16();
        uint16_t flags = sectionHeader.U16();
        uint32_t length = sectionHeader.U32();
        position += kSectionHeaderSize;
        // Written as a subtraction so that a length near 2^32 cannot overflow position.
        if (length > bytes.size() - position)
            return SkinError::SectionOutOfBounds;
        auto payload = bytes.subspan(position, length);
        position += length;

        size_t index = 0;
        while (index < kKnownSections.size() && static_cast<uint16_t>(kKnownSections[index].tag) != tag)
            ++index;
        if (index == kKnownSections.size()) {
            // An unknown section is skipped silently unless its flags demand that a reader
            // understand it.
            if (flags & kSectionEssential)
                return SkinError::UnsupportedSection;
            continue;
        }
        // A second copy of a known section is refused rather than allowed to overwrite the first.
        if (seen[index])
            return SkinError::DuplicateSection;
        seen[index] = true;
        Reader in(payload);
        kKnownSections[index].read(in, skin);
        // The first failing section stops the read, and `skin` may hold partly read data, which
        // ParseSkin then throws away.
        if (in.Error() != SkinError::None)
            return in.Error();
    }
    // Checked only after every section is read, so required sections can come anywhere in the
    // file.
    for (size_t i = 0; i < kKnownSections.size(); ++i)
        if (kKnownSections[i].required && !seen[i])
            return SkinError::MissingSection;
    return SkinError::None;
}

}  // namespace

const char* SkinErrorName(SkinError error)
{
    switch (error) {
    case SkinError::None: return "none";
    case SkinError::Empty: return "empty";
    case SkinError::NotASkin: return "not a skin";
    case SkinError::UnsupportedVersion: return "unsupported version";
    case SkinError::Truncated: return "truncated";
    case SkinError::LengthMismatch: return "length mismatch";
    case SkinError::ChecksumMismatch: return "checksum mismatch";
    case SkinError::SectionOutOfBounds: return "section out of bounds";
    case SkinError::SectionTooShort: return "section too short";
    case SkinError::DuplicateSection: return "duplicate section";
    case SkinError::ValueOutOfRange: return "value out of range";
    case SkinError::MissingSection: return "missing section";
    case SkinError::UnsupportedSection: return "unsupported essential section";
    }
    // Reached for numbers outside the enumerators, such as a value cast from an unknown code.
    return "unknown";
}

// Allows only ASCII letters, digits, spaces and hyphens, from 1 to kMaxFamilyLength characters.
bool IsValidFamily(std::string_view family)
{
    if (family.empty() || family.size() > kMaxFamilyLength)
        return false;
    for (char c : family) {
        bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != ' ' && c != '-')
            return false;
    }
    return true;
}

// Accepts the empty string and any printable ASCII; the rule that a name must not be empty belongs
// to ReadName alone.
bool IsValidName(std::string_view name)
{
    if (name.size() > kMaxNameLength)
        return false;
    for (char c : name)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    // Built once, on the first call, in a thread-safe way as for any function-local static: one
    // entry per byte value, each the result of eight shift-and-xor steps.
    static const auto table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            entries[i] = value;
        }
        return entries;
    }();
    // Standard CRC-32 processing, one byte per table lookup; the register starts with all bits set
    // and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Checks values only, so it accepts a skin with an empty name, which EncodeSkin then writes
// without a Name section.
SkinError ValidateSkin(const Skin& skin)
{
    bool valid = IsValidName(skin.name) && IsValid(skin.window) && IsValid(skin.titleBar) && IsValid(skin.button) &&
        IsValid(skin.entry) && IsValid(skin.tabs) && IsValid(skin.dialog);
    return valid ? SkinError::None : SkinError::ValueOutOfRange;
}

SkinError ParseSkin(std::span<const uint8_t> bytes, Skin& out)
{
    if (SkinError error = CheckHeader(bytes); error != SkinError::None)
        return error;
    // Reads into a local so that `out` is left unchanged when any check fails.
    Skin skin;
    if (SkinError error = ReadSections(bytes.subspan(kSkinHeaderSize), skin); error != SkinError::None)
        return error;
    out = std::move(skin);
    return SkinError::None;
}

std::vector<uint8_t> EncodeSkin(const Skin& skin)
{
    Writer out;
    out.Chars(std::string_view(kSkinMagic, sizeof kSkinMagic));
    out.U16(kSkinMajorVersion);
    out.U16(kSkinMinorVersion);
    // The placeholders keep the header at its full size so the sections land at their final
    // offsets.
    out.U32(0);  // length and checksum: sealed below
    out.U32(0);

    for (const KnownSection& section : kKnownSections) {
        Writer payload;
        if (section.write(payload, skin))
            WriteSection(out, section.tag, payload);
    }
    // Must come after every section is appended, because the length and checksum cover the
    // finished buffer.
    SealSkin(out.bytes);
    return std::move(out.bytes);
}

void SealSkin(std::vector<uint8_t>& bytes)
{
    // Leaves a buffer shorter than a header untouched, since there is nowhere to write the two
    // fields.
    if (bytes.size() < kSkinHeaderSize)
        return;
    // Offsets 8 and 12 are where CheckHeader reads the length and checksum, which holds only while
    // the magic and the two version fields take 8 bytes.
    WriteU32At(bytes, 8, static_cast<uint32_t>(bytes.size()));
    WriteU32At(bytes, 12, Crc32(std::span(bytes).subspan(kSkinHeaderSize)));
}

}  // namespace skin
