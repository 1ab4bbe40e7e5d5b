/*
 * Turns a range of one recording into a single self-contained HTML page. RunPageExport checks the
 * options, opens the recording and range, and fills a SharePageSetup from the player settings. It
 * then writes the page into a TemporaryOutput beside the output and commits it. FrameWalk feeds
 * the page frame by frame, keeping the frame source (which paints the picture) and the record
 * reader (which gives tiles and cursor) in step. After the frames come the overlay, clicks, idle
 * stretches and sound, all counted from the range's first frame. A failure returns 1 before the
 * commit, and TemporaryOutput's destructor then removes the temporary file.
 */
#include "tools/recpack/pageexport.h"

#include <unistd.h>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "media/avhelpers.h"
#include "media/pagesound.h"
#include "media/recordingsound.h"
#include "media/sharepage.h"
#include "platform/pathparts.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/exportrange.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/pagetemplate.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"
#include "video/idlestretches.h"
#include "video/tiles.h"

namespace recplay {

namespace {

// A text of the command line or of the file (the locale's encoding) in UTF-8.
std::string Utf8(const std::string& local) {
    // fromLocal8Bit reads the bytes in the locale's encoding and toStdString gives them back as
    // UTF-8, so non-ASCII letters reach the page intact.
    return QString::fromLocal8Bit(local.c_str()).toStdString();
}

// The first of these that applies: the command's title; the catalog entry's title when the
// layout's catalog mode is 1 and the title is not empty; the title in the player settings; else
// the input's file name without its folder ("dir/talk.recplay" gives "talk.recplay").
std::string TitleOf(const ExportCommand& c, const PlayerRecording& r) {
    if (c.title) return Utf8(*c.title);
    const std::string& entry = r.layout.catalog[r.index].title;
    if (r.layout.catalogMode == 1 && !entry.empty()) return Utf8(entry);
    const std::string settings = r.opened->state.playerSettings.Title();
    if (!settings.empty()) return Utf8(settings);
    return QFileInfo(QString::fromLocal8Bit(c.input.c_str())).fileName().toStdString();
}

// The overlay text's pixels for the page: opaque wherever the player sets them.
QImage OverlayPixels(const OverlayStamp& stamp) {
    // A pixel with any alpha keeps its colour and becomes fully opaque, and a fully transparent
    // one becomes 0, so no partly transparent edge is left: 0x80FF0000 becomes 0xFFFF0000, and
    // 0x00FF0000 becomes 0.
    QImage pixels = stamp.Pixels().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            row[x] = qAlpha(row[x]) ? row[x] | 0xFF000000u : 0u;
    }
    return pixels;
}

// The page's sound: the recording's from the first frame's time to the last one's end.
std::optional<std::vector<uint8_t>> PageSound(const ExportCommand& c, const OpenedRecording& r,
                                              int64_t fromMs, int64_t toMs) {
    // Opens the feed at fromMs, then encodes toMs − fromMs milliseconds of it. The result is
    // nullopt when the feed cannot open or the encoder gives no bytes, and the caller then makes
    // the page without sound.
    SoundFeed sound;
    if (!sound.Open(c.input, r, fromMs)) return std::nullopt;
    auto file = EncodePageSound(sound, toMs - fromMs);
    if (file.empty()) return std::nullopt;
    return file;
}

// The idle stretches inside frames [first, end), counted from first: the still stretches of
// the range, then their quiet parts (only the range's sound is decoded).
std::vector<IdleStretch> PageIdleStretches(const ExportCommand& c, PlayerRecording& r,
                                           int32_t first, int32_t end) {
    const RecordingState& state = r.State();
    IdleRecording frames = IdleRecordingOf(state);
    frames.frameCount = std::min(frames.frameCount, end);  // the frames after end do not count
    std::vector<IdleStretch> still;
    for (const IdleStretch& s : FindStillStretches(*r.file, frames, kDefaultIdleMinimumMs)) {
        // Still stretches are found from the recording's start, so one may begin before first. It
        // is cut to start at first and kept only if its time in milliseconds still exceeds the
        // minimum: with a 100 ms interval, {90, 130} cut at first 100 becomes {100, 130}, 3000 ms.
        const IdleStretch inside{std::max(s.first, first), s.end};
        if (int64_t{inside.end - inside.first} * frames.frameInterval > kDefaultIdleMinimumMs)
            still.push_back(inside);
    }
    const auto track = IdleSoundTrackOf(c.input, state.playerSettings, r.opened->audio);
    std::vector<IdleStretch> idle =
        KeepQuietParts(still, track ? &*track : nullptr, frames.frameInterval, kDefaultIdleMinimumMs);
    // Shifts each stretch so that frame first becomes 0, as the page counts frames: {100, 130}
    // with first 100 becomes {0, 30}.
    for (IdleStretch& s : idle) s = {s.first - first, s.end - first};
    return idle;
}

// Walks frames [first, end) of the recording and hands each to the page: the frame source
// brings the picture to every frame, the frame records give the tiles it drew.
class FrameWalk {
public:
    // Holds references to the recording, its state, the page and err, so all of them must outlive
    // the walk. The layout copies the state's stream limit, cursor flag and size, which
    // ReadFrameRecord needs to parse each record.
    FrameWalk(PlayerRecording& recording, SharePageWriter& page, bool cursor, std::ostream& err)
        : r_(recording), state_(recording.State()), page_(page), cursor_(cursor), err_(err),
          source_(*recording.file, state_) {
        layout_.limit = state_.frameStreamLimit;
        layout_.cursorRecorded = state_.CursorRecorded();
        layout_.width = state_.streamHeader.width;
        layout_.height = state_.streamHeader.height;
    }

