#pragma once
// The codec manager: a registry of codec drivers with the call shapes of an audio
// compression manager (enumerate drivers, driver details, open a driver, enumerate its
// formats, format and format tag details, open a stream, size query, convert, close).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/codecdriver.h"

namespace recplay {

// Identifies a driver of the codec manager's registry (0: none).
using CodecDriverId = uint32_t;

// One format as the format enumeration lists it (ACMFORMATDETAILS).
struct CodecFormatDetails {
    uint16_t formatTag = 0;
    uint32_t formatIndex = 0;
    std::vector<uint8_t> record;  // 18 + cbSize bytes
};

// An open driver; closing happens when it is destroyed.
class CodecDriverHandle {
public:
    CodecDriverHandle(CodecDriverId id, CodecDriver& driver) : id_(id), driver_(driver) {}
    ~CodecDriverHandle() { driver_.Close(); }
    CodecDriverHandle(const CodecDriverHandle&) = delete;
    CodecDriverHandle& operator=(const CodecDriverHandle&) = delete;

    CodecDriverId Id() const { return id_; }
    CodecDriver& Driver() { return driver_; }
    // Every format of every tag, tag by tag (acmFormatEnum with no tag given); the callback
    // returns false to end the enumeration.
    void EnumFormats(const std::function<bool(const CodecFormatDetails&)>& callback);
    // The complete record of format index of tag into record (acmFormatDetails,
    // ACM_FORMATDETAILSF_INDEX); false when there is none or it is larger than recordBytes.
    bool FormatDetails(uint16_t tag, uint32_t index, uint8_t* record, uint32_t recordBytes);
    // Format tag tagIndex (acmFormatTagDetails, ACM_FORMATTAGDETAILSF_INDEX).
    bool FormatTagDetails(uint32_t tagIndex, CodecFormatTag& tag);

private:
    CodecDriverId id_;
    CodecDriver& driver_;
};

// An open conversion stream; it keeps the driver it runs on open while it lives.
class CodecStreamHandle {
public:
    CodecStreamHandle(std::unique_ptr<CodecDriverHandle> ownDriver,
                      std::unique_ptr<CodecStream> stream)
        : ownDriver_(std::move(ownDriver)), stream_(std::move(stream)) {}

    // The driver the stream runs on.
    CodecDriverId DriverId() const { return driverId_; }
    bool Size(const uint8_t* source, uint32_t sourceBytes, uint32_t& destinationBytes) {
        return stream_->Size(source, sourceBytes, destinationBytes);
    }
    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                 uint32_t& destinationUsed);

private:
    friend class CodecManager;
    CodecDriverId driverId_ = 0;
    std::unique_ptr<CodecDriverHandle> ownDriver_;  // opened for this stream, or null
    std::unique_ptr<CodecStream> stream_;           // destroyed before the driver closes
};

// The registry of codec drivers, in registration order.
class CodecManager {
public:
    // The largest format record any driver may list (acmMetrics, ACM_METRIC_MAX_SIZE_FORMAT).
    static constexpr int32_t kMaxFormatBytes = 256;

    CodecManager();
    ~CodecManager();
    CodecManager(const CodecManager&) = delete;
    CodecManager& operator=(const CodecManager&) = delete;

    // Adds a driver after the others; its id is its place in the registry, from 1.
    CodecDriverId Register(std::unique_ptr<CodecDriver> driver, bool enabled = true);
    void SetEnabled(CodecDriverId id, bool enabled);

    int32_t MaxFormatBytes() const { return kMaxFormatBytes; }
    // Calls back once per enabled driver in registration order until the callback returns
    // false (acmDriverEnum).
    void EnumDrivers(const std::function<bool(CodecDriverId)>& callback) const;
    // acmDriverDetails; false for an unknown id.
    bool DriverDetails(CodecDriverId id, CodecDriverDetails& details) const;
    // acmDriverOpen; null for an unknown or disabled id and when the driver refuses.
    std::unique_ptr<CodecDriverHandle> OpenDriver(CodecDriverId id);
    // acmStreamOpen: a stream from the source to the destination record (each 18 + cbSize
    // bytes) on the given open driver, or, with none, on the first enabled codec driver
    // that opens and accepts the two formats. Null when no stream can be opened.
    std::unique_ptr<CodecStreamHandle> OpenStream(CodecDriverHandle* driver,
                                                  std::span<const uint8_t> source,
                                                  std::span<const uint8_t> destination);

private:
    struct Entry {
        std::unique_ptr<CodecDriver> driver;
        bool enabled = true;
    };
    Entry* Find(CodecDriverId id);
    const Entry* Find(CodecDriverId id) const;

    std::vector<Entry> drivers_;
};

// The player's manager, registered once: the Layer III driver on libmpg123 and the TrueSpeech
// driver on a libavcodec loaded when it is first needed.
CodecManager& DefaultCodecManager();

}  // namespace recplay
