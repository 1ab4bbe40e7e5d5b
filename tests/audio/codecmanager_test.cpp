/*
 * Exercises CodecManager with scripted fake drivers. Driver ids run from 1 in registration order,
 * enumeration visits only enabled drivers, and it stops when the callback returns false. Format
 * listing and fetching go through an opened driver. Opening a stream is checked for which driver
 * it picks, which drivers it opens and closes, and which malformed records it refuses before any
 * driver sees them. A stream whose driver reports more output than it was given fails with zero
 * counts, and the default manager is checked for its two built-in decoders.
 */
#include <gtest/gtest.h>

#include "fakecodecs.h"
#include "platform/codecmanager.h"

namespace recplay {
namespace {

using test::AddFake;
using test::FakeRecord;
using test::FakeScript;
using test::kFakeTag;
using test::PcmRecord;

// Collects enabled ids in enumeration order. The callback returns false once stopAfter ids are
// held, which ends the walk, so stopAfter 2 over ids 1, 3 and 4 yields 1 and 3.
std::vector<CodecDriverId> Enabled(const CodecManager& m, size_t stopAfter = 100) {
    std::vector<CodecDriverId> ids;
    m.EnumDrivers([&](CodecDriverId id) {
        ids.push_back(id);
        return ids.size() < stopAfter;
    });
    return ids;
}

TEST(CodecManager, EnumeratesEnabledDriversInRegistrationOrderUntilTold) {
    CodecManager m;
    // Ids are handed out from 1 in registration order, and the second fake (id 2) starts disabled.
    AddFake(m, {});
    AddFake(m, {}, false);
    AddFake(m, {});
    AddFake(m, {});
    EXPECT_EQ(Enabled(m), (std::vector<CodecDriverId>{1, 3, 4}));
    EXPECT_EQ(Enabled(m, 2), (std::vector<CodecDriverId>{1, 3}));
    // Enabling 2 and disabling 4 gives 1, 2, 3, which is registration order and not the order of
    // the SetEnabled calls.
    m.SetEnabled(2, true);
    m.SetEnabled(4, false);
    EXPECT_EQ(Enabled(m), (std::vector<CodecDriverId>{1, 2, 3}));

    EXPECT_EQ(m.OpenDriver(4), nullptr) << "a disabled driver does not open";
    // Id 9 was never registered and 0 is below the first id, so both lookups fail.
    EXPECT_EQ(m.OpenDriver(9), nullptr);
    CodecDriverDetails details;
    EXPECT_FALSE(m.DriverDetails(0, details));
}

TEST(CodecManager, ListsEveryFormatOfEveryTagAndFetchesOnlyWhatFits) {
    CodecManager m;
    FakeScript s;
    // Two tags: 0x0031 with two records (2 and 0 extra bytes), and kFakeTag with one 58-byte
    // record (18 fixed bytes plus 40 extra).
    s.tags = {{0x0031, {FakeRecord(0x0031, 2, 0xA1), FakeRecord(0x0031, 0)}},
              {kFakeTag, {FakeRecord(kFakeTag, 40, 0xB2)}}};
    AddFake(m, s);
    auto driver = m.OpenDriver(1);
    ASSERT_NE(driver, nullptr);

    std::vector<std::pair<uint16_t, uint32_t>> listed;
    driver->EnumFormats([&](const CodecFormatDetails& f) {
        listed.emplace_back(f.formatTag, f.formatIndex);
        // The bool picks the entry in s.tags: false (0) is 0x0031 and true (1) is kFakeTag, and
        // formatIndex then indexes that tag's records.
        EXPECT_EQ(f.record, s.tags[f.formatTag == kFakeTag].second[f.formatIndex]);
        return true;
    });
    EXPECT_EQ(listed,
              (std::vector<std::pair<uint16_t, uint32_t>>{{0x31, 0}, {0x31, 1}, {kFakeTag, 0}}));

    std::vector<uint8_t> buffer(58, 0xEE);
    EXPECT_FALSE(driver->FormatDetails(kFakeTag, 0, buffer.data(), 57)) << "58 bytes do not fit 57";
    // A refused fetch leaves the buffer as it was.
    EXPECT_EQ(buffer, std::vector<uint8_t>(58, 0xEE));
    ASSERT_TRUE(driver->FormatDetails(kFakeTag, 0, buffer.data(), 58));
    EXPECT_EQ(buffer, s.tags[1].second[0]);
    // kFakeTag lists only format index 0.
    EXPECT_FALSE(driver->FormatDetails(kFakeTag, 1, buffer.data(), 58));

    CodecFormatTag tag;
    ASSERT_TRUE(driver->FormatTagDetails(1, tag));
    EXPECT_EQ(tag.formatTag, kFakeTag);
    // Tag indexes here are 0 and 1, so 2 is past the end.
    EXPECT_FALSE(driver->FormatTagDetails(2, tag));
}

TEST(CodecManager, ChoosesTheFirstEnabledCodecDriverThatOpensAndAcceptsTheFormats) {
    FakeScript converter, refusesOpen, refusesFormats, good;
    converter.supportFlags = kCodecSupportConverter;
    refusesOpen.refuseOpen = true;
    refusesFormats.refuseDecode = true;
    CodecManager m;
    // Ids: converter 1, disabled 2, refusesOpen 3, refusesFormats 4, good 5, later 6. The search
    // stops at 5.
    auto logConverter = AddFake(m, converter);
    auto logDisabled = AddFake(m, good, false);
    AddFake(m, refusesOpen);
    auto logRefuses = AddFake(m, refusesFormats);
    auto logGood = AddFake(m, good);
    auto logLater = AddFake(m, good);

    const auto coded = FakeRecord(kFakeTag, 32), pcm = PcmRecord();
    {
        auto stream = m.OpenStream(nullptr, coded, pcm);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->DriverId(), 5u);
        EXPECT_EQ(logGood->decodeStreams, 1);
        EXPECT_EQ(logGood->opens - logGood->closes, 1)
            << "the driver stays open while its stream lives";
        EXPECT_EQ(logRefuses->opens, logRefuses->closes) << "a driver that refused is closed again";
        // Neither the driver without the codec flag nor the disabled one is opened, and no driver
        // after the chosen one is opened either.
        for (const auto& log : {logConverter, logDisabled, logLater}) EXPECT_EQ(log->opens, 0);
    }
    // Destroying the stream closed its driver.
    EXPECT_EQ(logGood->opens, logGood->closes);

