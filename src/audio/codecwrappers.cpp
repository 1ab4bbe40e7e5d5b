/*
 * Wraps the codec manager for two coded formats used by the audio decoder. TrueSpeechCodec finds a
 * driver by scanning every driver's format list (FindDriver, with FormatFound copying the matching
 * record). It then keeps the PCM and coded records in FormatBuffers sized by the manager's largest
 * format and opens a driver plus decode stream, and an encode stream only when the driver can
 * encode. Its Convert feeds the source through the decode stream in 50000-byte pieces. Layer3Codec
 * counts matching format tags in file-scope state and opens one decode stream without naming a
 * driver. Its Convert hands the whole source over in one call. For both, SetFormats comes before
 * opening the streams, and Convert fails until a stream is open.
 */
#include "audio/codecwrappers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "platform/codecmanager.h"
#include "platform/messages.h"

namespace recplay {

namespace {

// The pieces TrueSpeechCodec::Convert feeds its decode stream.
constexpr uint32_t kPieceBytes = 50000;
// The buffer acmFormatDetails fills while FindDriver fetches a found format.
constexpr uint32_t kFetchedFormatBytes = 50;

// A format buffer of maxFormatBytes with the length of the record it holds: 18 + cbSize,
// cut to the buffer.
struct FormatBuffer {
    // Zero-filled and as large as the manager's largest format record.
    std::vector<uint8_t> bytes;
    size_t used = kFormatRecordBytes;

    explicit FormatBuffer(int32_t size) : bytes(static_cast<size_t>(size), 0) {}
    void Set(const uint8_t* record) {
        // cbSize is read little-endian from bytes 16 and 17, so the record must hold at least
        // those 18 bytes. Example: cbSize 12 gives whole 30, and with a 20-byte buffer only 20
        // bytes are copied and counted.
        const size_t whole = kFormatRecordBytes + (record[16] | (record[17] << 8));
        used = std::min(whole, bytes.size());
        std::memcpy(bytes.data(), record, used);
    }
    // Only the counted bytes go to the manager, not the whole buffer.
    std::span<const uint8_t> Record() const { return {bytes.data(), used}; }
};

// Answers of a size query go back as int32.
bool ToInt32(uint32_t value, int32_t& out) {
    // Any value from 0x80000000 up has no int32 form, and the query then fails.
    if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The process-wide state of Layer3Codec::HasCodecFor.
uint16_t checkTag = 0;
int32_t checkCount = 0;

}  // namespace

// State of one FindDriver pass, reset at its start and read by FormatFound. enumDriver points at a
// valid handle only while that driver's formats are being enumerated.
struct CodecSearch {
    int32_t found = 0;
    CodecDriverHandle* enumDriver = nullptr;  // the driver being enumerated
    CodecDriverId foundDriverId = 0;
    uint16_t wantedTag = 0;
    uint16_t wantedIndex = 0;
    uint8_t* resultFormat = nullptr;
    int32_t resultBytes = 0;
};

struct TrueSpeechCodec::Impl {
    explicit Impl(CodecManager& m)
        : manager(m),
          maxFormatBytes(m.MaxFormatBytes()),
          pcmFormat(maxFormatBytes),
          codedFormat(maxFormatBytes) {}

    void FormatFound(const CodecFormatDetails& format);

