#pragma once
// Scripted codec drivers for the codec manager and wrapper tests. The fake codec turns each
// 4-byte source block into four 16-bit samples, byte value plus the number of blocks the
// stream has converted before: a reset or a fresh stream shows in the output.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecdriver.h"

namespace recplay::test {

inline constexpr uint16_t kFakeTag = 0x0022;
inline constexpr uint32_t kFakeBlockBytes = 4;
inline constexpr uint32_t kFakeBlockPcmBytes = 8;

// A format record of tag with cbSize extra bytes, each extra byte `fill`.
inline std::vector<uint8_t> FakeRecord(uint16_t tag, uint16_t cbSize, uint8_t fill = 0) {
    std::vector<uint8_t> r(kFormatRecordBytes + cbSize, fill);
    SetFormatU16(r, 0, tag);
    SetFormatU16(r, 2, 1);
    SetFormatU32(r, 4, 8000);
    SetFormatU32(r, 8, 1067);
    SetFormatU16(r, 12, kFakeBlockBytes);
    SetFormatU16(r, 14, 1);
    SetFormatU16(r, 16, cbSize);
    return r;
}

inline std::vector<uint8_t> PcmRecord() {
    std::vector<uint8_t> r(kFormatRecordBytes, 0);
    SetFormatU16(r, 0, 1);
    SetFormatU16(r, 2, 1);
    SetFormatU32(r, 4, 8000);
    SetFormatU32(r, 8, 16000);
    SetFormatU16(r, 12, 2);
    SetFormatU16(r, 14, 16);
    return r;
}

// What the fake codec makes of source, starting after `blocksBefore` blocks.
inline std::vector<uint8_t> FakeDecode(const std::vector<uint8_t>& source,
                                       uint32_t blocksBefore = 0) {
    std::vector<uint8_t> out;
    for (size_t b = 0; b + kFakeBlockBytes <= source.size(); b += kFakeBlockBytes, ++blocksBefore)
        for (size_t i = 0; i < kFakeBlockBytes; ++i) {
            const auto v = static_cast<uint16_t>(source[b + i] + blocksBefore);
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    return out;
}

// One conversion call as the fake stream saw it.
struct ConvertCall {
    uint32_t sourceBytes = 0;
    uint32_t destinationBytes = 0;
    uint32_t flags = 0;
    uint8_t firstByte = 0;
};

// What a fake driver went through; shared with the test after the manager owns the driver.
struct FakeLog {
    int opens = 0;
    int closes = 0;
    int encodeStreams = 0;  // streams opened PCM → coded
    int decodeStreams = 0;  // streams opened coded → PCM
    std::vector<ConvertCall> converts;
};

// How a fake driver behaves.
struct FakeScript {
    std::string name = "fake";
    uint32_t supportFlags = kCodecSupportCodec;
    bool canEncode = false;
    bool refuseOpen = false;
    bool refuseEncode = false;
    bool refuseDecode = false;
    bool failSize = false;
    int failConvertCall = -1;    // the 0-based conversion call that fails
    uint32_t consumeAtMost = 0;  // 0: whole blocks of all the source
    bool claimTooMuch = false;   // reports more destination bytes than it was given
    // Per tag: its records, format index i being records[i].
    std::vector<std::pair<uint16_t, std::vector<std::vector<uint8_t>>>> tags = {
        {kFakeTag, {FakeRecord(kFakeTag, 32)}}};
};

class FakeStream : public CodecStream {
public:
    FakeStream(const FakeScript& script, std::shared_ptr<FakeLog> log)
        : script_(script), log_(std::move(log)) {}

    bool Size(const uint8_t*, uint32_t sourceBytes, uint32_t& destinationBytes) override {
        if (script_.failSize) return false;
        destinationBytes = sourceBytes / kFakeBlockBytes * kFakeBlockPcmBytes;
        return true;
    }

    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                 uint32_t& destinationUsed) override {
        log_->converts.push_back(
            {sourceBytes, destinationBytes, flags, sourceBytes ? source[0] : uint8_t{0}});
        if (static_cast<int>(log_->converts.size()) - 1 == script_.failConvertCall) return false;
        uint32_t take = sourceBytes;
        if (script_.consumeAtMost) take = std::min(take, script_.consumeAtMost);
        const uint32_t blocks =
            std::min(take / kFakeBlockBytes, destinationBytes / kFakeBlockPcmBytes);
        const std::vector<uint8_t> in(source, source + blocks * kFakeBlockBytes);
        const std::vector<uint8_t> out = FakeDecode(in, blocksDone_);
        if (!out.empty()) std::memcpy(destination, out.data(), out.size());
        blocksDone_ += blocks;
        sourceUsed = blocks * kFakeBlockBytes;
        destinationUsed =
            static_cast<uint32_t>(out.size()) + (script_.claimTooMuch ? destinationBytes : 0);
        return true;
    }

private:
    FakeScript script_;
    std::shared_ptr<FakeLog> log_;
    uint32_t blocksDone_ = 0;
};

class FakeDriver : public CodecDriver {
public:
    explicit FakeDriver(FakeScript script,
                        std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>())
        : script_(std::move(script)), log_(std::move(log)) {}

    const std::shared_ptr<FakeLog>& Log() const { return log_; }

    CodecDriverDetails Details() const override {
        return {script_.name, script_.supportFlags, static_cast<uint32_t>(script_.tags.size()),
                script_.canEncode};
    }
    bool Open() override {
        if (script_.refuseOpen) return false;
        ++log_->opens;
        return true;
    }
    void Close() override { ++log_->closes; }
    bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const override {
        if (tagIndex >= script_.tags.size()) return false;
        const auto& [t, records] = script_.tags[tagIndex];
        tag = {t, static_cast<uint32_t>(records.size()), 0};
        return true;
    }
    bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const override {
        for (const auto& [t, records] : script_.tags)
            if (t == tag && index < records.size()) {
                record = records[index];
                return true;
            }
        return false;
    }
    std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                            std::span<const uint8_t> destination) override {
        const bool encode = FormatU16(source, 0) == 1;
        if (encode ? (!script_.canEncode || script_.refuseEncode) : script_.refuseDecode)
            return nullptr;
        ++(encode ? log_->encodeStreams : log_->decodeStreams);
        return std::make_unique<FakeStream>(script_, log_);
    }

private:
    FakeScript script_;
    std::shared_ptr<FakeLog> log_;
};

// Registers a fake driver and hands back its log.
template <class Manager>
std::shared_ptr<FakeLog> AddFake(Manager& manager, FakeScript script, bool enabled = true) {
    auto driver = std::make_unique<FakeDriver>(std::move(script));
    std::shared_ptr<FakeLog> log = driver->Log();
    manager.Register(std::move(driver), enabled);
    return log;
}

}  // namespace recplay::test
