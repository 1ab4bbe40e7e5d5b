/*
 * Converts each fixed structure between its raw bytes and its decoded fields. One table of byte
 * offsets per structure is shared by FromBytes and ToBytes, so both use the same layout. The two
 * trailers and the frame stream header keep a copy of their raw bytes beside the fields, and the
 * signature checks read that copy. Texts are read with FieldText, which stops at a NUL or a length
 * cap, and written with PutText into arrays that start zeroed. The overlay text is XOR-scrambled
 * in both directions by one routine.
 */
#include "structures.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"

namespace recplay {

namespace {

// Field offsets within each structure.
namespace recording_trailer {
// Byte positions within the trailer. Bytes between these fields are not decoded, and ToBytes
// leaves them zero.
constexpr int kKeyNumber = 0, kPasswordHash = 4, kOrigin = 28, kSignature = 32;
}
namespace catalog_trailer {
constexpr int kCount = 12, kKeyNumber = 16, kPasswordHash = 20, kSignature = 56;
}
namespace catalog_entry {
constexpr int kTitle = 0, kStart = 52, kEnd = 56;
}
namespace stream_header {
constexpr int kWidth = 4, kHeight = 8, kFrameCount = 12, kInterval = 20, kCursor = 36;
}
namespace overlay_block {
constexpr int kText = 0, kX = 40, kY = 44, kFontSize = 48, kFace = 52, kColor = 72, kStyle = 76;
}

// Compares a signature field with a signature as NUL-terminated texts, terminator included.
bool SignatureMatches(const uint8_t* field, std::string_view signature) {
    // The byte after the signature must be NUL too, so a field holding the signature followed by
    // more characters does not match. The field therefore needs at least signature.size() + 1
    // bytes.
    return std::memcmp(field, signature.data(), signature.size()) == 0 && field[signature.size()] == 0;
}

// Copies a text into a zero-filled field, at most maxChars characters.
void PutText(uint8_t* field, std::string_view text, size_t maxChars) {
    // No terminator is written: a NUL follows the text only because the field starts zeroed and
    // maxChars is below the field width. The signature callers pass the width minus one for this
    // reason.
    std::copy_n(text.begin(), std::min(text.size(), maxChars), field);
}

}  // namespace

std::string FieldText(std::span<const uint8_t> field, size_t maxChars) {
    // A field with no NUL gives limit characters. For example, a 24-byte field capped at 23 gives
    // 23 characters and drops the last byte.
    const size_t limit = std::min(field.size(), maxChars);
    size_t n = 0;
    while (n < limit && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

RecordingTrailer RecordingTrailer::FromBytes(std::span<const uint8_t, format::kRecordingTrailerSize> bytes) {
    RecordingTrailer t;
    // The whole trailer is kept so that HasSignature can test the signature, which has no decoded
    // field.
    std::copy(bytes.begin(), bytes.end(), t.raw.begin());
    t.keyNumber = LoadInt32(&bytes[recording_trailer::kKeyNumber]);
    t.passwordHash = LoadInt32(&bytes[recording_trailer::kPasswordHash]);
    t.originOffset = LoadInt32(&bytes[recording_trailer::kOrigin]);
    return t;
}

std::array<uint8_t, format::kRecordingTrailerSize> RecordingTrailer::ToBytes() const {
    std::array<uint8_t, format::kRecordingTrailerSize> b{};
    StoreInt32(&b[recording_trailer::kKeyNumber], keyNumber);
    StoreInt32(&b[recording_trailer::kPasswordHash], passwordHash);
    StoreInt32(&b[recording_trailer::kOrigin], originOffset);
    // Capping at one less than the field width leaves the field's last byte zero, which
    // SignatureMatches requires after the signature.
    PutText(&b[recording_trailer::kSignature], format::kRecordingSignature, format::kSignatureFieldSize - 1);
    return b;
}

bool RecordingTrailer::HasSignature() const {
    return SignatureMatches(&raw[recording_trailer::kSignature], format::kRecordingSignature);
}

CatalogTrailer CatalogTrailer::FromBytes(std::span<const uint8_t, format::kCatalogTrailerSize> bytes) {
    CatalogTrailer t;
    std::copy(bytes.begin(), bytes.end(), t.raw.begin());
    t.count = LoadInt32(&bytes[catalog_trailer::kCount]);
    t.keyNumber = LoadInt32(&bytes[catalog_trailer::kKeyNumber]);
    t.passwordHash = LoadInt32(&bytes[catalog_trailer::kPasswordHash]);
    return t;
}

std::array<uint8_t, format::kCatalogTrailerSize> CatalogTrailer::ToBytes() const {
    std::array<uint8_t, format::kCatalogTrailerSize> b{};
    StoreInt32(&b[catalog_trailer::kCount], count);
    StoreInt32(&b[catalog_trailer::kKeyNumber], keyNumber);
    StoreInt32(&b[catalog_trailer::kPasswordHash], passwordHash);
    PutText(&b[catalog_trailer::kSignature], format::kCatalogSignature, format::kSignatureFieldSize - 1);
    return b;
}

bool CatalogTrailer::HasSignature() const {
    return SignatureMatches(&raw[catalog_trailer::kSignature], format::kCatalogSignature);
}

CatalogEntry CatalogEntry::FromBytes(std::span<const uint8_t, format::kCatalogEntrySize> bytes) {
    CatalogEntry e;
    // The cap is one below the title width, so the last byte never becomes text, even when the
    // field holds no NUL.
    e.title = FieldText(bytes.subspan(catalog_entry::kTitle, format::kCatalogTitleSize), format::kCatalogTitleSize - 1);
    e.start = LoadInt32(&bytes[catalog_entry::kStart]);
    e.end = LoadInt32(&bytes[catalog_entry::kEnd]);
    return e;
}

std::array<uint8_t, format::kCatalogEntrySize> CatalogEntry::ToBytes() const {
    std::array<uint8_t, format::kCatalogEntrySize> b{};
    PutText(&b[catalog_entry::kTitle], title, format::kCatalogTitleSize - 1);
    StoreInt32(&b[catalog_entry::kStart], start);
    StoreInt32(&b[catalog_entry::kEnd], end);
    return b;
}

// Offset values are byte positions in raw, and each one names a 4-byte field.
int32_t PlayerSettings::Get(Offset offset) const { return LoadInt32(&raw[offset]); }

void PlayerSettings::Set(Offset offset, int32_t value) { StoreInt32(&raw[offset], value); }

std::string PlayerSettings::Title() const {
    return FieldText(std::span(raw).subspan(kTitle, format::kWindowTitleSize), format::kWindowTitleSize - 1);
}

void PlayerSettings::SetTitle(std::string_view title) {
    // The whole title field is cleared first, so characters of a longer earlier title cannot
    // remain. The copy is capped at width minus one, which keeps a NUL at the end.
    std::fill_n(&raw[kTitle], format::kWindowTitleSize, 0);
    std::copy_n(title.data(), std::min<size_t>(title.size(), format::kWindowTitleSize - 1), &raw[kTitle]);
}

void PlayerSettings::NormaliseFullScreen() {
    // Examples: full screen 5 gives 1. Full screen 0, border 0 and maximized 1 gives 1. Maximized
    // 2 with border 0 gives 0, because only exactly 1 counts.
    const bool on = Get(kFullScreen) != 0 || (Get(kBorder) == 0 && Get(kMaximized) == 1);
    Set(kFullScreen, on ? 1 : 0);
}

FrameStreamHeader FrameStreamHeader::FromBytes(std::span<const uint8_t, format::kStreamHeaderSize> bytes) {
    FrameStreamHeader h;
    std::copy(bytes.begin(), bytes.end(), h.raw.begin());
    h.width = LoadInt32(&bytes[stream_header::kWidth]);
    h.height = LoadInt32(&bytes[stream_header::kHeight]);
    h.frameCount = LoadInt32(&bytes[stream_header::kFrameCount]);
    h.frameInterval = LoadInt32(&bytes[stream_header::kInterval]);
    h.cursorRecorded = LoadInt32(&bytes[stream_header::kCursor]);
    return h;
}

std::array<uint8_t, format::kStreamHeaderSize> FrameStreamHeader::ToBytes() const {
    std::array<uint8_t, format::kStreamHeaderSize> b{};
    StoreInt32(&b[stream_header::kWidth], width);
    StoreInt32(&b[stream_header::kHeight], height);
    StoreInt32(&b[stream_header::kFrameCount], frameCount);
    StoreInt32(&b[stream_header::kInterval], frameInterval);
    StoreInt32(&b[stream_header::kCursor], cursorRecorded);
    return b;
}

void ScrambleOverlayText(std::span<uint8_t, format::kOverlayTextSize> text) {
    // XOR with a key byte chosen by position undoes itself, so the same call unscrambles in
    // FromBytes and scrambles in ToBytes.
    for (int i = 0; i < format::kOverlayTextSize; ++i) text[i] ^= format::OverlayKeyByte(i);
}

OverlayBlock OverlayBlock::FromBytes(std::span<const uint8_t, format::kOverlayBlockSize> bytes) {
    OverlayBlock o;
    using namespace overlay_block;
    // The input bytes are const, so the text is copied out and unscrambled in the copy.
    std::array<uint8_t, format::kOverlayTextSize> text;
    std::copy_n(bytes.begin() + kText, text.size(), text.begin());
    ScrambleOverlayText(text);
    o.text = FieldText(text, format::kOverlayTextSize);
    o.x = LoadInt32(&bytes[kX]);
    o.y = LoadInt32(&bytes[kY]);
    o.fontSize = LoadInt32(&bytes[kFontSize]);
    o.fontName = FieldText(bytes.subspan(kFace, format::kOverlayFaceSize), format::kOverlayFaceSize);
    o.color = LoadInt32(&bytes[kColor]);
    // Only a byte of exactly 1 sets a style, so a stored 2 reads as false.
    o.bold = bytes[kStyle] == 1;
    o.italic = bytes[kStyle + 1] == 1;
    o.underline = bytes[kStyle + 2] == 1;
    o.strikeOut = bytes[kStyle + 3] == 1;
    return o;
}

std::array<uint8_t, format::kOverlayBlockSize> OverlayBlock::ToBytes() const {
    using namespace overlay_block;
    std::array<uint8_t, format::kOverlayBlockSize> b{};
    // The text is placed in the zeroed field before scrambling, so the padding becomes key bytes.
    // FromBytes turns those back into NULs, which end the text.
    PutText(&b[kText], text, format::kOverlayTextSize);
    ScrambleOverlayText(std::span<uint8_t, format::kOverlayTextSize>(&b[kText], format::kOverlayTextSize));
    StoreInt32(&b[kX], x);
    StoreInt32(&b[kY], y);
    StoreInt32(&b[kFontSize], fontSize);
    PutText(&b[kFace], fontName, format::kOverlayFaceSize);
    StoreInt32(&b[kColor], color);
    // Styles are written as 0 or 1, the values FromBytes reads back unchanged.
    b[kStyle] = bold ? 1 : 0;
    b[kStyle + 1] = italic ? 1 : 0;
    b[kStyle + 2] = underline ? 1 : 0;
    b[kStyle + 3] = strikeOut ? 1 : 0;
    return b;
}

}  // namespace recplay
