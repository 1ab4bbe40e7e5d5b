#pragma once
// Small videos made in the test with FFmpeg's encoders (through media/videooutput), and the
// sound of a built recording decoded back through the player's own audio decoder.

#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "container/playerfile.h"
#include "media/recordingsound.h"
#include "media/videooutput.h"
#include "platform/stream.h"
#include "video/recordingopen.h"

namespace recplay::test {

// Screen-like pictures: flat panels, a block of text-like detail (different in each frame
// of a typing stretch), a window that moves, and a still stretch where nothing changes.
class ScreenMovie {
public:
    ScreenMovie(int width, int height) : width_(width), height_(height) {}

    // Frames [kStillFrom, kStillTo) repeat the picture of frame kStillFrom − 1.
    static constexpr int kStillFrom = 12;
    static constexpr int kStillTo = 18;

    QImage Picture(int frame) const {
        const int f = frame >= kStillFrom && frame < kStillTo ? kStillFrom - 1 : frame;
        QImage image(width_, height_, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        QPainter p(&image);
        p.fillRect(0, 0, width_, 12, QColor(230, 230, 230));    // a panel along the top
        p.fillRect(8, 20, width_ / 2, height_ / 2, Qt::white);  // an editor
        // Text-like detail: one glyph-sized block of dots per frame typed so far.
        for (int g = 0; g <= f % 30; ++g) {
            const int gx = 12 + (g % 12) * 7, gy = 24 + (g / 12) * 10;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 5; ++x)
                    if ((x * 7 + y * 3 + g) % 4 != 0)
                        image.setPixel(gx + x, gy + y, qRgb(20, 20, 20 + g));
        }
        // A window that moves right, with a gradient in its title bar.
        const int wx = width_ / 3 + 3 * f, wy = height_ / 2;
        p.fillRect(wx, wy, width_ / 4, height_ / 3, QColor(250, 240, 200));
        for (int x = 0; x < width_ / 4; ++x)
            p.fillRect(wx + x, wy, 1, 6, QColor(x * 255 / (width_ / 4), 60, 120));
        return image;
    }

private:
    int width_, height_;
};

// PSNR of the luma (BT.601 weights) of two pictures of the same size, the usual measure of a
// video codec's fidelity: 4:2:0 video keeps colour at half resolution by design.
inline double LumaPsnr(const QImage& a, const QImage& b) {
    const auto luma = [](QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); };
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const double d = luma(a.pixel(x, y)) - luma(b.pixel(x, y));
            sum += d * d;
        }
    const double mse = sum / (double(a.width()) * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A sine tone, 16-bit mono.
inline std::vector<int16_t> Tone(int sampleRate, double seconds, double hertz, double from = 0) {
    std::vector<int16_t> s(static_cast<size_t>(sampleRate * seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / sampleRate;
        s[i] =
            t < from ? 0 : static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * hertz * t));
    }
    return s;
}

// Writes pictures (shown every 1000 / fps ms) and optional mono sound to path.
inline void WriteVideo(const std::filesystem::path& path, const std::vector<QImage>& pictures,
                       int fps, const std::string& codec, const std::string& pixelFormat,
                       const std::vector<int16_t>& sound = {}, int sampleRate = 22050,
                       const std::string& soundCodec = "pcm_s16le",
                       std::map<std::string, std::string> settings = {}) {
    VideoOutputOptions o;
    o.path = path.string();
    o.videoCodec = codec;
    o.pixelFormat = pixelFormat;
    o.width = pictures.at(0).width();
    o.height = pictures.at(0).height();
    o.frameRate = fps;
    o.videoSettings = std::move(settings);
    if (!sound.empty()) {
        o.audioCodec = soundCodec;
        o.sampleRate = sampleRate;
        o.channels = 1;
    }
    VideoOutput out(o);
    for (size_t i = 0; i < pictures.size(); ++i)
        out.AddPicture(pictures[i], int64_t(i) * 1000 / fps);
    out.AddSound(sound);
    out.Finish();
}

// The sound of recording k of a player file on disk, decoded to PCM as the player decodes it
// (nothing when it has none).
inline std::optional<PcmSound> RecordingPcm(const std::filesystem::path& path, size_t k = 0) {
    FileStream file;
    if (!file.Open(path.string())) return std::nullopt;
    auto layout = LocateRecordings(file);
    if (!layout) return std::nullopt;
    auto opened = OpenRecording(file, layout->catalog.at(k), MakeProtection(*layout, ""));
    if (!opened) return std::nullopt;
    return DecodeRecordingSound(path.string(), *opened);
}

// Its samples alone (empty when it has none).
inline std::vector<int16_t> RecordingSound(const std::filesystem::path& path, size_t k = 0) {
    const auto sound = RecordingPcm(path, k);
    return sound ? sound->samples : std::vector<int16_t>{};
}

}  // namespace recplay::test
