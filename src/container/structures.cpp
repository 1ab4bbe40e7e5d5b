#include "structures.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"

namespace recplay {

namespace {
// Compares a signature field with a signature as NUL-terminated texts, terminator included.
bool SignatureMatches(const uint8_t* field, std::string_view signature) {
    return std::memcmp(field, signature.data(), signature.size()) == 0 && field[signature.size()] == 0;
}
}  // namespace

std::string FieldText(std::span<const uint8_t> field, size_t maxChars) {
    const size_t limit = std::min(field.size(), maxChars);
    size_t n = 0;
    while (n < limit && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

RecordingTrailer RecordingTrailer::FromBytes(std::span<const uint8_t, format::kRecordingTrailerSize> bytes) {
    RecordingTrailer t;
    std::copy(bytes.begin(), bytes.end(), t.raw.begin());
    t.keyNumber = LoadInt32(&bytes[0]);
    t.passwordHash = LoadInt32(&bytes[4]);
    t.originOffset = LoadInt32(&bytes[28]);
    return t;
}

bool RecordingTrailer::HasSignature() const {
    return SignatureMatches(&raw[32], format::kRecordingSignature);
}

CatalogTrailer CatalogTrailer::FromBytes(std::span<const uint8_t, format::kCatalogTrailerSize> bytes) {
    CatalogTrailer t;
    std::copy(bytes.begin(), bytes.end(), t.raw.begin());
    t.count = LoadInt32(&bytes[12]);
    t.keyNumber = LoadInt32(&bytes[16]);
    t.passwordHash = LoadInt32(&bytes[20]);
    return t;
}

bool CatalogTrailer::HasSignature() const { return SignatureMatches(&raw[56], format::kCatalogSignature); }

int32_t PlayerSettings::Get(Offset offset) const { return LoadInt32(&raw[offset]); }

void PlayerSettings::Set(Offset offset, int32_t value) { StoreInt32(&raw[offset], value); }

std::string PlayerSettings::Title() const {
    return FieldText(std::span(raw).subspan(kTitle, format::kWindowTitleSize), format::kWindowTitleSize - 1);
}

void PlayerSettings::SetTitle(std::string_view title) {
    std::fill_n(&raw[kTitle], format::kWindowTitleSize, 0);
    std::copy_n(title.data(), std::min<size_t>(title.size(), format::kWindowTitleSize - 1), &raw[kTitle]);
}

void PlayerSettings::NormaliseFullScreen() {
    if (Get(kFullScreen) == 0 && Get(kBorder) == 0 && Get(kMaximized) == 1) Set(kFullScreen, 1);
}

FrameStreamHeader FrameStreamHeader::FromBytes(std::span<const uint8_t, format::kStreamHeaderSize> bytes) {
    FrameStreamHeader h;
    std::copy(bytes.begin(), bytes.end(), h.raw.begin());
    h.width = LoadInt32(&bytes[4]);
    h.height = LoadInt32(&bytes[8]);
    h.frameCount = LoadInt32(&bytes[12]);
    h.frameInterval = LoadInt32(&bytes[20]);
    h.cursorRecorded = LoadInt32(&bytes[36]);
    return h;
}

void ScrambleOverlayText(std::span<uint8_t, format::kOverlayTextSize> text) {
    for (int i = 0; i < format::kOverlayTextSize; ++i) text[i] ^= format::OverlayKeyByte(i);
}

OverlayBlock OverlayBlock::FromBytes(std::span<const uint8_t, format::kOverlayBlockSize> bytes) {
    OverlayBlock o;
    std::array<uint8_t, format::kOverlayTextSize> text;
    std::copy_n(bytes.begin(), text.size(), text.begin());
    ScrambleOverlayText(text);
    o.text = FieldText(text, format::kOverlayTextSize);
    o.x = LoadInt32(&bytes[40]);
    o.y = LoadInt32(&bytes[44]);
    o.fontSize = LoadInt32(&bytes[48]);
    o.fontName = FieldText(bytes.subspan(52, format::kOverlayFaceSize), format::kOverlayFaceSize);
    o.color = LoadInt32(&bytes[72]);
    o.bold = bytes[76] == 1;
    o.italic = bytes[77] == 1;
    o.underline = bytes[78] == 1;
    o.strikeOut = bytes[79] == 1;
    return o;
}

}  // namespace recplay
