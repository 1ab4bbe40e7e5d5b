/*
 * Writes a recording as a partial file beside its output, with a journal holding the header facts,
 * the clicks and the coded sound, so that what is on disk can be completed if writing stops.
 * Create writes the program bytes and the journal header. The first AddFrame builds the stream
 * writer through Begin, which picks the picture coding when asked. After any failure, every adding
 * or flushing call returns an error. Finish either finishes the stream and installs it, or hands
 * the files on disk to CompletePartialRecording.
 */
#include "capture/partialrecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "capture/partialcompletion.h"
#include "container/formatconstants.h"
#include "media/recordingbuilder.h"
#include "platform/pathparts.h"
#include "writer/codings.h"

namespace recplay {

namespace {

// Room kept below 2 GiB for the picture being written, the sound's track and the end.
constexpr int64_t kRoomForTheEnd = int64_t{64} << 20;

// The writer's sound spill: the coded sound goes into the journal, so that it survives the
// recorder, and is read back from there when the track is written.
class JournalSpill : public ByteSink {
public:
    explicit JournalSpill(JournalFile& journal) : journal_(journal) {}
    // Each coded sound write is appended to the journal, where Size and ReadAt find it again.
    void Write(std::span<const uint8_t> bytes) override { journal_.AppendSound(bytes); }
    void Patch(int64_t, std::span<const uint8_t>) override {
        throw std::logic_error("the sound spill is written once");
    }
    void ReadAt(int64_t at, std::span<uint8_t> out) const override {
        if (Status s = journal_.ReadSound(at, out); !s) throw std::runtime_error(s.error().detail);
    }
    int64_t Size() const override { return journal_.SoundBytes(); }

private:
    JournalFile& journal_;
};

bool Exists(const std::string& path) {
    struct stat s {};
    // lstat is used, so a symbolic link counts as existing even if its target is gone.
    return lstat(path.c_str(), &s) == 0;
}

}  // namespace

std::string PartialPathFor(const std::string& output) {
    return FolderOf(output) + "/." + NameOf(output) + ".partial";
}

std::optional<std::string> KeepEarlierPartial(const std::string& partial) {
    if (!Exists(partial)) return std::nullopt;
    // The name is taken to end in .partial, and those eight characters are cut off to get the
    // stem.
    const std::string stem = partial.substr(0, partial.size() - std::string(".partial").size());
    // Numbers 1 to 999 are tried, skipping any where the file or its journal already exists. A
    // failed rename or no free number gives nullopt.
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = stem + "." + std::to_string(n) + ".partial";
        if (Exists(aside) || Exists(JournalPathFor(aside))) continue;
        if (rename(partial.c_str(), aside.c_str()) != 0) return std::nullopt;
        // The journal is moved too, and a failure to move it is not an error.
        rename(JournalPathFor(partial).c_str(), JournalPathFor(aside).c_str());
        return aside;
    }
    return std::nullopt;
}

Result<std::unique_ptr<PartialRecording>> PartialRecording::Create(
    const std::string& partial, std::span<const uint8_t> program,
    PartialRecordingSettings settings) {
    std::unique_ptr<PartialRecording> r(new PartialRecording);
    r->partialPath_ = partial;
    r->settings_ = std::move(settings);
    const RecordingOptions& o = r->settings_.options;
    // Made here so that a new player file gets a program's mode (less the umask).
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
    if (fd < 0)
        return IoError(Structure::None, FolderOf(partial) + ": cannot be written into: " +
                                            std::strerror(errno));
    // The descriptor only creates the file; the FileSink below writes its contents.
    close(fd);
    // Both sinks are dropped before both files are unlinked, so a later failure in Create leaves
    // no files behind.
    auto cleanUp = [&](const std::string& why) {
        r->out_.reset();
        r->journal_.reset();
        unlink(partial.c_str());
        unlink(JournalPathFor(partial).c_str());
        return IoError(Structure::None, why);
    };
    try {
        r->out_ = std::make_unique<FileSink>(partial);
        r->out_->Write(program);
        r->out_->Flush(true);
    } catch (const std::exception& e) {
        return cleanUp(e.what());
    }

    JournalHeader h;
    // The records begin after the program bytes, so the program's length is the recording's start.
    h.recordingStart = static_cast<int64_t>(program.size());
    h.width = o.width;
    h.height = o.height;
    h.frameInterval = o.frameInterval;
    h.cursorRecorded = o.cursorRecorded ? 1 : 0;
    h.pictureCoding = static_cast<int32_t>(o.picture.coding);
    // Only the secret of the chosen protection mode is kept, and a password is kept only as its
    // hash.
    if (o.protection == ProtectionMode::KeyNumber) h.keyNumber = o.keyNumber;
    if (o.protection == ProtectionMode::Password)
        h.passwordHash = format::PasswordHash(
            {reinterpret_cast<const uint8_t*>(o.password.data()), o.password.size()});
    if (r->settings_.sound) {
        h.soundRate = r->settings_.sound->rate;
        h.soundChannels = r->settings_.sound->channels;
    }
    h.settings = o.settings.raw;
    Result<std::unique_ptr<JournalFile>> journal = JournalFile::Create(JournalPathFor(partial), h);
    if (!journal) return cleanUp(journal.error().detail);
    r->journal_ = std::move(*journal);
    return r;
}

