/*
 * Builds libavfilter graphs that turn pictures into GIF-ready ones. PaletteMaker pushes each added
 * picture through a buffer source into palettegen and, at Finish, ends the input so that
 * palettegen yields one 16 x 16 picture that is read back as 256 colours. PaletteMapper sends that
 * palette once into paletteuse's second input when it is built, then each Map pushes one picture
 * and pulls back one PAL8 frame, copied into an indexed QImage. Both count their pictures' pts up
 * from 0 in a 1/1000 time base.
 */
#include "media/gifpalette.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "media/avhelpers.h"

namespace recplay {

namespace {

// Owns the graph; freeing it also frees every filter created in it, so the AVFilterContext
// pointers kept beside it live exactly as long as it does.
struct FilterGraph {
    AVFilterGraph* p = avfilter_graph_alloc();
    FilterGraph() {
        if (!p) throw std::bad_alloc();
        p->nb_threads = 1;
    }
    ~FilterGraph() { avfilter_graph_free(&p); }
};

// A buffer source of RGB32 pictures (BGRA bytes) of this size.
AVFilterContext* Source(FilterGraph& graph, const char* name, int width, int height) {
    AVFilterContext* source = nullptr;
    // For a 640 x 480 source this reads "video_size=640x480:pix_fmt=" followed by the number of
    // AV_PIX_FMT_BGRA and the time base; pts counted 0, 1, 2 thus lie a millisecond apart.
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_BGRA) +
                             ":time_base=1/1000:pixel_aspect=1/1";
    AvCheck(avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name,
                                         args.c_str(), nullptr, graph.p),
            "the palette filter cannot be set up");
    return source;
}

AVFilterContext* Sink(FilterGraph& graph) {
    AVFilterContext* sink = nullptr;
    AvCheck(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph.p),
            "the palette filter cannot be set up");
    return sink;
}

// The filter's instance name is its filter name, and the error text names it too.
AVFilterContext* Filter(FilterGraph& graph, const char* filter, const char* args) {
    AVFilterContext* f = nullptr;
    AvCheck(avfilter_graph_create_filter(&f, avfilter_get_by_name(filter), filter, args, nullptr,
                                         graph.p),
            std::string("the ") + filter + " filter cannot be set up");
    return f;
}

// Sends an RGB32 picture into a buffer source.
void Push(AVFilterContext* source, const QImage& picture, int64_t pts) {
    // The frame takes the picture's own size; its rows may be padded, so each row copies width x 4
    // bytes to its own linesize offset.
    Frame frame;
    frame.p->format = AV_PIX_FMT_BGRA;
    frame.p->width = picture.width();
    frame.p->height = picture.height();
    AvCheck(av_frame_get_buffer(frame.p, 0), "a picture cannot be held");
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(frame.p->data[0] + int64_t(y) * frame.p->linesize[0], rgb.constScanLine(y),
                    size_t(rgb.width()) * 4);
    frame.p->pts = pts;
    // Without flags the source takes the frame's buffers and resets it, so the owner frees an
    // empty frame.
    AvCheck(av_buffersrc_add_frame(source, frame.p), "the palette filter refused a picture");
}

}  // namespace