    // With 5 and 6 disabled, every remaining driver is passed over, so no stream opens.
    m.SetEnabled(5, false);
    m.SetEnabled(6, false);
    EXPECT_EQ(m.OpenStream(nullptr, coded, pcm), nullptr);
}

TEST(CodecManager, RefusesRecordsShorterThanTheirExtraBytes) {
    CodecManager m;
    auto log = AddFake(m, {});
    auto coded = FakeRecord(kFakeTag, 32);
    const auto pcm = PcmRecord();
    // The whole record is 50 bytes (18 + cbSize 32). Cutting it to 40 loses extra bytes, and 17 is
    // short even of the fixed part, so both are refused.
    EXPECT_EQ(m.OpenStream(nullptr, std::span(coded).first(40), pcm), nullptr);
    EXPECT_EQ(m.OpenStream(nullptr, std::span(coded).first(17), pcm), nullptr);
    EXPECT_NE(m.OpenStream(nullptr, coded, pcm), nullptr);
    EXPECT_EQ(log->decodeStreams, 1) << "broken records never reach the driver";
}

TEST(CodecManager, AStreamThatClaimsMoreThanItWasGivenFails) {
    FakeScript s;
    s.claimTooMuch = true;
    CodecManager m;
    AddFake(m, s);
    auto stream = m.OpenStream(nullptr, FakeRecord(kFakeTag, 32), PcmRecord());
    ASSERT_NE(stream, nullptr);
    const std::vector<uint8_t> source(16, 1);
    std::vector<uint8_t> out(64);
    // Seeded with 99 so the test can see the failure write zero to both.
    uint32_t used = 99, produced = 99;
    // The fake reports its real output plus all 64 destination bytes, which is more than the 64 it
    // was given.
    EXPECT_FALSE(
        stream->Convert(source.data(), 16, out.data(), 64, kConvertBlockAlign, used, produced));
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(produced, 0u);
}

TEST(CodecManager, TheDefaultManagerHasTheLayer3AndTrueSpeechDrivers) {
    std::vector<std::string> names;
    CodecManager& m = DefaultCodecManager();
    // Every driver in the default manager must be a codec that cannot encode. Its first format tag
    // goes into names in enumeration order, so exactly two drivers are enabled, and the one for
    // 0x0055 comes before the one for 0x0022.
    m.EnumDrivers([&](CodecDriverId id) {
        CodecDriverDetails d;
        EXPECT_TRUE(m.DriverDetails(id, d));
        EXPECT_TRUE(d.supportFlags & kCodecSupportCodec);
        EXPECT_FALSE(d.canEncode);
        auto driver = m.OpenDriver(id);
        CodecFormatTag tag;
        EXPECT_TRUE(driver && driver->FormatTagDetails(0, tag));
        names.push_back(std::to_string(tag.formatTag));
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"85", "34"}));  // 0x0055, 0x0022
}

}  // namespace
}  // namespace recplay
