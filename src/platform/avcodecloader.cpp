#include "platform/avcodecloader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace recplay {

// Only calls whose form every release named in kAvCodecLibraryNames shares; the libavutil
// ones are found through libavcodec, so that they come from the libavutil it was built with.
// The decoder's context is set up by option name (AVOptions), never by a field: the fields
// of AVCodecContext move from release to release, the option names stay.
struct AvCodecLibrary {
    std::string name;
    void* handle = nullptr;
    // libavcodec
    const void* (*findDecoderByName)(const char*) = nullptr;
    void* (*allocContext3)(const void*) = nullptr;
    int (*open2)(void*, const void*, void**) = nullptr;
    void (*freeContext)(void**) = nullptr;
    void (*flushBuffers)(void*) = nullptr;
    int (*sendPacket)(void*, const void*) = nullptr;
    int (*receiveFrame)(void*, void*) = nullptr;
    void* (*packetAlloc)() = nullptr;
    void (*packetFree)(void**) = nullptr;
    int (*packetFromData)(void*, uint8_t*, int) = nullptr;
    void (*packetUnref)(void*) = nullptr;
    // libavutil
    void* (*frameAlloc)() = nullptr;
    void (*frameFree)(void**) = nullptr;
    void* (*avMalloc)(size_t) = nullptr;
    void (*avFree)(void*) = nullptr;
    int (*optSet)(void*, const char*, const char*, int) = nullptr;
    int (*optSetInt)(void*, const char*, int64_t, int) = nullptr;
};

namespace {

// The zeroed bytes libavcodec may read past the end of a packet (AV_INPUT_BUFFER_PADDING_SIZE:
// 64 since FFmpeg 4, 32 before; the larger serves every release).
constexpr size_t kPacketPadding = 64;

template <class F>
bool Resolve(void* handle, const char* symbol, F& entry) {
    entry = reinterpret_cast<F>(dlsym(handle, symbol));
    return entry != nullptr;
}

bool ResolveAll(AvCodecLibrary& l) {
    void* h = l.handle;
    return Resolve(h, "avcodec_find_decoder_by_name", l.findDecoderByName) &&
           Resolve(h, "avcodec_alloc_context3", l.allocContext3) &&
           Resolve(h, "avcodec_open2", l.open2) &&
           Resolve(h, "avcodec_free_context", l.freeContext) &&
           Resolve(h, "avcodec_flush_buffers", l.flushBuffers) &&
           Resolve(h, "avcodec_send_packet", l.sendPacket) &&
           Resolve(h, "avcodec_receive_frame", l.receiveFrame) &&
           Resolve(h, "av_packet_alloc", l.packetAlloc) &&
           Resolve(h, "av_packet_free", l.packetFree) &&
           Resolve(h, "av_packet_from_data", l.packetFromData) &&
           Resolve(h, "av_packet_unref", l.packetUnref) &&
           Resolve(h, "av_frame_alloc", l.frameAlloc) && Resolve(h, "av_frame_free", l.frameFree) &&
           Resolve(h, "av_malloc", l.avMalloc) && Resolve(h, "av_free", l.avFree) &&
           Resolve(h, "av_opt_set", l.optSet) && Resolve(h, "av_opt_set_int", l.optSetInt);
}

std::mutex registryMutex;
// Every library loaded, never unloaded: decoders may run until the process ends.
std::vector<AvCodecLibrary*>& Registry() {
    static auto* libraries = new std::vector<AvCodecLibrary*>;
    return *libraries;
}

}  // namespace

const AvCodecLibrary* LoadAvCodec(std::span<const char* const> names, const char* decoder) {
    std::lock_guard lock(registryMutex);
    for (const char* name : names) {
        auto known = std::find_if(Registry().begin(), Registry().end(),
                                  [&](const AvCodecLibrary* l) { return l->name == name; });
        if (known != Registry().end()) {
            if ((*known)->findDecoderByName(decoder)) return *known;
            continue;
        }
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        auto library = std::make_unique<AvCodecLibrary>();
        library->name = name;
        library->handle = handle;
        if (!ResolveAll(*library)) {
            dlclose(handle);
            continue;
        }
        Registry().push_back(library.release());
        if (Registry().back()->findDecoderByName(decoder)) return Registry().back();
    }
    return nullptr;
}

const char* AvCodecLibraryName(const AvCodecLibrary& library) {
    return library.name.c_str();
}

std::unique_ptr<LoadedAudioDecoder> LoadedAudioDecoder::Open(const AvCodecLibrary& library,
                                                             const char* name, int sampleRate) {
    const void* codec = library.findDecoderByName(name);
    if (!codec) return nullptr;
    std::unique_ptr<LoadedAudioDecoder> d(new LoadedAudioDecoder(library));
    d->context_ = library.allocContext3(codec);
    d->packet_ = library.packetAlloc();
    d->frame_ = library.frameAlloc();
    if (!d->context_ || !d->packet_ || !d->frame_) return nullptr;
    // One channel, which decoders of one channel insist on: the "ch_layout" option of the
    // releases since FFmpeg 5.1, or the channel count "ac" of the releases before them. The
    // rate is "ar" in all of them; the decoders the player uses do not depend on it, so a
    // release without it would still decode.
    if (library.optSet(d->context_, "ch_layout", "mono", 0) < 0 &&
        library.optSetInt(d->context_, "ac", 1, 0) < 0)
        return nullptr;
    library.optSetInt(d->context_, "ar", sampleRate, 0);
    if (library.open2(d->context_, codec, nullptr) < 0) return nullptr;
    return d;
}

LoadedAudioDecoder::~LoadedAudioDecoder() {
    if (frame_) av_.frameFree(&frame_);
    if (packet_) av_.packetFree(&packet_);
    if (context_) av_.freeContext(&context_);
}

void LoadedAudioDecoder::Flush() {
    av_.flushBuffers(context_);
}

void LoadedAudioDecoder::DecodeExactly(std::span<const uint8_t> packet, int32_t sampleFrames,
                                       uint8_t* out) {
    int32_t written = 0;
    // The packet's bytes in a buffer of libavcodec's own, which the packet then owns.
    auto* bytes = static_cast<uint8_t*>(av_.avMalloc(packet.size() + kPacketPadding));
    if (bytes) {
        if (!packet.empty()) std::memcpy(bytes, packet.data(), packet.size());
        std::memset(bytes + packet.size(), 0, kPacketPadding);
        if (av_.packetFromData(packet_, bytes, static_cast<int>(packet.size())) < 0) {
            av_.avFree(bytes);
        } else {
            if (av_.sendPacket(context_, packet_) == 0) {
                while (av_.receiveFrame(context_, frame_) == 0) {
                    const auto& f = *static_cast<const AvFrameHead*>(frame_);
                    if ((f.format == kAvSampleS16 || f.format == kAvSampleS16Planar) && f.data[0] &&
                        f.nb_samples > 0) {
                        const int32_t n = std::min(sampleFrames - written, f.nb_samples);
                        const auto* samples = reinterpret_cast<const int16_t*>(f.data[0]);
                        for (int32_t i = 0; i < n; ++i, ++written) {
                            const auto v = static_cast<uint16_t>(samples[i]);
                            out[written * 2] = static_cast<uint8_t>(v);
                            out[written * 2 + 1] = static_cast<uint8_t>(v >> 8);
                        }
                    }
                }
            }
            av_.packetUnref(packet_);
        }
    }
    std::memset(out + written * 2, 0, static_cast<size_t>(sampleFrames - written) * 2);
}

}  // namespace recplay
