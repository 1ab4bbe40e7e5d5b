/*
 * Keeps registered drivers in a vector where position plus one is the driver's id, so ids start at
 * 1 and 0 finds nothing. OpenDriver gives a handle only for an enabled driver that agrees to open.
 * Handles pass on only format records whose size matches their cbSize, and conversions that stay
 * within the given buffers. OpenStream either uses a given driver handle or searches the enabled
 * codec drivers in registration order.
 */
#include "platform/codecmanager.h"

#include <algorithm>
#include <cstring>

namespace recplay {

namespace {

// A record holds its fixed part and the cbSize bytes it announces, within the largest size.
bool WholeRecord(std::span<const uint8_t> record) {
    // cbSize is the little-endian field at offset 16. For example, a 20-byte record announcing
    // cbSize 2 passes, and one announcing 4 does not.
    return record.size() >= kFormatRecordBytes &&
           record.size() <= static_cast<size_t>(CodecManager::kMaxFormatBytes) &&
           record.size() >= kFormatRecordBytes + FormatU16(record, 16);
}

}  // namespace

void CodecDriverHandle::EnumFormats(
    const std::function<bool(const CodecFormatDetails&)>& callback) {
    // Stops at the first callback that returns false. Tags the driver cannot describe, and records
    // that are not whole, are skipped rather than reported.
    const uint32_t tags = driver_.Details().formatTagCount;
    for (uint32_t t = 0; t < tags; ++t) {
        CodecFormatTag tag;
        if (!driver_.FormatTag(t, tag)) continue;
        for (uint32_t i = 0; i < tag.formatCount; ++i) {
            CodecFormatDetails details;
            details.formatTag = tag.formatTag;
            details.formatIndex = i;
            if (!driver_.Format(tag.formatTag, i, details.record) || !WholeRecord(details.record))
                continue;
            if (!callback(details)) return;
        }
    }
}

bool CodecDriverHandle::FormatDetails(uint16_t tag, uint32_t index, uint8_t* record,
                                      uint32_t recordBytes) {
    std::vector<uint8_t> found;
    // Fails without writing anything when the record does not fit in recordBytes.
    if (!driver_.Format(tag, index, found) || !WholeRecord(found) || found.size() > recordBytes)
        return false;
    std::memcpy(record, found.data(), found.size());
    return true;
}

bool CodecDriverHandle::FormatTagDetails(uint32_t tagIndex, CodecFormatTag& tag) {
    // Indices at or beyond the driver's announced count are refused before the driver is asked.
    if (tagIndex >= driver_.Details().formatTagCount) return false;
    return driver_.FormatTag(tagIndex, tag);
}

bool CodecStreamHandle::Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                                uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                                uint32_t& destinationUsed) {
    // Zeroed first, so a failing conversion reports nothing consumed or written.
    sourceUsed = 0;
    destinationUsed = 0;
    if (!stream_->Convert(source, sourceBytes, destination, destinationBytes, flags, sourceUsed,
                          destinationUsed))
        return false;
    // A driver that claims more than it was given is broken; nothing it says can be used.
    if (sourceUsed > sourceBytes || destinationUsed > destinationBytes) {
        sourceUsed = 0;
        destinationUsed = 0;
        return false;
    }
    return true;
}

CodecManager::CodecManager() = default;
CodecManager::~CodecManager() = default;

CodecDriverId CodecManager::Register(std::unique_ptr<CodecDriver> driver, bool enabled) {
    drivers_.push_back({std::move(driver), enabled});
    // Drivers are never removed, so this id, the new size, stays valid for the manager's life.
    return static_cast<CodecDriverId>(drivers_.size());
}

void CodecManager::SetEnabled(CodecDriverId id, bool enabled) {
    if (Entry* e = Find(id)) e->enabled = enabled;
}

CodecManager::Entry* CodecManager::Find(CodecDriverId id) {
    return id >= 1 && id <= drivers_.size() ? &drivers_[id - 1] : nullptr;
}

const CodecManager::Entry* CodecManager::Find(CodecDriverId id) const {
    return id >= 1 && id <= drivers_.size() ? &drivers_[id - 1] : nullptr;
}

void CodecManager::EnumDrivers(const std::function<bool(CodecDriverId)>& callback) const {
    for (size_t i = 0; i < drivers_.size(); ++i)
        if (drivers_[i].enabled && !callback(static_cast<CodecDriverId>(i + 1))) return;
}

bool CodecManager::DriverDetails(CodecDriverId id, CodecDriverDetails& details) const {
    const Entry* e = Find(id);
    // Answers for disabled drivers too; only OpenDriver, EnumDrivers and the search in OpenStream
    // skip them.
    if (!e) return false;
    details = e->driver->Details();
    return true;
}

std::unique_ptr<CodecDriverHandle> CodecManager::OpenDriver(CodecDriverId id) {
    Entry* e = Find(id);
    if (!e || !e->enabled || !e->driver->Open()) return nullptr;
    return std::make_unique<CodecDriverHandle>(id, *e->driver);
}

std::unique_ptr<CodecStreamHandle> CodecManager::OpenStream(CodecDriverHandle* driver,
                                                            std::span<const uint8_t> source,
                                                            std::span<const uint8_t> destination) {
    if (!WholeRecord(source) || !WholeRecord(destination)) return nullptr;
    if (driver) {
        std::unique_ptr<CodecStream> stream = driver->Driver().OpenStream(source, destination);
        if (!stream) return nullptr;
        // The stream handle takes no ownership of the caller's driver handle; it records only its
        // id.
        auto handle = std::make_unique<CodecStreamHandle>(nullptr, std::move(stream));
        handle->driverId_ = driver->Id();
        return handle;
    }
    for (size_t i = 0; i < drivers_.size(); ++i) {
        const Entry& e = drivers_[i];
        // Only drivers flagged as converting between format tags are tried, in registration order,
        // and the first whose stream opens wins.
        if (!e.enabled || !(e.driver->Details().supportFlags & kCodecSupportCodec)) continue;
        std::unique_ptr<CodecDriverHandle> opened = OpenDriver(static_cast<CodecDriverId>(i + 1));
        if (!opened) continue;
        std::unique_ptr<CodecStream> stream = opened->Driver().OpenStream(source, destination);
        if (!stream) continue;
        const CodecDriverId id = opened->Id();
        // Here the handle owns the driver it opened; an opened driver whose stream fails is
        // dropped at the end of the loop pass.
        auto handle = std::make_unique<CodecStreamHandle>(std::move(opened), std::move(stream));
        handle->driverId_ = id;
        return handle;
    }
    return nullptr;
}

}  // namespace recplay