    CodecManager& manager;
    // Members are destroyed in reverse order, so the streams are destroyed before the driver
    // handle.
    std::unique_ptr<CodecDriverHandle> hDriver;  // declared first: closed after the streams
    CodecDriverId driverId = 0;
    std::unique_ptr<CodecStreamHandle> hEncodeStream;
    std::unique_ptr<CodecStreamHandle> hDecodeStream;
    int32_t maxFormatBytes;
    FormatBuffer pcmFormat;
    FormatBuffer codedFormat;
    CodecSearch search;
};

// The driver is marked found before the details fetch. A failed fetch therefore still makes
// FindDriver return true, with resultFormat left as it was.
void TrueSpeechCodec::Impl::FormatFound(const CodecFormatDetails& format) {
    search.foundDriverId = search.enumDriver->Id();
    search.found = 1;
    uint8_t fetched[kFetchedFormatBytes] = {};
    // The wanted tag goes little-endian into the first two bytes of the fetch buffer before the
    // driver is asked to fill it.
    fetched[0] = static_cast<uint8_t>(search.wantedTag);
    fetched[1] = static_cast<uint8_t>(search.wantedTag >> 8);
    // A record larger than the fetch buffer is not fetched; the result keeps what it held.
    if (!search.enumDriver->FormatDetails(search.wantedTag, search.wantedIndex, fetched,
                                          kFetchedFormatBytes))
        return;
    const int32_t whole =
        static_cast<int32_t>(kFormatRecordBytes) + (fetched[16] | (fetched[17] << 8));
    // Example: cbSize 32 gives whole 50, which is copied only when resultBytes is at least 50; a
    // record larger than resultBytes leaves the result untouched.
    if (whole <= search.resultBytes) std::memcpy(search.resultFormat, fetched, whole);
}

TrueSpeechCodec::TrueSpeechCodec(CodecManager& manager) : impl_(std::make_unique<Impl>(manager)) {}

TrueSpeechCodec::~TrueSpeechCodec() {
    // The encode and decode streams are closed before the driver they were opened on.
    impl_->hEncodeStream.reset();
    impl_->hDecodeStream.reset();
    impl_->hDriver.reset();
}

int32_t TrueSpeechCodec::MaxFormatBytes() const {
    return impl_->maxFormatBytes;
}

bool TrueSpeechCodec::FindDriver(uint16_t tag, uint16_t index, uint8_t* resultFormat, int32_t resultBytes,
                      CodecDriverId& driverId) {
    Impl& m = *impl_;
    m.search = CodecSearch{0, nullptr, 0, tag, index, resultFormat, resultBytes};
    m.manager.EnumDrivers([&](CodecDriverId id) {
        const std::unique_ptr<CodecDriverHandle> driver = m.manager.OpenDriver(id);
        if (!driver) return false;  // ends the whole search
        m.search.enumDriver = driver.get();
        // Returning false after the first match stops this driver's format list; any other format
        // keeps it going.
        driver->EnumFormats([&](const CodecFormatDetails& format) {
            if (format.formatTag != m.search.wantedTag ||
                format.formatIndex != m.search.wantedIndex)
                return true;
            m.FormatFound(format);
            return false;
        });
        // The handle dies with this lambda, so the search must not keep pointing at it.
        m.search.enumDriver = nullptr;
        return true;  // every driver is examined: the last match wins
    });
    // 0 when no driver matched.
    driverId = m.search.foundDriverId;
    return m.search.found != 0;
}

void TrueSpeechCodec::SetFormats(const uint8_t* pcmFormat, const uint8_t* codedFormat) {
    impl_->pcmFormat.Set(pcmFormat);
    impl_->codedFormat.Set(codedFormat);
}

bool TrueSpeechCodec::OpenStreams(CodecDriverId driverId) {
    Impl& m = *impl_;
    // Any earlier streams and driver are dropped first, so a second call reopens everything.
    m.hEncodeStream.reset();
    m.hDecodeStream.reset();
    m.hDriver.reset();
    m.driverId = driverId;
    m.hDriver = m.manager.OpenDriver(driverId);
    if (!m.hDriver) {
        ShowMessage(codecmessages::kTrueSpeechDriverOpen);
        return false;
    }
    // The player never encodes; a driver without an encoder still decodes.
    CodecDriverDetails details;
    // A driver whose details cannot be read is treated as one without an encoder.
    if (m.manager.DriverDetails(driverId, details) && details.canEncode) {
        m.hEncodeStream =
            m.manager.OpenStream(m.hDriver.get(), m.pcmFormat.Record(), m.codedFormat.Record());
        if (!m.hEncodeStream) {
            ShowMessage(codecmessages::kTrueSpeechEncodeStream);
            return false;
        }
    }
    // The decode stream runs coded to PCM, the reverse of the encode stream.
    m.hDecodeStream =
        m.manager.OpenStream(m.hDriver.get(), m.codedFormat.Record(), m.pcmFormat.Record());
    if (!m.hDecodeStream) {
        ShowMessage(codecmessages::kTrueSpeechDecodeStream);
        return false;
    }
    return true;
}

bool TrueSpeechCodec::Convert(const uint8_t* source, int32_t sourceBytes, uint8_t* destination,
                   int32_t& destinationBytes) {
    Impl& m = *impl_;
    uint32_t size = 0;
    int32_t answer = 0;
    // The size query runs on every call, so a conversion also fails (with the size message) when
    // the stream cannot size the whole source.
    if (sourceBytes < 0 || destinationBytes < 0 || !m.hDecodeStream ||
        !m.hDecodeStream->Size(source, static_cast<uint32_t>(sourceBytes), size) ||
        !ToInt32(size, answer)) {
        ShowMessage(codecmessages::kTrueSpeechSize);
        return false;
    }
    if (destinationBytes == 0) {
        destinationBytes = answer;
        return true;
    }

    uint32_t pieceOut = 0;
    // The output buffer is sized for what one full piece can produce.
    if (!m.hDecodeStream->Size(nullptr, kPieceBytes, pieceOut)) {
        ShowMessage(codecmessages::kTrueSpeechSize);
        return false;
    }
    std::vector<uint8_t> piece(kPieceBytes);
    std::vector<uint8_t> out(pieceOut);
    const auto total = static_cast<uint32_t>(sourceBytes);
    const auto capacity = static_cast<uint32_t>(destinationBytes);
    uint32_t written = 0;
    destinationBytes = 0;
    // Example: 120000 source bytes go as pieces of 50000, 50000 and then 20000 marked as the end.
    // If the codec takes only 49990 of the first piece, the next piece starts at 49990 and the 10
    // bytes it left are offered again.
    for (uint32_t p = 0; p < total;) {
        const uint32_t n = std::min(total - p, kPieceBytes);
        // A short piece has its buffer zeroed so no bytes from the previous piece stay behind the
        // copied ones.
        if (n < kPieceBytes) std::fill(piece.begin(), piece.end(), 0);
        std::memcpy(piece.data(), source + p, n);
        const bool last = p + n >= total;
        const uint32_t flags = kConvertBlockAlign | (last ? kConvertEnd : 0);
        // The destination is never written past: near its end the piece's room shrinks.
        const uint32_t room = std::min(pieceOut, capacity - written);
        uint32_t used = 0, produced = 0;
        if (!m.hDecodeStream->Convert(piece.data(), n, out.data(), room, flags, used, produced)) {
            ShowMessage(codecmessages::kTrueSpeechConvert);
            return false;
        }
        if (produced > 0) std::memcpy(destination + written, out.data(), produced);
        written += produced;
        // A codec that takes nothing of a piece cannot take the rest either.
        if (last || used == 0) break;
        p += used;  // bytes the codec left are offered again
    }
    // Only the bytes actually written are reported, which can be fewer than the size query's
    // answer.
    destinationBytes = static_cast<int32_t>(written);
    return true;
}

struct Layer3Codec::Impl {
    explicit Impl(CodecManager& m)
        : manager(m),
          maxFormatBytes(m.MaxFormatBytes()),
          pcmFormat(maxFormatBytes),
          codedFormat(maxFormatBytes) {}