struct PaletteMaker::Graph {
    FilterGraph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

// Filters are created, then linked, then the graph configured; any failure throws and g_ frees
// what was made.
PaletteMaker::PaletteMaker(int width, int height) : g_(std::make_unique<Graph>()) {
    g_->source = Source(g_->graph, "in", width, height);
    AVFilterContext* generate = Filter(g_->graph, "palettegen", "stats_mode=full");
    g_->sink = Sink(g_->graph);
    AvCheck(avfilter_link(g_->source, 0, generate, 0), "the palette filter cannot be set up");
    AvCheck(avfilter_link(generate, 0, g_->sink, 0), "the palette filter cannot be set up");
    AvCheck(avfilter_graph_config(g_->graph.p, nullptr), "the palette filter cannot be set up");
}

PaletteMaker::~PaletteMaker() = default;

void PaletteMaker::Add(const QImage& picture) {
    Push(g_->source, picture, pts_++);
}

// The null frame ends the input; palettegen, counting every frame (stats_mode=full), gives its
// palette only then.
QList<QRgb> PaletteMaker::Finish() {
    AvCheck(av_buffersrc_add_frame(g_->source, nullptr), "the palette cannot be made");
    Frame palette;
    AvCheck(av_buffersink_get_frame(g_->sink, palette.p), "the palette cannot be made");
    // palettegen gives 16 x 16 pixels in BGRA order, one per palette entry.
    if (palette.p->format != AV_PIX_FMT_BGRA || palette.p->width * palette.p->height != 256)
        throw MediaError("the palette came in an unexpected form");
    QList<QRgb> colours;
    for (int y = 0; y < palette.p->height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(palette.p->data[0] +
                                                            int64_t(y) * palette.p->linesize[0]);
        // Each pixel read as a 32-bit word is 0xAARRGGBB on a little-endian machine; the alpha
        // byte is forced to 0xFF so every colour is opaque.
        for (int x = 0; x < palette.p->width; ++x) colours.push_back(row[x] | 0xFF000000u);
    }
    return colours;
}

struct PaletteMapper::Graph {
    FilterGraph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* paletteSource = nullptr;
    AVFilterContext* sink = nullptr;
};

// new=0 keeps one palette for every picture mapped.
PaletteMapper::PaletteMapper(int width, int height, const QList<QRgb>& palette)
    : g_(std::make_unique<Graph>()), palette_(palette) {
    if (palette.size() != 256) throw MediaError("a GIF palette has 256 entries");
    g_->source = Source(g_->graph, "in", width, height);
    g_->paletteSource = Source(g_->graph, "palette", 16, 16);
    AVFilterContext* use = Filter(g_->graph, "paletteuse", "dither=sierra2_4a:new=0");
    g_->sink = Sink(g_->graph);
    AvCheck(avfilter_link(g_->source, 0, use, 0), "the palette filter cannot be set up");
    AvCheck(avfilter_link(g_->paletteSource, 0, use, 1), "the palette filter cannot be set up");
    AvCheck(avfilter_link(use, 0, g_->sink, 0), "the palette filter cannot be set up");
    AvCheck(avfilter_graph_config(g_->graph.p, nullptr), "the palette filter cannot be set up");
    // Entry i is drawn at (i % 16, i / 16), the same row-major order Finish reads colours in, so a
    // palette from Finish passes through unchanged.
    QImage paletteImage(16, 16, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i) paletteImage.setPixel(i % 16, i / 16, palette[i]);
    Push(g_->paletteSource, paletteImage, 0);
    // Ending the palette input after its one picture leaves paletteuse with that palette for every
    // later picture.
    AvCheck(av_buffersrc_add_frame(g_->paletteSource, nullptr),
            "the palette filter refused the palette");
}

PaletteMapper::~PaletteMapper() = default;

// One picture in must give one frame out at once; if the sink has none ready,
// av_buffersink_get_frame returns an error and AvCheck throws.
QImage PaletteMapper::Map(const QImage& picture) {
    Push(g_->source, picture, pts_++);
    Frame mapped;
    AvCheck(av_buffersink_get_frame(g_->sink, mapped.p),
            "a picture cannot be mapped onto the palette");
    if (mapped.p->format != AV_PIX_FMT_PAL8 || mapped.p->width != picture.width() ||
        mapped.p->height != picture.height())
        throw MediaError("a mapped picture came in an unexpected form");
    // Each row copies width index bytes, one a pixel, leaving the frame's padding behind.
    QImage out(picture.size(), QImage::Format_Indexed8);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.scanLine(y), mapped.p->data[0] + int64_t(y) * mapped.p->linesize[0],
                    size_t(out.width()));
    QList<QRgb> table;
    // A PAL8 frame keeps its 256 colours in data[1]; they are made opaque as in Finish.
    const auto* entries = reinterpret_cast<const uint32_t*>(mapped.p->data[1]);
    for (int i = 0; i < 256; ++i) table.push_back(entries[i] | 0xFF000000u);
    out.setColorTable(table);
    return out;
}

}  // namespace recplay
