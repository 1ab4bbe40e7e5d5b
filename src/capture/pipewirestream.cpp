/*
 * Reads a PipeWire screen-cast node on PipeWire's own thread loop and hands its pictures to one
 * other thread. Open sets up the loop, context, core, registry and stream, offers the 32-bit RGB
 * layouts, then waits under the loop lock until a format is agreed and briefly for a first
 * picture. On the loop thread, OnParamChanged fixes the size and staging picture and asks for
 * buffers and metadata, and OnProcess dequeues each buffer, converts its changed areas into
 * staging and queues it back at once. Take, under the same lock, copies only the areas recorded
 * since its previous call into the caller's picture. Stream, core and node-removal events mark the
 * stream ended once, and from then on Take fails with that reason.
 */
#include "capture/pipewirestream.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "capture/pixelformats.h"
#include "capture/streammeta.h"

namespace recplay {

namespace {

// Room for the cursor beside each picture: its header and a picture of up to w × h.
constexpr uint32_t CursorMetaSize(uint32_t w, uint32_t h) {
    // Four bytes per bitmap pixel; e.g. the 64 × 64 default asks for the two headers plus 16384
    // bytes.
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + w * h * 4;
}
// Also the upper end of the damage metadata size asked for in OnParamChanged; a picture that fills
// every slot is treated as changed everywhere in TakePicture.
constexpr int kDamageRegions = 32;    // changed areas a picture may carry
// AddDamage collapses the list to one rectangle once it passes this, so Take never copies more
// than this many rectangles.
constexpr int kMaxChangedAreas = 64;  // more pending than this: their bounding rectangle
// Largest width or height accepted, both in the format offered by Open and when an agreed format
// is checked.
constexpr int kMaxSide = 16384;

// pw_init is process-wide, so it runs once however many streams are opened, on whichever thread
// opens first.
void InitPipeWireOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// Shared between the loop thread's callbacks, which receive it as their data pointer, and the
// thread calling Open, Size and Take; the thread loop holds its lock while dispatching callbacks,
// so the lock alone keeps the two sides apart.
struct PipeWireScreenStream::State {
    PipeWireStreamOptions options;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    // The producer's node; its removal from the registry is what ends the cast.
    uint32_t nodeId = 0;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};

    // Everything below is guarded by the thread loop's lock.
    bool formatKnown = false;
    spa_video_info_raw format{};
    PixelLayout layout;
    QSize size;                 // fixed by the first agreed format
    QImage staging;             // the latest picture, converted (Format_RGB32 of size)
    bool gotPicture = false;    // a picture came since Open
    bool pictureIsNew = false;  // one came after the last Take
    std::vector<QRect> damage;  // areas changed since the last Take
    // Starts true so the first Take copies the whole staging picture, which is black until a
    // picture arrives.
    bool damageWhole = true;
    StreamCursor cursor;
    bool ended = false;
    std::string endReason;

    // Keeps only the first reason, so a later callback cannot replace why the stream ended; the
    // signal wakes Open's waits.
    void End(std::string why) {
        if (ended) return;
        ended = true;
        endReason = std::move(why);
        pw_thread_loop_signal(loop, false);
    }

    // Ignored while a whole copy is already pending, since it covers everything. Example: a 65th
    // pending rectangle pushes the list over 64, and all 65 are replaced by their bounding
    // rectangle.
    void AddDamage(const QRect& r) {
        if (damageWhole || r.isEmpty()) return;
        damage.push_back(r);
        if (damage.size() > kMaxChangedAreas) {
            QRect all;
            for (const QRect& d : damage) all |= d;
            damage.assign(1, all);
        }
    }

    // Reads the cursor beside a buffer.
    void ReadCursor(spa_buffer* buffer) {
        // A buffer without cursor metadata, or with metadata ReadCursorMeta rejects, leaves the
        // previous cursor as it was. A hidden cursor keeps its last position and shape, and only a
        // non-null shape bumps shapeSerial, so comparing serials shows whether a new shape came.
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!meta) return;
        auto read = ReadCursorMeta(meta->data, meta->size);
        if (!read) return;
        cursor.visible = read->visible;
        if (!read->visible) return;
        cursor.position = read->position;
        cursor.hotSpot = read->hotSpot;
        if (!read->shape.isNull()) {
            cursor.shape = std::move(read->shape);
            ++cursor.shapeSerial;
        }
    }

    // Only errors on the core object itself end the stream; errors on other proxies are ignored.
    // The message is preferred over the errno text.
    static void OnCoreError(void* data, uint32_t id, int seq, int res, const char* message) {
        auto* s = static_cast<State*>(data);
        if (id == PW_ID_CORE) s->End(std::string("the PipeWire connection failed: ") + (message ? message : spa_strerror(res)));
    }