    CodecManager& manager;
    std::unique_ptr<CodecStreamHandle> hStream;
    int32_t maxFormatBytes;
    FormatBuffer pcmFormat;
    FormatBuffer codedFormat;
};

Layer3Codec::Layer3Codec(CodecManager& manager) : impl_(std::make_unique<Impl>(manager)) {}

Layer3Codec::~Layer3Codec() = default;

int32_t Layer3Codec::MaxFormatBytes() const {
    return impl_->maxFormatBytes;
}

// Every driver is examined, with no early stop. Drivers whose details fail, that lack the codec
// support flag, or that cannot be opened add nothing. A driver listing the tag at several tag
// indexes adds once per listing.
bool Layer3Codec::HasCodecFor(uint16_t tag) {
    checkTag = tag;
    checkCount = 0;
    CodecManager& manager = impl_->manager;
    manager.EnumDrivers([&](CodecDriverId id) {
        CodecDriverDetails details;
        if (!manager.DriverDetails(id, details) || !(details.supportFlags & kCodecSupportCodec))
            return true;
        const std::unique_ptr<CodecDriverHandle> driver = manager.OpenDriver(id);
        if (!driver) return true;
        for (uint32_t i = 0; i < details.formatTagCount; ++i) {
            CodecFormatTag t;
            if (driver->FormatTagDetails(i, t) && t.formatTag == checkTag) ++checkCount;
        }
        return true;
    });
    return checkCount != 0;
}

void Layer3Codec::SetFormats(const uint8_t* pcmFormat, const uint8_t* codedFormat) {
    impl_->pcmFormat.Set(pcmFormat);
    impl_->codedFormat.Set(codedFormat);
}

bool Layer3Codec::OpenStream() {
    Impl& m = *impl_;
    // No driver handle is given, so the manager picks the driver. The stream runs coded to PCM.
    m.hStream = m.manager.OpenStream(nullptr, m.codedFormat.Record(), m.pcmFormat.Record());
    if (!m.hStream) {
        ShowMessage(codecmessages::kLayer3Stream);
        return false;
    }
    return true;
}

bool Layer3Codec::Convert(const uint8_t* source, int32_t sourceBytes, uint8_t* destination,
                     int32_t& destinationBytes) {
    Impl& m = *impl_;
    // Only a destinationBytes of exactly 0 is a size query. A negative value falls through to the
    // conversion branch and fails there.
    if (destinationBytes == 0) {
        uint32_t size = 0;
        if (sourceBytes < 0 || !m.hStream ||
            !m.hStream->Size(source, static_cast<uint32_t>(sourceBytes), size) ||
            !ToInt32(size, destinationBytes)) {
            ShowMessage(codecmessages::kLayer3Size);
            return false;
        }
        return true;
    }
    const int32_t capacity = destinationBytes;
    destinationBytes = 0;
    // These failures, and a failed conversion, return false without a message, unlike the size
    // query.
    if (sourceBytes < 0 || capacity < 0 || !m.hStream) return false;
    uint32_t used = 0, produced = 0;
    // Block-aligned, with neither a start nor an end flag: the codec's state runs on.
    if (!m.hStream->Convert(source, static_cast<uint32_t>(sourceBytes), destination,
                            static_cast<uint32_t>(capacity), kConvertBlockAlign, used, produced))
        return false;
    // The codec may take less than the whole source, and what it leaves is not offered again.
    destinationBytes = static_cast<int32_t>(produced);
    return true;
}

}  // namespace recplay
