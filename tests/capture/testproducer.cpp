/*
 * Runs a PipeWire video output stream on its own thread loop and fills its mapped buffers, when
 * told, with an RGBx picture, changed areas, a header sequence number and cursor metadata. The
 * constructor offers one fixed format (RGBx at the given size, 30/1). When a consumer fixes it,
 * OnParamChanged answers with buffer sizes and the three metadata kinds that Send writes. The loop
 * thread's callbacks and the caller's thread share State, and every member function holds the loop
 * lock while touching it. NodeId and WaitStreaming sleep on the loop's signal, which
 * OnStateChanged sends, so they are normally called before Send.
 */
#include "capture/testproducer.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <cstring>

namespace recplay::testing {

namespace {
// Must match the layout Send writes: the bitmap header sits right after the cursor header, and the
// packed pixels right after the bitmap header. For 32×32 that is the two headers plus 4096 bytes.
constexpr uint32_t CursorMetaSize(uint32_t w, uint32_t h) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + w * h * 4;
}
// Send zeroes every slot it has no rectangle for, so an all-zero slot ends the list. Rectangles
// beyond this many are not written.
constexpr int kRegions = 4;
constexpr uint32_t kCursorSide = 32;
}  // namespace

// Owned through the producer's unique_ptr, so its address stays fixed while the stream callbacks
// hold it as their data pointer. The listener hook must live as long as the stream.
struct TestProducer::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    int width = 0, height = 0;
    bool streaming = false;
    uint64_t sequence = 0;

    // Runs on the loop thread. The signal wakes any caller blocked in pw_thread_loop_timed_wait
    // (WaitStreaming, NodeId), and each of them checks its condition again.
    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* s = static_cast<State*>(data);
        s->streaming = state == PW_STREAM_STATE_STREAMING;
        pw_thread_loop_signal(s->loop, false);
    }

    // A null param (format cleared) or any other param id is ignored. The four params are built
    // into one 1024-byte stack buffer. For example, 640×480 gives a stride of 2560, one data block
    // of 1228800 bytes, and 2 to 8 buffers (4 preferred).
    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* s = static_cast<State*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const int stride = s->width * 4;
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * s->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region) * kRegions)));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(CursorMetaSize(kCursorSide, kCursorSide))));
        // The params point into the local storage, which is only valid during this call.
        pw_stream_update_params(s->stream, params, 4);
    }
};

