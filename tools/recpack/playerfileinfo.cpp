/*
 * Prints a readable report of a player file. PrintPlayerFileInfo opens the file, locates its
 * recordings and prints the file-wide facts. It then opens each recording in turn and prints its
 * frames, coding, audio and counts. PictureCodingText and PrintAudioTrack read further into the
 * file to name the picture coding, the audio format and its length. A recording that cannot be
 * opened is reported and skipped, which makes the result false, but the other recordings are still
 * printed.
 */
#include "playerfileinfo.h"

#include <iomanip>

#include "audio/audiotrack.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "container/formatconstants.h"
#include "video/framerecord.h"
#include "video/picturedecoder.h"
#include "tools/recpack/portablecommand.h"
#include "video/recordingopen.h"
#include "writer/codings.h"

namespace recplay {

namespace {

// Any mode other than the two named prints as none.
const char* ProtectionName(ProtectionMode mode) {
    switch (mode) {
        case ProtectionMode::KeyNumber: return "key number";
        case ProtectionMode::Password: return "password";
        default: return "none";
    }
}

// How the recording's pictures are coded, in the words recpack build and record take: the
// colour depth of bitmap pictures is read from frame 0's picture.
std::string PictureCodingText(Stream& file, const RecordingState& s, const Protection& protection) {
    // Kind 0 is JPEG and needs no decoding. Kinds 1 to 3 are bitmap codings whose colour depth
    // shows only in a decoded picture, and any other kind is called unknown.
    const int32_t kind = s.PictureCodingKind();
    const std::string kindText = "kind " + std::to_string(kind);
    if (kind == 0) return std::string(TileCodingName(TileCoding::Jpeg)) + " (" + kindText + ")";
    if (kind < 1 || kind > 3) return kindText + " (unknown)";
    const std::string form = kind == 1 ? "run-length coded" : "zlib-packed run-length coded";
    const RecordLayout layout{s.frameStreamLimit, s.CursorRecorded(), s.streamHeader.width,
                              s.streamHeader.height};
    FrameRecord record;
    PictureDecoder decoder;
    std::vector<uint8_t> picture;
    // Reads frame 0's record, the first in the stream, then its first tile's picture, and decodes
    // it. Any step that fails makes decoded false, which the switch treats as 0 bits.
    const bool decoded =
        ReadFrameRecord(file, layout, s.frameStreamStart + format::kFirstRecordOffset, 0, record) &&
        !record.tiles.empty() && file.Seek(record.tiles[0].picturePos) &&
        file.ReadBytes(record.tiles[0].pictureSize, picture) &&
        decoder.DecodeTile(picture, kind, layout.width, layout.height, protection).ok();
    // The depth comes from the bitmap just decoded: 24, 16 and 8 get their coding names, and other
    // depths are printed as numbers.
    switch (decoded ? decoder.LastBitmapBits() : 0) {
        case 24:
            return std::string(TileCodingName(TileCoding::Lossless)) + " (exact 24-bit colour, " +
                   form + " bitmaps; " + kindText + ")";
        case 16:
            return std::string(TileCodingName(TileCoding::Rgb565)) + " (16-bit colour, " + form +
                   " bitmaps; " + kindText + ")";
        case 8:
            return "palette (256 colours, " + form + "; " + kindText + ")";
        case 0:
            // A password-locked picture does not decode without the password.
            return form + " bitmaps (" + kindText + ")";
        default:
            return std::to_string(decoder.LastBitmapBits()) + "-bit " + form + " bitmaps (" +
                   kindText + ")";
    }
}

// Minutes, seconds and tenths, all truncated: 125678 ms gives "2:05.6". Minutes are never carried
// into hours.
std::string Duration(int64_t milliseconds) {
    const int64_t seconds = milliseconds / 1000;
    std::string text = std::to_string(seconds / 60) + ":";
    const int64_t s = seconds % 60;
    if (s < 10) text += "0";
    return text + std::to_string(s) + "." + std::to_string(milliseconds % 1000 / 100);
}

std::string AudioKindName(int32_t kind) {
    switch (kind) {
        case akWave: return "1 (wave)";
        case akPackedWave: return "2 (zlib packed wave)";
        case akMpegLayer3: return "5 (MPEG Layer III)";
        case akTrueSpeech: return "6 (TrueSpeech)";
        default: return std::to_string(kind) + " (not played)";
    }
}

// The audio track's kind, where it lies, the PCM it decodes to and how long it plays.
void PrintAudioTrack(FileStream& file, int32_t kind, const AudioLocation& where, std::ostream& out) {
    // where.audioStart must hold a value, which the caller checks. The location is printed for
    // every kind, but only the four played kinds are read further.
    out << "  audio: kind " << AudioKindName(kind) << " at " << *where.audioStart << " to " << where.audioLimit
        << "\n";
    if (kind != akWave && kind != akPackedWave && kind != akMpegLayer3 && kind != akTrueSpeech) return;
    const auto layout = ReadAudioTrackLayout(file, kind, *where.audioStart, where.audioLimit);
    if (!layout) {
        out << "  audio error: " << layout.error().Text() << "\n";
        return;
    }
    const WaveFormat& f = layout->outputFormat;
    out << "  audio format: " << f.nChannels << (f.nChannels == 1 ? " channel" : " channels") << ", "
        << f.nSamplesPerSec << " samples/s, " << f.wBitsPerSample << " bits, " << f.nAvgBytesPerSec
        << " bytes/s\n";
    // An MPEG Layer III length is marked as estimated, and a track whose length cannot be worked
    // out prints as unknown.
    if (const auto ms = AudioTrackDurationMs(file, *layout))
        out << "  audio duration: " << Duration(*ms) << (kind == akMpegLayer3 ? " (estimated)" : "") << "\n";
    else
        out << "  audio duration: unknown\n";
}

}  // namespace

bool PrintPlayerFileInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    FileStream file;
    if (!file.Open(path)) {
        err << path << ": cannot be opened\n";
        return false;
    }
    // A file whose recordings cannot be located fails as a whole, with nothing printed to out.
    auto layout = LocateRecordings(file);
    if (!layout) {
        err << path << ": " << layout.error().Text() << "\n";
        return false;
    }
    out << "player file: " << path << " (" << file.Size() << " bytes)\n";
    if (const auto kind = ProgramImageKind(path)) out << "program: " << *kind << "\n";
    out << "recordings: " << layout->catalog.size() << (layout->catalogMode == 1 ? " (catalog)" : " (single)")
        << "\n";
    out << "protection: " << ProtectionName(layout->protectionMode) << "\n";
    // Pictures are not decoded here, so no password is needed.
    const Protection protection = MakeProtection(*layout, "");
    bool allOk = true;
    for (size_t i = 0; i < layout->catalog.size(); ++i) {
        const CatalogEntry& entry = layout->catalog[i];
        // Counted from 1, as the player's menu and every recpack option count them.
        out << "recording " << i + 1;
        if (layout->catalogMode == 1) out << " \"" << entry.title << "\"";
        out << ": bytes " << entry.start << " to " << entry.end << "\n";
        // A recording that does not open is reported both in the listing and on err. The loop then
        // moves on, so the other recordings are still listed while the result becomes false.
        auto opened = OpenRecording(file, entry, protection);
        if (!opened) {
            out << "  error: " << opened.error().Text() << "\n";
            err << path << ": recording " << i + 1 << ": " << opened.error().Text() << "\n";
            allOk = false;
            continue;
        }
        const RecordingState& s = opened->state;
        const FrameStreamHeader& h = s.streamHeader;
        out << "  title: \"" << s.playerSettings.Title() << "\"\n";
        // frameCount is widened to 64 bits before it is multiplied by the interval, so long
        // recordings do not overflow.
        out << "  frames: " << h.frameCount << " of " << h.width << " x " << h.height << ", every "
            << h.frameInterval << " ms, duration " << Duration(int64_t{h.frameCount} * h.frameInterval) << "\n";
        out << "  picture coding: " << PictureCodingText(file, s, protection) << "\n";
        out << "  cursor recorded: " << (s.CursorRecorded() ? "yes" : "no") << "\n";
        out << "  frame stream: at " << s.frameStreamStart << "\n";
        // Audio is described only when the recording has an audio start; its kind comes from the
        // player settings.
        if (opened->audio.audioStart)
            PrintAudioTrack(file, s.playerSettings.Get(PlayerSettings::kAudioCodingKind), opened->audio, out);
        else
            out << "  audio: none\n";
        out << "  key frames: " << s.keyFrameIndex.size() << "\n";
        out << "  clicks: " << s.clicks.EntryCount() << "\n";
        if (!s.overlay.text.empty()) out << "  overlay text: \"" << s.overlay.text << "\"\n";
    }
    return allOk;
}

}  // namespace recplay
