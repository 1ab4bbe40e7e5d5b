// The metadata a screen-cast stream sends beside its pictures (capture/streammeta). The first
// input byte picks the reader:
//   0  cursor: the rest is the cursor description (position, hot spot, picture)
//   1  changed areas: uint16 width, uint16 height of the picture, then the regions
// The bytes are copied into storage aligned as PipeWire aligns its metadata.

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/streammeta.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    recplay::fuzzing::FuzzInput in(data, size);
    const uint8_t which = in.U8();
    QRect area;
    if (which == 1) area = QRect(0, 0, 1 + in.U16() % 16384, 1 + in.U16() % 16384);
    const auto bytes = in.Rest();
    std::vector<uint64_t> aligned((bytes.size() + 7) / 8 + 1);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    const auto metaSize = static_cast<uint32_t>(bytes.size());
    if (which == 0) {
        if (auto cursor = recplay::ReadCursorMeta(aligned.data(), metaSize); cursor && !cursor->shape.isNull()) {
            if (cursor->shape.width() > recplay::kMaxIconSide || cursor->shape.height() > recplay::kMaxIconSide) {
                __builtin_trap();
            }
        }
    } else if (which == 1) {
        for (const QRect& r : recplay::ReadDamageRegions(aligned.data(), metaSize, area)) {
            if (!area.contains(r) || r.isEmpty()) __builtin_trap();
        }
    }
    return 0;
}
