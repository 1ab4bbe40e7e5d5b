// The ICU data library of the portable runtime: ICU's common data with no item in it, in
// place of the distribution's 31 MB of locale, collation and time zone data. The player uses
// nothing of ICU that needs data (its start, playback and the Open dialog read none: checked
// by tracing the files ICU asks for); an ICU function that does finds no data and returns
// its error, which Qt handles. The library keeps the name and the one symbol of the real
// one, so that the real one can be put in its place.

#include <cstdint>

#ifndef ICU_MAJOR
#error "ICU_MAJOR must give ICU's major version"
#endif
#define RECPLAY_ICU_SYMBOL(major) icudt##major##_dat
#define RECPLAY_ICU_ENTRY(major) RECPLAY_ICU_SYMBOL(major)

namespace {

// ICU's common data header ("CmnD", format 1) followed by an empty table of contents.
struct CommonData {
    uint16_t headerSize;
    uint8_t magic1, magic2;
    uint16_t infoSize, reserved;
    uint8_t isBigEndian, charsetFamily, sizeofUChar, reservedByte;
    uint8_t dataFormat[4], formatVersion[4], dataVersion[4];
    uint8_t padding[8];
    uint32_t count;
    uint32_t entries[2];
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const CommonData RECPLAY_ICU_ENTRY(ICU_MAJOR) = {
    32, 0xda, 0x27, 20, 0, 0, 0, 2, 0, {'C', 'm', 'n', 'D'}, {1, 0, 0, 0}, {0, 0, 0, 0}, {}, 0, {0, 0}};
