#include "writer/recordingwriter.h"

#include <QPainter>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "writer/byteappend.h"
#include "writer/changedareas.h"
#include "writer/cursorshapes.h"
#include "writer/iconencoder.h"

namespace recplay {

namespace {

constexpr int32_t kTileMarker = 1;

// Placeholder lines of a click mark that the player does not read.
constexpr int kUnreadClickLines = 4;

std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void PutLine(std::string& text, int64_t number) {
    text += std::to_string(number) + "\r\n";
}

Protection ProtectionOf(const RecordingOptions& o) {
    Protection p;
    p.mode = o.protection;
    switch (o.protection) {
        case ProtectionMode::None:
            break;
        case ProtectionMode::KeyNumber:
            if (o.keyNumber == 0)
                throw std::invalid_argument("RecordingWriter: key number 0 protects nothing");
            p.keyNumber = o.keyNumber;
            break;
        case ProtectionMode::Password:
            if (o.password.empty() || o.password.size() > format::kMaxPasswordLength)
                throw std::invalid_argument("RecordingWriter: a password has 1 to 20 characters");
            std::copy(o.password.begin(), o.password.end(), p.password.begin());
            break;
    }
    return p;
}

}  // namespace

RecordingWriter::RecordingWriter(RecordingOptions options)
    : options_(std::move(options)), protection_(ProtectionOf(options_)) {
    if (options_.width < 1 || options_.height < 1 || options_.width > format::kMaxFrameDimension ||
        options_.height > format::kMaxFrameDimension)
        throw std::invalid_argument("RecordingWriter: frame size outside 1 to 16384 pixels");
    current_ = QImage(options_.width, options_.height, QImage::Format_RGB32);
    current_.fill(Qt::black);
}

bool RecordingWriter::NextIsKeyFrame() const {
    if (frameCount_ == 0) return true;
    return options_.keyFrameInterval > 0 && frameCount_ % options_.keyFrameInterval == 0;
}

QImage RecordingWriter::CheckedPicture(const QImage& picture) const {
    if (picture.width() != options_.width || picture.height() != options_.height)
        throw std::invalid_argument("RecordingWriter: picture size differs from the recording's");
    return picture.convertToFormat(QImage::Format_RGB32);
}

void RecordingWriter::SetAudioTrack(std::vector<uint8_t> track, AudioPlacement placement,
                                    int32_t kind) {
    options_.audioTrack = std::move(track);
    options_.audioPlacement = placement;
    options_.audioKind = kind;
}

void RecordingWriter::AddFrame(const QImage& picture, const CursorSample& cursor) {
    QImage next = CheckedPicture(picture);
    if (NextIsKeyFrame()) {
        current_ = std::move(next);
        BeginRecord(cursor, true);
        WriteWholeFrame();
    } else {
        const std::vector<QRect> areas = ChangedAreas(current_, next);
        BeginRecord(cursor, false);
        for (const QRect& r : areas) WriteTile(r, next.copy(r));
        current_ = std::move(next);
    }
    EndRecord();
}

void RecordingWriter::AddFrameTiles(const CursorSample& cursor,
                                    const std::vector<std::pair<QRect, QImage>>& tiles) {
    const bool whole = NextIsKeyFrame();
    std::vector<QImage> pictures;
    for (const auto& [rect, tile] : tiles) {
        if (rect.isEmpty() || tile.size() != rect.size())
            throw std::invalid_argument(
                "RecordingWriter: a tile's picture must have its rectangle's size");
        pictures.push_back(tile.convertToFormat(QImage::Format_RGB32));
    }
    {
        QPainter painter(&current_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (size_t i = 0; i < tiles.size(); ++i)
            painter.drawImage(tiles[i].first.topLeft(), pictures[i]);
    }
    BeginRecord(cursor, whole);
    if (whole) {
        WriteWholeFrame();
    } else {
        for (size_t i = 0; i < tiles.size(); ++i) WriteTile(tiles[i].first, pictures[i]);
    }
    EndRecord();
}

void RecordingWriter::BeginRecord(const CursorSample& cursor, bool keyFrame) {
    if (keyFrame)
        keyFrames_.push_back(
            {frameCount_, static_cast<int32_t>(format::kFirstRecordOffset + records_.size())});
    if (!options_.cursorRecorded) return;
    AppendInt32(cursor.x);
    AppendInt32(cursor.y);
    if (!cursor.shape.isNull()) {
        lastShape_ = EncodeIco(cursor.shape);
    } else if (!keyFrame) {
        AppendInt32(0);
        return;
    } else if (lastShape_.empty()) {
        // A key frame must carry a shape; without any given so far, an arrow stands in.
        lastShape_ = EncodeIco(MakeArrowCursor());
    }
    AppendInt32(static_cast<int32_t>(lastShape_.size()));
    Append(lastShape_);
}

void RecordingWriter::WriteWholeFrame() {
    if (frameCount_ == 0) {
        // Frame 0: no marker and no rectangle, just the picture.
        const std::vector<uint8_t> data = EncodePicture(current_, options_.picture, protection_);
        AppendInt32(static_cast<int32_t>(data.size()));
        Append(data);
        ++tilesWritten_;
    } else {
        WriteTile(QRect(0, 0, options_.width, options_.height), current_);
    }
}

void RecordingWriter::WriteTile(const QRect& rect, const QImage& tile) {
    const std::vector<uint8_t> data = EncodePicture(tile, options_.picture, protection_);
    AppendInt32(kTileMarker);
    AppendInt32(rect.left());
    AppendInt32(rect.top());
    AppendInt32(rect.left() + rect.width());
    AppendInt32(rect.top() + rect.height());
    AppendInt32(static_cast<int32_t>(data.size()));
    Append(data);
    ++tilesWritten_;
}

void RecordingWriter::EndRecord() {
    AppendInt32(-frameCount_);
    ++frameCount_;
}

void RecordingWriter::Append(std::span<const uint8_t> bytes) {
    recplay::AppendBytes(records_, bytes);
}

void RecordingWriter::AppendInt32(int32_t value) {
    recplay::AppendInt32(records_, value);
}

std::vector<uint8_t> RecordingWriter::Finish(int32_t originOffset) const {
    const RecordingOptions& o = options_;
    const bool hasAudio = o.audioPlacement != AudioPlacement::None;
    if (hasAudio == o.audioTrack.empty())
        throw std::invalid_argument(
            "RecordingWriter: an audio track needs a placement, and a placement a track");

    // Text blocks.
    std::string clickText;
    for (const ClickMark& c : o.clicks) {
        PutLine(clickText, c.frame);
        PutLine(clickText, c.x);
        PutLine(clickText, c.y);
        clickText += c.kind + "\r\n";
        for (int i = 0; i < kUnreadClickLines; ++i) clickText += "0\r\n";
    }
    std::string indexText;
    for (const KeyFrame& k : keyFrames_) {
        PutLine(indexText, k.frame);
        PutLine(indexText, k.offset);
    }

    const int64_t frameStreamSize =
        format::kFirstRecordOffset + static_cast<int64_t>(records_.size());
    const int64_t textSize = (o.clicks.empty() ? 0 : clickText.size() + 4) + indexText.size() + 4;
    const int64_t total = format::kAudioLocatorSize + static_cast<int64_t>(o.audioTrack.size()) +
                          frameStreamSize + textSize + format::kTailSize;
    if (originOffset < 0 || total > std::numeric_limits<int32_t>::max() - int64_t{originOffset})
        throw std::length_error(
            "RecordingWriter: the recording would not fit in a 2 GiB player file");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));