    // Brings the walk to frame first; false with the reason written to err.
    bool Start(int32_t first) {
        // Only a later first frame needs the frame source moved; problems the seek survived are
        // printed as warnings.
        if (first > 0) {
            const auto seek = source_.SeekTo(first);
            if (!seek) {
                err_ << "frame " << first << " cannot be reached: " << seek.error().Text() << "\n";
                return false;
            }
            Warn(seek->problems);
        }
        // The record of frame first: counted on from the key frame before it.
        const KeyFrameTable& index = state_.keyFrameIndex;
        // Records are read one after another, so pos_ cannot jump straight to frame first. It
        // starts at the key frame at or before first (or at the first record when there is no
        // index), and each record up to first − 1 is read. With key frames at 0 and 50 and first
        // 70, records 50 to 69 are read, leaving pos_ at record 70.
        const size_t k = KeyFrameAtOrBefore(index, first);
        int32_t frame = index.empty() ? 0 : index[k].frame;
        pos_ = state_.frameStreamStart +
               (index.empty() ? format::kFirstRecordOffset : index[k].offset);
        for (; frame < first; ++frame) {
            if (!Read(frame)) return false;
        }
        first_ = first;
        return true;
    }

    // Adds frame f (the one after the last) to the page; false with the reason written to err.
    bool Add(int32_t f) {
        // Add must be called for first, first + 1 and so on in turn: Read takes the record at pos_
        // and source_.Next paints the following frame, so both advance by one each call.
        if (!Read(f)) return false;
        const auto applied = source_.Next();
        if (!applied) {
            err_ << "frame " << f << " cannot be read: " << applied.error().Text() << "\n";
            return false;
        }
        Warn(applied->problems);
        // Tiles the source reported as failed in this very frame are left out of the page.
        std::set<int32_t> failed;
        for (const Error& e : applied->problems)
            if (e.frame == f && e.tile >= 0) failed.insert(e.tile);

        PageCursor cursor;
        if (cursor_ && record_.hasCursor) {
            cursor.x = record_.cursor.x;
            cursor.y = record_.cursor.y;
            // The page is asked for the cursor shape on the range's first frame and whenever the
            // record carries a new shape. Other frames reuse shape_, which is −1 until then.
            if (f == first_ || record_.cursor.shapeSize > 0) shape_ = page_.CursorShape(state_.cursorIcon);
            cursor.shape = shape_;
        }

        // The tiles the frame source drew, in record order.
        const QRect whole(0, 0, layout_.width, layout_.height);
        std::vector<size_t> drawn;
        std::vector<QRect> rects;
        for (size_t i = 0; i < record_.tiles.size(); ++i) {
            const TileRef& t = record_.tiles[i];
            // Every tile of frame 0 counts as the whole picture. Later tiles use their recorded
            // edges, and a tile whose rectangle is invalid is skipped.
            const auto rect = f == 0 ? std::optional(whole)
                                     : ValidTileRect(t.left, t.top, t.right, t.bottom,
                                                     layout_.width, layout_.height);
            if (!rect || failed.count(static_cast<int32_t>(i))) continue;
            drawn.push_back(i);
            rects.push_back(*rect);
        }
        const bool jpeg = state_.PictureCodingKind() == 0;
        const KeyFrameTable& index = state_.keyFrameIndex;
        const bool indexed = !index.empty() && index[KeyFrameAtOrBefore(index, f)].frame == f;
        // A key frame is written for the page's first frame (there is nothing earlier to draw on),
        // for each frame in the recording's key frame index, and whenever the page says one is due
        // for these rectangles. All other frames carry only their drawn tiles.
        if (f == first_ || indexed || page_.KeyFrameDue(rects)) {
            // The recording's own JPEG file of the whole picture when it has one, else the
            // picture as it stands.
            if (jpeg && indexed && record_.tiles.size() == 1 && drawn.size() == 1 && rects[0] == whole) {
                std::vector<uint8_t> bytes;
                if (!Picture(record_.tiles[0], bytes, f)) return false;
                page_.AddKeyFrameJpeg(cursor, std::move(bytes));
            } else {
                page_.AddKeyFrame(cursor, state_.frameBitmap);
            }
            return true;
        }
        std::vector<PageTile> tiles;
        for (size_t d = 0; d < drawn.size(); ++d) {
            PageTile tile;
            tile.rect = rects[d];
            // JPEG tiles pass on the recording's own bytes; other codings are cut from the painted
            // frame.
            if (jpeg) {
                if (!Picture(record_.tiles[drawn[d]], tile.jpeg, f)) return false;
            } else {
                // Later tiles of the frame may lie over part of this one: then those pixels
                // come from them here too, and they are drawn over them again in the page.
                tile.picture = state_.frameBitmap.copy(rects[d]);
            }
            tiles.push_back(std::move(tile));
        }
        page_.AddFrame(cursor, std::move(tiles));
        return true;
    }

private:
    bool Read(int32_t f) {
        if (Status read = ReadFrameRecord(*r_.file, layout_, pos_, f, record_); !read) {
            err_ << "frame " << f << " cannot be read: " << read.error().Text() << "\n";
            return false;
        }
        // The record's end is where the next frame's record starts.
        pos_ = record_.end;
        return true;
    }
    // A JPEG tile's file as the player decodes it (its scrambled region restored).
    bool Picture(const TileRef& t, std::vector<uint8_t>& bytes, int32_t f) {
        if (!r_.file->Seek(t.picturePos) || !r_.file->ReadBytes(t.pictureSize, bytes)) {
            err_ << "frame " << f << ": a picture cannot be read\n";
            return false;
        }
        UnscrambleRegion(bytes, state_.protection);
        return true;
    }
    void Warn(const std::vector<Error>& problems) {
        for (const Error& e : problems) err_ << "warning: " << e.Text() << "\n";
    }