// Connecting and creating the stream happen under the lock because the loop thread is already
// running and could otherwise dispatch callbacks at the same time. If the connection fails, core
// and stream stay null, and NodeId then returns SPA_ID_INVALID.
TestProducer::TestProducer(int width, int height) : s_(std::make_unique<State>()) {
    pw_init(nullptr, nullptr);
    State& s = *s_;
    s.width = width;
    s.height = height;
    s.loop = pw_thread_loop_new("test-producer", nullptr);
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    pw_thread_loop_start(s.loop);
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (s.core) {
        s.stream = pw_stream_new(s.core, "recplay-test-producer",
                                 pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        // A function-local static, so the events table outlives the stream that keeps a pointer to
        // it through the hook.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &State::OnStateChanged;
            e.param_changed = &State::OnParamChanged;
            return e;
        }();
        pw_stream_add_listener(s.stream, &s.listener, &events, &s);
        uint8_t storage[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        const spa_fraction rate = SPA_FRACTION(30, 1);
        // The only format offered, so a consumer must take RGBx at exactly width×height. Its byte
        // order (red, green, blue, unused) is the order Send copies into.
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_Id(SPA_VIDEO_FORMAT_RGBx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        // DRIVER makes this stream start its own cycles, which Send triggers. MAP_BUFFERS gives
        // Send a writable d.data.
        pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
    }
    pw_thread_loop_unlock(s.loop);
}

// The stream and core go away under the lock while the loop still runs. The loop is stopped before
// the context and loop are destroyed, because the context runs on that loop.
TestProducer::~TestProducer() {
    pw_thread_loop_lock(s_->loop);
    if (s_->stream) pw_stream_destroy(s_->stream);
    if (s_->core) pw_core_disconnect(s_->core);
    pw_thread_loop_unlock(s_->loop);
    pw_thread_loop_stop(s_->loop);
    pw_context_destroy(s_->context);
    pw_thread_loop_destroy(s_->loop);
}

// A node id exists only after the server registers the node. Each timed wait ends on any signal or
// after a second, and the id is read again. The wait gives up after 5 s and returns
// SPA_ID_INVALID, as it also does with no stream.
uint32_t TestProducer::NodeId() const {
    pw_thread_loop_lock(s_->loop);
    // Announced once the node is registered: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint32_t id = s_->stream ? pw_stream_get_node_id(s_->stream) : SPA_ID_INVALID;
    while (s_->stream && id == SPA_ID_INVALID && std::chrono::steady_clock::now() < deadline) {
        pw_thread_loop_timed_wait(s_->loop, 1);
        id = pw_stream_get_node_id(s_->stream);
    }
    pw_thread_loop_unlock(s_->loop);
    return id;
}

// True only when the last state change seen within 5 s was STREAMING.
bool TestProducer::WaitStreaming() {
    pw_thread_loop_lock(s_->loop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s_->streaming && std::chrono::steady_clock::now() < deadline) pw_thread_loop_timed_wait(s_->loop, 1);
    const bool streaming = s_->streaming;
    pw_thread_loop_unlock(s_->loop);
    return streaming;
}

bool TestProducer::Send(const QImage& picture, const std::vector<QRect>& damage, const ProducedCursor& cursor) {
    State& s = *s_;
    pw_thread_loop_lock(s.loop);
    // No free buffer (the consumer holds them all, or nothing is streaming yet): nothing is sent.
    pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
    if (!b) {
        pw_thread_loop_unlock(s.loop);
        return false;
    }
    spa_buffer* buffer = b->buffer;
    spa_data& d = buffer->datas[0];
    const int stride = s.width * 4;
    // A buffer without mapped memory, or too small for a whole frame, is queued again as it is and
    // the call reports failure.
    if (!d.data || d.maxsize < static_cast<uint32_t>(stride * s.height)) {
        pw_stream_queue_buffer(s.stream, b);
        pw_thread_loop_unlock(s.loop);
        return false;
    }
    // The picture is read as 32-bit 0xAARRGGBB words per row, so it must be RGB32 of exactly the
    // producer's size. For example, 0xff112233 becomes the bytes 11 22 33 00.
    if (!picture.isNull()) {
        // Red, green, blue, unused: the bytes in the order of their names.
        for (int y = 0; y < s.height; ++y) {
            auto* row = static_cast<uint8_t*>(d.data) + y * stride;
            const auto* line = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
            for (int x = 0; x < s.width; ++x) {
                row[x * 4 + 0] = static_cast<uint8_t>(line[x] >> 16);
                row[x * 4 + 1] = static_cast<uint8_t>(line[x] >> 8);
                row[x * 4 + 2] = static_cast<uint8_t>(line[x]);
                row[x * 4 + 3] = 0;
            }
        }
        d.chunk->offset = 0;
        d.chunk->stride = stride;
        d.chunk->size = static_cast<uint32_t>(stride * s.height);
    } else {
        // A size of 0 marks a buffer that carries only metadata, such as a cursor move.
        d.chunk->size = 0;
    }
    // Each slot is zeroed first, so slots past the given rectangles stay all-zero and end the
    // list. An empty vector leaves slot 0 zero, which means no changed areas.
    if (spa_meta* m = spa_buffer_find_meta(buffer, SPA_META_VideoDamage)) {
        auto* regions = static_cast<spa_meta_region*>(m->data);
        const size_t room = m->size / sizeof(spa_meta_region);
        for (size_t i = 0; i < room; ++i) {
            regions[i] = {};
            if (i < damage.size()) {
                const QRect& r = damage[i];
                regions[i].region = SPA_REGION(r.x(), r.y(), static_cast<uint32_t>(r.width()),
                                               static_cast<uint32_t>(r.height()));
            }
        }
    }
    // The data is returned only when the metadata holds at least a whole header. The sequence
    // starts at 0 and goes up by one for each buffer that reaches this point.
    if (auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        h->flags = 0;
        h->seq = s.sequence++;
    }
    // The header is zeroed first, so a hidden cursor goes out with id 0 and a bitmap_offset of 0
    // (no shape).
    if (spa_meta* m = spa_buffer_find_meta(buffer, SPA_META_Cursor)) {
        auto* c = static_cast<spa_meta_cursor*>(m->data);
        *c = {};
        if (cursor.visible) {
            c->id = 1;
            c->position = SPA_POINT(cursor.position.x(), cursor.position.y());
            c->hotspot = SPA_POINT(cursor.hotSpot.x(), cursor.hotSpot.y());
            // A null shape leaves bitmap_offset at 0, so the buffer carries position and hot spot
            // without a new picture.
            if (!cursor.shape.isNull()) {
                c->bitmap_offset = sizeof(spa_meta_cursor);
                auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
                // RGBA bytes in memory are red, green, blue, alpha, written per channel from each
                // QRgb. Rows are packed, so pixel (x, y) starts at (y·width + x)·4.
                bitmap->format = SPA_VIDEO_FORMAT_RGBA;
                bitmap->size = SPA_RECTANGLE(static_cast<uint32_t>(cursor.shape.width()),
                                             static_cast<uint32_t>(cursor.shape.height()));
                bitmap->stride = cursor.shape.width() * 4;
                bitmap->offset = sizeof(spa_meta_bitmap);
                auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, uint8_t);
                for (int y = 0; y < cursor.shape.height(); ++y) {
                    for (int x = 0; x < cursor.shape.width(); ++x) {
                        const QRgb p = cursor.shape.pixel(x, y);
                        uint8_t* o = pixels + (y * cursor.shape.width() + x) * 4;
                        o[0] = static_cast<uint8_t>(qRed(p));
                        o[1] = static_cast<uint8_t>(qGreen(p));
                        o[2] = static_cast<uint8_t>(qBlue(p));
                        o[3] = static_cast<uint8_t>(qAlpha(p));
                    }
                }
            }
            // Applied after the bitmap is written in its usual place, so only the header's offset
            // is changed. This lets tests send a cursor whose offset points elsewhere.
            if (cursor.bitmapOffset != 0) c->bitmap_offset = static_cast<uint32_t>(cursor.bitmapOffset);
        }
    }
    // The buffer is queued, then a cycle is triggered; as the driver, the stream would otherwise
    // not push it on its own.
    pw_stream_queue_buffer(s.stream, b);
    pw_stream_trigger_process(s.stream);
    pw_thread_loop_unlock(s.loop);
    return true;
}

}  // namespace recplay::testing