    // The producer's node going away ends the cast: the stream itself would only pause and
    // wait for another producer.
    static void OnGlobalRemoved(void* data, uint32_t id) {
        auto* s = static_cast<State*>(data);
        // Removal before a format is agreed does not count here; in that case Open's format wait
        // simply times out.
        if (id == s->nodeId && s->formatKnown) s->End("the desktop ended the screen cast");
    }

    // Unconnected before any format is agreed is part of setting up; only once a format has been
    // agreed does it mean the producer has gone.
    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* s = static_cast<State*>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            s->End(std::string("the screen-cast stream failed: ") + (error ? error : "no reason given"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && s->formatKnown) {
            s->End("the desktop ended the screen cast");
        }
    }

    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* s = static_cast<State*>(data);
        // Only Format params matter; a null one, which clears the format, leaves the last format
        // in place.
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        const auto layout = LayoutOfSpaFormat(info.format);
        // A layout missing from LayoutOfSpaFormat's table, or a size of zero or over kMaxSide,
        // ends the stream rather than letting TakePicture read pixels it cannot convert.
        if (!layout || info.size.width == 0 || info.size.height == 0 || info.size.width > kMaxSide ||
            info.size.height > kMaxSide) {
            s->End("the screen-cast stream offers no picture format this recorder reads");
            return;
        }
        s->format = info;
        s->layout = *layout;
        s->formatKnown = true;
        // A new format may change every pixel, so the next Take copies the whole picture.
        s->damageWhole = true;
        // Only the first format sets size and staging; a later format of another size is clipped
        // to it in TakePicture, so the size Size reports stays the same.
        if (s->size.isEmpty()) {
            s->size = QSize(static_cast<int>(info.size.width), static_cast<int>(info.size.height));
            s->staging = QImage(s->size, QImage::Format_RGB32);
            s->staging.fill(Qt::black);
        }