    PlayerRecording& r_;
    RecordingState& state_;
    SharePageWriter& page_;
    bool cursor_;
    std::ostream& err_;
    FrameSource source_;
    RecordLayout layout_;
    FrameRecord record_;
    int64_t pos_ = 0;
    int32_t first_ = 0;
    int32_t shape_ = -1;
};

}  // namespace

bool IsPageOutput(const std::string& path) {
    return HasExtension(path, ".html") || HasExtension(path, ".htm");
}

int RunPageExport(const ExportCommand& c, std::ostream& err) {
    StopOnSignal stop;
    const WrittenSummary summary(err, STDERR_FILENO);
    // Width and CRF shape only video encodes, so a page export rejects them instead of ignoring
    // them.
    if (c.width || c.crf) {
        err << "--width and --crf are for videos: a page fits the picture to the window itself\n";
        return 1;
    }
    ExportRange range;
    if (!ParseExportTimes(c, range, err)) return 1;
    auto recording = OpenExportRecording(c, range, err);
    if (!recording) return 1;
    RecordingState& state = recording->State();
    const int32_t interval = state.streamHeader.frameInterval;
    const int32_t first = range.first, end = range.end;

    const PlayerSettings& settings = state.playerSettings;
    SharePageSetup setup;
    setup.title = TitleOf(c, *recording);
    setup.width = state.streamHeader.width;
    setup.height = state.streamHeader.height;
    setup.frameInterval = interval;
    setup.jpeg = state.PictureCodingKind() == 0;
    setup.cursor = state.CursorRecorded() && !c.noCursor;
    const uint32_t bgr = static_cast<uint32_t>(settings.Get(PlayerSettings::kBackgroundColor));
    // Swaps the setting's lowest and third bytes and drops the top byte: 0x00112233 becomes
    // 0x332211.
    setup.background = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
    setup.fitToWindow = settings.Get(PlayerSettings::kFitToWindow) != 0 ||
                        settings.Get(PlayerSettings::kFullScreen) != 0;
    setup.repeat = settings.Get(PlayerSettings::kRepeatAtEnd) != 0;
    // Click marks need the setting to equal exactly 1, not just be non-zero, as well as noClicks
    // unset.
    setup.clickMarks = settings.Get(PlayerSettings::kDrawClickMarks) == 1 && !c.noClicks;

    TemporaryOutput temporary;
    // The temporary file is made before any work, so a name the folder cannot hold fails at once.
    // Every return of 1 below leaves its removal to the destructor.
    if (!temporary.Create(c.output, OutputKind::Data, err)) return 1;
    ProgressLine line(err, STDERR_FILENO);
    // Finishes the progress line, then prints the reason and gives status 1.
    const auto failed = [&](const std::string& why) {
        line.Finish();
        err << why << "\n";
        return 1;
    };
    std::string details;  // for the summary
    try {
        // The page is written through the temporary file's name; trunc empties the file Create
        // left.
        std::ofstream out(temporary.Name(), std::ios::binary | std::ios::trunc);
        SharePageWriter page(out, SharePageTemplate(), setup);
        FrameWalk walk(*recording, page, setup.cursor, err);
        if (!walk.Start(first)) return 1;
        // A stop request ends the loop early. The remaining parts of the page are then not
        // written, and details stays empty.
        for (int32_t f = first; f < end && !StopOnSignal::Requested(); ++f) {
            if (!walk.Add(f)) {
                line.Finish();
                return 1;
            }
            // Frames done, frames in all, and the seconds of recording covered: with a 100 ms
            // interval, 50 frames give 5.0 s.
            line.Update(f - first + 1, end - first, double(f - first + 1) * interval / 1000.0);
        }
        if (!StopOnSignal::Requested()) {
            OverlayStamp overlay;
            overlay.Prepare(state.overlay, setup.width, setup.height);
            if (!overlay.Pixels().isNull()) page.SetOverlay(OverlayPixels(overlay), overlay.At());
            std::vector<PageClick> clicks;
            // Keeps only drawable marks inside [first, end), shifted so that first is 0. Yellow
            // maps to 1, DoubleRed to 2 and any other kind to 0.
            for (const ClickMarkEntry& m : state.clicks.Marks())
                if (m.drawable && m.frame >= first && m.frame < end)
                    clicks.push_back({m.frame - first, m.x, m.y,
                                      m.kind == ClickKind::Yellow      ? 1
                                      : m.kind == ClickKind::DoubleRed ? 2
                                                                       : 0});
            if (!c.noClicks) page.SetClicks(std::move(clicks));
            page.SetIdleStretches(PageIdleStretches(c, *recording, first, end));
            // The sound spans the range's frame times: first 10, end 60 and a 100 ms interval give
            // 1000 to 6000 ms.
            auto sound = PageSound(c, *recording->opened, int64_t(first) * interval,
                                   int64_t(end) * interval);
            if (sound) page.SetSound(std::move(*sound), kPageSoundType);
            page.Finish();
            const CatalogEntry& entry = recording->layout.catalog[recording->index];
            char ratio[32];
            // The page's size over the recording entry's byte span. max(1, …) keeps an empty entry
            // from dividing by zero: 150000 bytes over 100000 gives "1.50".
            std::snprintf(ratio, sizeof ratio, "%.2f", double(out.tellp()) / std::max(1, entry.end - entry.start));
            details = std::to_string(page.FrameCount()) + " frames, " + std::to_string(page.KeyFrameCount()) +
                      " key frames, " + (sound ? "with sound, " : "") + ratio + " x the recording";
        }
        out.close();
        // Closing flushes the stream, and a write failure shows in its state only then.
        if (!out) return failed(c.output + ": cannot be written");
    } catch (const SharePageError& e) {
        return failed(e.what());
    } catch (const MediaError& e) {
        return failed(e.what());
    } catch (const std::exception& e) {
        // An encoder's own error (a picture it refuses, a library that cannot start).
        return failed(c.output + ": cannot be made: " + e.what());
    }
    line.Finish();
    // The temporary page, finished or stopped, goes to CommitOutput with the summary details.
    return CommitOutput(temporary, c.output, summary, err, details);
}

}  // namespace recplay