    int32_t locator = 0;
    if (o.audioPlacement == AudioPlacement::BeforeFrames)
        locator = static_cast<int32_t>(originOffset + format::kAudioLocatorSize +
                                       int64_t(o.audioTrack.size()));
    else if (o.audioPlacement == AudioPlacement::AfterFrames)
        locator = -static_cast<int32_t>(originOffset + format::kAudioLocatorSize + frameStreamSize);
    recplay::AppendInt32(out, locator);
    if (o.audioPlacement == AudioPlacement::BeforeFrames) recplay::AppendBytes(out, o.audioTrack);

    FrameStreamHeader header;
    header.width = o.width;
    header.height = o.height;
    header.frameCount = frameCount_;
    header.frameInterval = o.frameInterval;
    header.cursorRecorded = o.cursorRecorded ? 1 : 0;
    recplay::AppendBytes(out, header.ToBytes());
    out.insert(out.end(), format::kStreamReservedSize, 0);
    recplay::AppendBytes(out, o.overlay.ToBytes());
    recplay::AppendBytes(out, records_);

    if (o.audioPlacement == AudioPlacement::AfterFrames) recplay::AppendBytes(out, o.audioTrack);

    if (!o.clicks.empty()) {
        recplay::AppendBytes(out, Bytes(clickText));
        recplay::AppendInt32(out, static_cast<int32_t>(clickText.size()));
    }
    recplay::AppendBytes(out, Bytes(indexText));
    recplay::AppendInt32(out, static_cast<int32_t>(indexText.size()));

    PlayerSettings settings = o.settings;
    settings.Set(PlayerSettings::kPictureCodingKind, RecordingCodingKind(o.picture.coding));
    settings.Set(PlayerSettings::kClickListPresent, o.clicks.empty() ? 0 : 1);
    settings.Set(PlayerSettings::kAudioCodingKind, o.audioKind);
    recplay::AppendBytes(out, settings.raw);

    RecordingTrailer trailer;
    if (protection_.mode == ProtectionMode::KeyNumber) trailer.keyNumber = o.keyNumber;
    if (protection_.mode == ProtectionMode::Password)
        trailer.passwordHash = format::PasswordHash(Bytes(o.password));
    trailer.originOffset = originOffset;
    recplay::AppendBytes(out, trailer.ToBytes());
    return out;
}

}  // namespace recplay