        // Pictures in shared memory (or DMA-BUF mapped by PipeWire), the header, the changed
        // areas, and the cursor where it was asked for.
        uint8_t storage[1024];
        // All params are built into this one 1024-byte stack buffer, which lives until
        // pw_stream_update_params has been given them.
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[4];
        uint32_t n = 0;
        // Memory pointers, memfds and DMA-BUFs are all accepted; with MAP_BUFFERS set at connect,
        // d.data points at mapped bytes for each kind.
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // Range: kDamageRegions regions by default and at most, one at least.
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kDamageRegions, sizeof(spa_meta_region) * 1,
                                     sizeof(spa_meta_region) * kDamageRegions)));
        if (s->options.cursorMetadata) {
            // Room for a 64 × 64 cursor by default, from 1 × 1 up to kMaxIconSide square.
            params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                SPA_PARAM_META_size,
                SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64, 64), CursorMetaSize(1, 1),
                                         CursorMetaSize(kMaxIconSide, kMaxIconSide))));
        }
        pw_stream_update_params(s->stream, params, n);
    }

    // Drains every queued buffer in one wake-up; Receive returns each at once, so none is held
    // between process calls.
    static void OnProcess(void* data) {
        auto* s = static_cast<State*>(data);
        pw_buffer* b;
        while ((b = pw_stream_dequeue_buffer(s->stream)) != nullptr) s->Receive(b);
    }

    // One buffer from the stream: its cursor is read, the areas of its picture that changed
    // are converted into the staging picture, and it goes back at once (a producer with few
    // buffers must never wait for this recorder's tick).
    void Receive(pw_buffer* b) {
        spa_buffer* buffer = b->buffer;
        ReadCursor(buffer);
        // Only the first data plane is read. The picture is skipped when no format is known, no
        // data is mapped, the chunk is empty, or the chunk or header is flagged corrupted; the
        // cursor is read before these checks, so buffers without a usable picture still move the
        // cursor.
        const spa_data& d = buffer->datas[0];
        bool picture = formatKnown && buffer->n_datas >= 1 && d.data && d.chunk && d.chunk->size > 0 &&
                       !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
        if (auto* h = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            if (h->flags & SPA_META_HEADER_FLAG_CORRUPTED) picture = false;
        }
        if (picture) TakePicture(d, spa_buffer_find_meta(buffer, SPA_META_VideoDamage));
        // Queued back whether or not its picture was taken, so the producer never waits on this
        // recorder for free buffers.
        pw_stream_queue_buffer(stream, b);
    }

    // Converts the changed areas of one picture (all of it when the stream does not say),
    // its rows checked against the mapped memory.
    void TakePicture(const spa_data& d, spa_meta* regions) {
        // Clipped to both the fixed size and this buffer's format, so a buffer of a larger format
        // never writes outside staging.
        const QRect area = QRect(QPoint(0, 0), size) &
                           QRect(0, 0, static_cast<int>(format.size.width), static_cast<int>(format.size.height));
        // A stride of zero or less is taken as tightly packed rows; e.g. a width of 1920 gives
        // 7680 bytes.
        const int64_t stride = d.chunk->stride > 0 ? d.chunk->stride : int64_t{format.size.width} * 4;
        const uint64_t offset = d.chunk->offset;
        // The last byte read is at offset + stride × (height − 1) + width × 4; e.g. 1920 × 1080
        // with stride 7680 and offset 0 needs a maxsize of at least 7680 × 1079 + 7680 = 8294400.
        if (area.isEmpty() || stride < int64_t{area.width()} * 4 ||
            offset + uint64_t(stride) * uint64_t(area.height() - 1) + uint64_t(area.width()) * 4 > d.maxsize) {
            return;  // a buffer that does not hold its picture
        }
        std::vector<QRect> rects;
        if (regions) {
            // ReadDamageRegions clips each region to area.
            rects = ReadDamageRegions(regions->data, regions->size, area);
        }
        // A picture without changed areas changed everywhere, as far as we know.
        const bool whole = rects.empty() || rects.size() >= kDamageRegions;
        if (whole) rects.assign(1, area);
        const bool dmabuf = d.type == SPA_DATA_DmaBuf;
        if (dmabuf) {
            // DMA-BUF reads are bracketed by sync start and end so the CPU reads the buffer in
            // step with the device's writes.
            dma_buf_sync sync{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
            ioctl(static_cast<int>(d.fd), DMA_BUF_IOCTL_SYNC, &sync);
        }
        const auto* pixels = static_cast<const uint8_t*>(d.data) + offset;
        for (const QRect& r : rects) ConvertToRgb32(pixels, static_cast<int>(stride), layout, r, staging);
        if (dmabuf) {
            dma_buf_sync sync{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
            ioctl(static_cast<int>(d.fd), DMA_BUF_IOCTL_SYNC, &sync);
        }
        // A whole conversion replaces every pending rectangle; otherwise each rectangle is added,
        // and AddDamage drops them when a whole copy is already pending.
        if (whole) {
            damageWhole = true;
            damage.clear();
        } else {
            for (const QRect& r : rects) AddDamage(r);
        }
        gotPicture = true;
        pictureIsNew = true;
        // Wakes Open's wait for the first picture.
        pw_thread_loop_signal(loop, false);
    }
};

PipeWireScreenStream::PipeWireScreenStream() : s_(std::make_unique<State>()) {}

// Everything is torn down under the lock so no callback runs while the stream, registry proxy and
// core go; the loop is stopped before the context and the loop are destroyed. Without a loop, Open
// made nothing to destroy.
PipeWireScreenStream::~PipeWireScreenStream() {
    if (!s_->loop) return;
    pw_thread_loop_lock(s_->loop);
    if (s_->stream) pw_stream_destroy(s_->stream);
    if (s_->registry) {
        spa_hook_remove(&s_->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s_->registry));
    }
    if (s_->core) pw_core_disconnect(s_->core);
    pw_thread_loop_unlock(s_->loop);
    pw_thread_loop_stop(s_->loop);
    if (s_->context) pw_context_destroy(s_->context);
    pw_thread_loop_destroy(s_->loop);
}

