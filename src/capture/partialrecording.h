#pragma once
// A recording written as it is made into a partial file beside its player file, so that
// nothing recorded is lost: .NAME.partial holds the player program and the recording's frame
// records as they come (the streaming writer's output), .NAME.partial-journal its settings,
// its coded sound and its clicks; both reach the disk every second. Finish completes the
// player file and renames it into place; a recorder that is killed leaves both for
// `recpack repair` (capture/partialcompletion).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/recordingjournal.h"
#include "capture/recordingsink.h"
#include "capture/soundcapture.h"
#include "container/result.h"
#include "writer/bytesink.h"
#include "writer/recordingstreamwriter.h"

namespace recplay {

// The partial file of the player file `output`: .NAME.partial in its folder.
std::string PartialPathFor(const std::string& output);

// When an earlier run left a partial file at `partial`, moves it and its journal aside to the
// first free .NAME.N.partial and gives that name; nothing when there was none.
std::optional<std::string> KeepEarlierPartial(const std::string& partial);

struct PartialRecordingSettings {
    // Size, interval, key frames, cursor, coding, lock and settings block (the title).
    RecordingOptions options;
    bool autoCoding = false;  // options.picture is chosen from the first picture
    std::optional<SoundFormat> sound;
};

class PartialRecording : public RecordingSink {
public:
    // Makes the partial file (refused when one is there) with the program image in front,
    // and its journal. An error, with nothing left behind, when they cannot be made.
    static Result<std::unique_ptr<PartialRecording>> Create(const std::string& partial,
                                                            std::span<const uint8_t> program,
                                                            PartialRecordingSettings settings);
    ~PartialRecording() override;

    Status AddFrame(const CursorSample& cursor, const std::vector<Tile>& tiles) override;
    Status AddSound(std::span<const int16_t> samples) override;
    Status AddClick(const ClickMark& click) override;
    Status Flush() override;
    int64_t BytesWritten() const override;

    // Completes the player file and puts it at output (a file there is replaced and keeps
    // its mode): through the streaming writer's own end, or, after a write error or when that
    // end cannot be written (a full disk), by completing in place what lies on the disk.
    Result<int32_t> Finish(const std::string& output);

private:
    PartialRecording() = default;
    Status Begin(const std::vector<Tile>& tiles);
    Status Failed(const std::string& what);

    std::string partialPath_;
    PartialRecordingSettings settings_;
    std::unique_ptr<FileSink> out_;
    std::unique_ptr<JournalFile> journal_;
    std::unique_ptr<ByteSink> spill_;  // the writer's sound, kept in the journal
    std::unique_ptr<RecordingStreamWriter> writer_;
    bool failed_ = false;
};

}  // namespace recplay