PartialRecording::~PartialRecording() = default;

Status PartialRecording::Failed(const std::string& what) {
    failed_ = true;
    return IoError(Structure::None, what);
}

Status PartialRecording::Begin(const std::vector<Tile>& tiles) {
    RecordingOptions options = settings_.options;
    if (settings_.autoCoding) {
        // `auto` looks at the first picture: the tiles painted on black, as the player shows it.
        QImage first(options.width, options.height, QImage::Format_RGB32);
        first.fill(Qt::black);
        QPainter painter(&first);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const Tile& t : tiles) painter.drawImage(t.first.topLeft(), t.second);
        painter.end();
        options.picture =
            PictureOptionsFor(DecideCodingOfPicture(first), options.picture.jpegQuality);
        // The chosen coding goes into the journal so that completion builds the same options.
        if (Status s = journal_->SetPictureCoding(static_cast<int32_t>(options.picture.coding)); !s)
            return Failed(s.error().detail);
    }
    StreamSound sound;
    if (settings_.sound) {
        sound.coding = SoundCoding::Layer3;
        sound.channels = settings_.sound->channels;
        sound.sampleRate = settings_.sound->rate;
        // The spill is made only with sound; the writer sends its coded sound through it into the
        // journal.
        spill_ = std::make_unique<JournalSpill>(*journal_);
        sound.spill = spill_.get();
    }
    writer_ = std::make_unique<RecordingStreamWriter>(options, *out_, sound);
    return {};
}

Status PartialRecording::AddFrame(const CursorSample& cursor, const std::vector<Tile>& tiles) {
    if (failed_) return IoError(Structure::None, "the recording has failed");
    try {
        if (!writer_)
            if (Status s = Begin(tiles); !s) return s;
        const int64_t picture = int64_t{settings_.options.width} * settings_.options.height * 4;
        // For a 1920×1080 picture, the check keeps room below INT32_MAX for 8294400 picture bytes
        // plus kRoomForTheEnd above the records and sound.
        if (writer_->RecordsEnd() + writer_->SoundBytes() + picture + kRoomForTheEnd > INT32_MAX)
            return Failed("the recording reached 2 GiB, the most a player file holds");
        writer_->AddFrameTiles(cursor, tiles);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    return {};
}

Status PartialRecording::AddSound(std::span<const int16_t> samples) {
    if (failed_) return IoError(Structure::None, "the recording has failed");
    if (!writer_) return {};  // no frame yet: the recorder queues frame 0 first
    try {
        writer_->AddSound(samples);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    return {};
}

Status PartialRecording::AddClick(const ClickMark& click) {
    if (failed_) return IoError(Structure::None, "the recording has failed");
    // Clicks that come before frame 0 are dropped.
    if (!writer_) return {};
    writer_->AddClick(click);
    // The click also goes into the journal, where completion reads it back.
    journal_->AppendClick(click);
    return {};
}

Status PartialRecording::Flush() {
    if (failed_) return IoError(Structure::None, "the recording has failed");
    try {
        if (writer_) writer_->Flush(true);
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    // The journal is flushed after the writer, and its failure also marks the recording failed.
    if (Status s = journal_->Flush(true); !s) return Failed(s.error().detail);
    return {};
}

int64_t PartialRecording::BytesWritten() const {
    // The count is the partial file plus the sound held in the journal.
    return (out_ ? out_->Size() : 0) + (journal_ ? journal_->SoundBytes() : 0);
}

Result<int32_t> PartialRecording::Finish(const std::string& output) {
    const std::string journalPath = JournalPathFor(partialPath_);
    // With no frame nothing is kept, and both files are removed.
    if (!writer_ || writer_->FrameCount() == 0) {
        writer_.reset();
        spill_.reset();
        out_.reset();
        journal_.reset();
        unlink(partialPath_.c_str());
        unlink(journalPath.c_str());
        return IoError(Structure::None, "no frame was recorded");
    }
    const int32_t frames = writer_->FrameCount();
    if (!failed_) {
        try {
            writer_->Flush(true);
            if (Status s = journal_->Flush(true); !s) throw std::runtime_error(s.error().detail);
            // A recorder killed from here on leaves a journal that says where the records end.
            if (Status s = journal_->MarkFinishing(writer_->RecordsEnd(), frames); !s)
                throw std::runtime_error(s.error().detail);
            // A throw anywhere in this block goes to the catch below and on to completion of what
            // is on disk.
            writer_->Finish();
            out_->Flush(true);
            writer_.reset();
            spill_.reset();
            out_.reset();
            journal_.reset();
            // All writers are released before the install.
            if (Status s = InstallPlayerFile(partialPath_, output, journalPath); !s)
                return s.error();
            return frames;
        } catch (const std::exception&) {
            failed_ = true;  // a full disk, most likely: what is on the disk is completed
        }
    }
    writer_.reset();
    spill_.reset();
    out_.reset();
    // The journal is flushed so completion reads its latest contents, and its error is ignored.
    if (journal_) (void)journal_->Flush(true);
    journal_.reset();
    // Completion works from the files on disk, whichever way the writing stopped.
    Result<CompletedRecording> completed = CompletePartialRecording(partialPath_, output);
    if (!completed) return completed.error();
    return completed->frames;
}

}  // namespace recplay