bool PipeWireScreenStream::Open(int fd, uint32_t nodeId, const PipeWireStreamOptions& options, std::string& error) {
    InitPipeWireOnce();
    State& s = *s_;
    s.options = options;
    s.loop = pw_thread_loop_new("recpack-capture", nullptr);
    if (!s.loop) {
        if (fd >= 0) close(fd);
        error = "PipeWire's thread could not be made";
        return false;
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        if (fd >= 0) close(fd);
        error = "PipeWire could not be set up";
        return false;
    }
    // The lock is held from here to the end of Open, so callbacks run only while
    // pw_thread_loop_timed_wait releases it.
    pw_thread_loop_lock(s.loop);
    // A portal fd carries the connection; -1 connects to the default server.
    s.core = fd >= 0 ? pw_context_connect_fd(s.context, fd, nullptr, 0) : pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        error = std::string("no connection to PipeWire: ") + std::strerror(errno);
        return false;
    }
    // The static event tables are built once and shared by every stream; each listener differs
    // only in the State pointer passed with it.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &State::OnCoreError;
        return e;
    }();
    pw_core_add_listener(s.core, &s.coreListener, &coreEvents, &s);
    s.nodeId = nodeId;
    // The registry is used only to see the node's removal; without one the stream still opens.
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = &State::OnGlobalRemoved;
        return e;
    }();
    if (s.registry) pw_registry_add_listener(s.registry, &s.registryListener, &registryEvents, &s);

    s.stream = pw_stream_new(s.core, "recpack",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::OnStateChanged;
        e.param_changed = &State::OnParamChanged;
        e.process = &State::OnProcess;
        return e;
    }();
    pw_stream_add_listener(s.stream, &s.streamListener, &streamEvents, &s);

    // Any of the 32-bit RGB layouts, at any size and rate.
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    // Default 1920 × 1080 at 30 a second, but any size up to kMaxSide and any rate up to 1000 is
    // accepted.
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                        maxSize = SPA_RECTANGLE(kMaxSide, kMaxSide);
    const spa_fraction defaultRate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1),
                       maxRate = SPA_FRACTION(1000, 1);
    // The producer need not send more pictures than are recorded.
    const spa_fraction cap = SPA_FRACTION(static_cast<uint32_t>(std::max(1, options.maxFramerate)), 1),
                       minCap = SPA_FRACTION(1, 1);
    const spa_pod* params[1];
    // In an enum choice the first value is the default, so BGRx appears twice and the count is 9.
    // maxFramerate is offered from 1 up to options.maxFramerate (at least 1), with that cap as the
    // default.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&cap, &minCap, &cap)));
    // AUTOCONNECT lets PipeWire link the stream to nodeId; MAP_BUFFERS has it map memfd and
    // DMA-BUF data so d.data can be read directly.
    const int r = pw_stream_connect(
        s.stream, PW_DIRECTION_INPUT, nodeId,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (r < 0) {
        pw_thread_loop_unlock(s.loop);
        error = std::string("the screen-cast stream could not be connected: ") + spa_strerror(r);
        return false;
    }

    // Wait for the agreed format; then a little for the first picture, which a compositor
    // that sends only changes holds back while the screen is still (the picture starts
    // black then, and fills in with the first change).
    const auto now = std::chrono::steady_clock::now();
    // formatKnown is set without a signal, so each timed wait notices it at the next one-second
    // timeout at the latest; End and a picture do signal.
    const auto formatDeadline = now + std::chrono::seconds(options.formatSeconds);
    while (!s.formatKnown && !s.ended && std::chrono::steady_clock::now() < formatDeadline) {
        pw_thread_loop_timed_wait(s.loop, 1);
    }
    // Missing the first picture is not an error: Open succeeds once a format is agreed.
    if (s.formatKnown && !s.ended) {
        const auto pictureDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.firstPictureMs);
        while (!s.gotPicture && !s.ended && std::chrono::steady_clock::now() < pictureDeadline) {
            pw_thread_loop_timed_wait(s.loop, 1);
        }
    }
    const bool ok = s.formatKnown && !s.ended;
    // An ended stream gives its own reason; otherwise the format wait timed out.
    if (!ok) error = s.ended ? s.endReason : "the screen-cast stream agreed on no picture format";
    pw_thread_loop_unlock(s.loop);
    return ok;
}

QSize PipeWireScreenStream::Size() const {
    // Locked because size is written on the loop thread; before the first format it is an empty
    // QSize.
    pw_thread_loop_lock(s_->loop);
    const QSize size = s_->size;
    pw_thread_loop_unlock(s_->loop);
    return size;
}

bool PipeWireScreenStream::Take(QImage& picture, std::vector<QRect>& changed, StreamCursor& cursor,
                                std::string& error) {
    State& s = *s_;
    pw_thread_loop_lock(s.loop);
    // Once ended, every Take fails with the same reason, and pictures still in staging are not
    // copied.
    if (s.ended) {
        error = s.endReason;
        pw_thread_loop_unlock(s.loop);
        return false;
    }
    // The cursor is copied on every call, even when no new picture came.
    cursor = s.cursor;
    if (s.pictureIsNew) {
        // Clipped to both the caller's picture and staging, so a picture of another size is only
        // partly updated and never overrun.
        const QRect area = QRect(QPoint(0, 0), picture.size()) & QRect(QPoint(0, 0), s.staging.size());
        std::vector<QRect> rects;
        if (s.damageWhole) {
            rects.push_back(area);
        } else {
            for (const QRect& r : s.damage) {
                if (const QRect c = r & area; !c.isEmpty()) rects.push_back(c);
            }
        }
        for (const QRect& r : rects) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                // Rows are copied as 4-byte pixels, matching Format_RGB32 in both images.
                std::memcpy(picture.scanLine(y) + ptrdiff_t{r.left()} * 4, s.staging.constScanLine(y) + ptrdiff_t{r.left()} * 4,
                            size_t(r.width()) * 4);
            }
        }
        // Appended, not replaced, so the caller can gather areas over several calls.
        changed.insert(changed.end(), rects.begin(), rects.end());
        s.damage.clear();
        // Cleared after copying so the next Take copies only what later buffers change;
        // damageWhole stays false until a whole picture or a new format arrives.
        s.damageWhole = false;
        s.pictureIsNew = false;
    }
    pw_thread_loop_unlock(s.loop);
    return true;
}

}  // namespace recplay
