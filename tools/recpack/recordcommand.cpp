/*
 * Runs `recpack record`, which captures the screen and, optionally, sound into a player file, and
 * `recpack repair`, which completes a recording left unfinished. RunRecord checks every option
 * first. It then reads the password and the player program, starts the X11 or portal capture and
 * the sound, and streams frames through an EncoderThread into a partial recording beside the
 * output. A Recorder runs until the recording ends. The partial file is then finished under the
 * output name even when writing failed, and the counts are reported. RunRepair hands a partial
 * file to CompletePartialRecording.
 */
#include "tools/recpack/recordcommand.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "capture/encoderthread.h"
#include "capture/partialcompletion.h"
#include "capture/partialrecording.h"
#include "capture/capturechoice.h"
#include "capture/portalcapturesource.h"
#include "capture/screencastportal.h"
#include "capture/recorder.h"
#include "capture/soundcapture.h"
#include "capture/x11capturesource.h"
#include "capture/x11geometry.h"
#include "container/formatconstants.h"
#include "media/recordingbuilder.h"
#include "platform/pathparts.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordconsole.h"
#include "writer/codings.h"

namespace recplay {

namespace {

// Status 2 means a wrong command line, apart from 1, which means a failure while working.
constexpr int kUsageStatus = 2;
constexpr int kMostFramesPerSecond = 100;
// Tile pixels that may wait for the encoder: a few whole pictures.
constexpr int kPendingPictures = 4;

// The parts of "WxH+X+Y"; nothing for anything else.
std::optional<QRect> ParseRegion(const std::string& text) {
    int numbers[4] = {};
    const char separators[] = {'x', '+', '+'};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // Four non-negative numbers joined by x, + and +: "800x600+0+0" gives 800 by 600 at 0,0. A
    // minus sign, an overflowing number, a zero width or height, or any trailing text gives
    // nothing.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != separators[i - 1]) return std::nullopt;
            ++p;
        }
        const auto [next, error] = std::from_chars(p, end, numbers[i]);
        if (error != std::errc() || next == p || numbers[i] < 0) return std::nullopt;
        p = next;
    }
    if (p != end || numbers[0] == 0 || numbers[1] == 0) return std::nullopt;
    // QRect takes x, y, width, height, so the order differs from the text's.
    return QRect(numbers[2], numbers[3], numbers[0], numbers[1]);
}

// The password, asked twice without echo on a terminal, or the first line of `in`.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err) {
    // Off a terminal, as from a pipe, one line is read with no prompt and no second asking.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    auto ask = [&](const char* prompt) -> std::optional<std::string> {
        if (terminal) {
            err << prompt << std::flush;
            // The terminal settings are saved before echo is turned off and put back after the
            // read, even when the read fails.
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        const bool got = static_cast<bool>(std::getline(in, line));
        if (terminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            // The user's Enter was not echoed, so the newline is written here.
            err << "\n";
        }
        if (!got) return std::nullopt;
        return line;
    };
    std::optional<std::string> password = ask("password for the recording: ");
    if (!password) return std::nullopt;
    if (terminal) {
        std::optional<std::string> again = ask("the same password again: ");
        if (!again || *again != *password) {
            err << "recpack record: the two passwords differ\n";
            return std::nullopt;
        }
    }
    return password;
}

// What the desktop's screen-cast portal offers: its chooser shows the monitors and windows
// when the recording starts.
bool ListPortal(std::ostream& out, std::ostream& err) {
    ScreenCastPortal portal;
    const auto offer = portal.Connect();
    if (!offer.ok()) {
        err << "recpack record: " << offer.error->message << "\n";
        return false;
    }
    // Both fields are bit sets: a window bit means windows can be chosen, and a metadata bit means
    // the cursor comes apart from the picture.
    const uint32_t types = offer.value.sourceTypes, cursor = offer.value.cursorModes;
    out << "screens: the desktop's own chooser offers "
        << ((types & portal::kWindow) ? "monitors and windows (--select: either)" : "monitors")
        << " when the recording starts\n"
        << "cursor: " << ((cursor & portal::kCursorMetadata) ? "recorded apart from the picture"
                                                             : "only inside the picture on this desktop")
        << "\nclicks: not seen on Wayland\n"
        << "permission: " << (offer.value.version >= 4 ? "kept after the first question (--ask asks again)"
                                                       : "asked every time (an older portal)")
        << "\n";
    return true;
}

int ListSources(std::ostream& out, std::ostream& err, std::optional<CaptureKind> asked) {
    bool any = false;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    out << "capture: " << CaptureChoiceReason(asked, wayland) << "\n";
    // X11 is connected only when the portal is not the choice.
    const bool portal = ChooseCapture(asked, wayland) == CaptureKind::Portal;
    Result<std::unique_ptr<X11CaptureSource>> x11 =
        portal ? Result<std::unique_ptr<X11CaptureSource>>(IoError(Structure::None, "")) : X11CaptureSource::Connect("");
    if (portal) {
        any = ListPortal(out, err);
    } else if (x11) {
        Result<std::vector<MonitorInfo>> monitors = (*x11)->ListMonitors();
        if (monitors) {
            out << "screens (--screen N):\n";
            for (size_t i = 0; i < monitors->size(); ++i) {
                const MonitorInfo& m = (*monitors)[i];
                out << "  " << i << "  " << m.name << "  " << m.area.width() << " x "
                    << m.area.height() << " at " << m.area.x() << "," << m.area.y()
                    << (m.primary ? "  (primary)" : "") << "\n";
            }
            any = true;
        }
    } else {
        err << "recpack record: " << x11.error().detail << "\n";
    }
    Result<std::vector<SoundSourceInfo>> sound = ListSoundSources();
    if (sound) {
        out << "sound (--sound NAME):\n"
            << "  default  the default input\n"
            << "  " << kDefaultOutputMonitor << "  what the default output plays\n";
        for (const SoundSourceInfo& s : *sound)
            out << "  " << s.name << "  " << s.description
                << (s.monitor ? "  (what an output plays)" : "")
                << (s.isDefault ? "  (the default input)" : "") << "\n";
        any = true;
    } else {
        err << "recpack record: " << sound.error().detail << "\n";
    }
    // 0 when either the screens or the sound sources could be listed; 1 only when both failed.
    return any ? 0 : 1;
}

}  // namespace

int RunRecord(const RecordCommand& c, std::istream& in, std::ostream& out, std::ostream& err) {
    auto usage = [&](const std::string& problem) {
        err << "recpack record: " << problem << "\nRun 'recpack record --help' for more.\n";
        return kUsageStatus;
    };
    std::optional<CaptureKind> askedCapture;
    if (c.capture) {
        askedCapture = ParseCaptureKind(*c.capture);
        if (!askedCapture) return usage("--capture takes x11 or portal");
    }
    // Made from --capture and WAYLAND_DISPLAY before --list-sources, so the listing describes the
    // capture a recording would use.
    const CaptureKind captureKind = ChooseCapture(askedCapture, std::getenv("WAYLAND_DISPLAY"));
    if (c.ask && captureKind != CaptureKind::Portal)
        return usage("--ask asks the Wayland desktop's portal again; the X11 capture asks nothing");
    if (c.listSources) return ListSources(out, err, askedCapture);

    // Everything the words say is checked before anything is touched.
    if (!c.output) return usage("-o FILE is required (or --list-sources)");
    // At most one target option may be given; with none, the target stays as default-constructed.
    const int targets = (c.screen ? 1 : 0) + (c.region ? 1 : 0) + (c.window ? 1 : 0) + (c.select ? 1 : 0);
    if (targets > 1) return usage("--screen, --region, --window and --select choose one thing");
    CaptureTarget target;
    if (c.screen) {
        target.kind = CaptureTarget::Kind::Monitor;
        target.monitor = *c.screen;
    } else if (c.region) {
        const std::optional<QRect> region = ParseRegion(*c.region);
        if (!region) return usage("--region takes WIDTHxHEIGHT+X+Y, such as 800x600+0+0");
        target.kind = CaptureTarget::Kind::Region;
        target.region = *region;
    } else if (c.window) {
        const std::optional<uint32_t> id = ParseWindowId(*c.window);
        if (!id) return usage("--window takes an X window id, such as 0x1400003");
        target.kind = CaptureTarget::Kind::Window;
        target.window = *id;
    } else if (c.select) {
        target.kind = CaptureTarget::Kind::Select;
    }
    // Both default to 10, so without options a key frame comes every 100 frames.
    const int fps = c.framesPerSecond.value_or(10);
    if (fps < 1 || fps > kMostFramesPerSecond)
        return usage("--fps takes 1 to " + std::to_string(kMostFramesPerSecond));
    const int keySeconds = c.keyFrameSeconds.value_or(10);
    if (keySeconds < 1) return usage("--key-seconds takes a whole number of seconds from 1");
    if (c.seconds && *c.seconds < 1) return usage("--seconds takes a whole number from 1");
    std::string codingProblem;
    const std::optional<TileCodingChoice> coding =
        ParseTileCoding(c.coding.value_or("lossless"), codingProblem);
    if (!coding) return usage(codingProblem);
    // A recording is locked by a password or by a key number, never by both.
    if (c.password && c.keyNumber) return usage("--password and --key-number lock one way");
    if (c.keyNumber && *c.keyNumber == 0) return usage("--key-number takes a number other than 0");

    LockChoice lock;
    if (c.password) {
        std::optional<std::string> password = ReadPassword(in, err);
        if (!password) {
            err << "recpack record: no password was given\n";
            return 1;
        }
        if (!LockFromOptions(password, std::nullopt, lock, err)) return 1;
    } else if (c.keyNumber) {
        if (!LockFromOptions(std::nullopt, c.keyNumber, lock, err)) return 1;
    }
    // The partial recording is created with this program in front, so it is read before capture
    // starts, and the output may not be the program itself.
    const std::optional<std::string> player = FindPlayerProgram(c.player);
    if (!player) {
        err << "recpack record: no player program: give one with --player\n";
        return 1;
    }
    if (!OutputIsNotAnInput(*c.output, {*player}, err)) return 1;
    std::vector<uint8_t> program;
    if (!ReadWholeFile(*player, program)) {
        err << "recpack record: " << *player << ": cannot be read\n";
        return 1;
    }

    // The screen: the X server's, or what the Wayland desktop's portal shares.
    std::unique_ptr<CaptureSource> chosen;
    if (captureKind == CaptureKind::Portal) {
        PortalSourceSettings portalSettings;
        portalSettings.forgetPermission = c.ask;
        chosen = std::make_unique<PortalCaptureSource>(portalSettings);
    } else {
        Result<std::unique_ptr<X11CaptureSource>> connected = X11CaptureSource::Connect("");
        if (!connected) {
            err << "recpack record: " << connected.error().detail << "\n";
            return 1;
        }
        chosen = std::move(*connected);
    }
    CaptureSource& source = *chosen;
    CaptureOptions captureOptions;
    captureOptions.cursor = !c.noCursor;
    captureOptions.clicks = !c.noClicks;
    if (Status s = source.Start(target, captureOptions); !s) {
        err << "recpack record: " << s.error().detail << "\n";
        return 1;
    }
    // The size is known only once the source has started, so the limits are checked here and the
    // command ends before any file is made.
    const QSize size = source.FrameSize();
    if (size.width() > format::kMaxFrameDimension || size.height() > format::kMaxFrameDimension ||
        int64_t{size.width()} * size.height() > format::kMaxFramePixels) {
        err << "recpack record: " << source.Description()
            << " is larger than a recording holds (16384 pixels a side, 16 Mi pixels)\n";
        return 1;
    }

    // The sound: none asked, none found (said in one line), or the source named.
    std::unique_ptr<SoundCapture> sound;
    // "default" is opened by an empty name; if it fails, recording goes on without sound and a
    // notice says why, but a named source that fails ends the command.
    const std::string soundChoice = c.sound.value_or("default");
    std::vector<std::string> notices = source.Notices();
    if (soundChoice != "none") {
        Result<std::unique_ptr<SoundCapture>> opened =
            SoundCapture::Open(soundChoice == "default" ? std::string() : soundChoice);
        if (opened) {
            sound = std::move(*opened);
        } else if (soundChoice == "default") {
            notices.push_back("recording without sound: " + opened.error().detail);
        } else {
            err << "recpack record: " << opened.error().detail << "\n";
            return 1;
        }
    }

    // The file, streamed beside the output as it comes.
    const int32_t interval = (1000 + fps / 2) / fps;
    PartialRecordingSettings settings;
    RecordingOptions& o = settings.options;
    o.width = size.width();
    o.height = size.height();
    // interval is milliseconds per frame, rounded to the nearest: 30 fps gives 1015 / 30 = 33, 7
    // fps gives 1003 / 7 = 143.
    o.frameInterval = interval;
    // Counted in frames: 10 key seconds at 10 fps is a key frame every 100 frames.
    o.keyFrameInterval = keySeconds * fps;
    o.cursorRecorded = !c.noCursor;
    // With auto coding the pictures are set up lossless, and the autoCoding flag goes to the
    // partial recording with the settings.
    settings.autoCoding = coding->coding == TileCoding::Auto;
    o.picture = PictureOptionsFor(settings.autoCoding ? TileCoding::Lossless : coding->coding,
                                  coding->jpegQuality.value_or(BuildOptions{}.jpegQuality));
    o.protection = lock.mode;
    o.keyNumber = lock.keyNumber;
    o.password = lock.password;
    o.settings = StandardPlayerSettings(c.title.value_or(NameOf(*c.output)));
    o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
    if (sound) settings.sound = sound->Format();
    // From here on the signals end the recording instead of the program.
    RecordConsole console(err, STDIN_FILENO, STDERR_FILENO);
    const std::string partialPath = PartialPathFor(*c.output);
    // An unfinished file from an earlier run at the partial path is kept under the name
    // KeepEarlierPartial returns before a new one is created there, and the notice tells how to
    // save it.
    if (std::optional<std::string> kept = KeepEarlierPartial(partialPath))
        notices.push_back("an unfinished recording of an earlier run lay at " + partialPath +
                          "; it is kept as " + *kept + " (recpack repair " + *kept +
                          " -o FILE saves it)");
    Result<std::unique_ptr<PartialRecording>> partial =
        PartialRecording::Create(partialPath, program, settings);
    if (!partial) {
        err << "recpack record: " << partial.error().detail << "\n";
        return 1;
    }

    // The notices are shown only once the partial file exists, so a failure to create it prints no
    // notices.
    for (const std::string& n : notices) console.Notice(n);
    if (console.Terminal()) {
        err << "recording " << source.Description() << " at " << fps << " frames a second";
        if (sound) err << ", sound from " << sound->Source().description;
        err << " into " << *c.output << "\np pauses and resumes, q ends\n" << std::flush;
    }
    // Up to four whole pictures of 4 bytes a pixel may wait for the encoder: 1920 × 1080 gives 4 ×
    // 1920 × 1080 × 4 = 33,177,600 bytes.
    EncoderThread encoder(**partial, settings.sound,
                          kPendingPictures * int64_t{size.width()} * size.height() * 4);
    RecorderSettings recorderSettings;
    recorderSettings.frameInterval = interval;
    // Without --seconds this is 0; with --seconds 30 at 10 fps it is 300 frames.
    recorderSettings.mostFrames = c.seconds ? int64_t{*c.seconds} * fps : 0;
    recorderSettings.cursor = !c.noCursor;
    recorderSettings.clicks = !c.noClicks;
    Recorder recorder(source, sound.get(), encoder, console, recorderSettings);
    const RecorderResult result = recorder.Run();
    // After Run returns, capture stops and the sound is released before the encoder is given the
    // final length, and the console is finished last.
    source.Stop();
    sound.reset();
    const Status written = encoder.Finish(result.length);
    console.Finish();

    // The end: the file completed whatever happened, and said why when it ended early.
    const Result<int32_t> finished = (*partial)->Finish(*c.output);
    // Only a failure to finish the file ends without the summary line.
    if (!finished) {
        err << "recpack record: " << *c.output << ": " << finished.error().detail << "\n";
        return 1;
    }
    if (result.ended) err << "recpack record: the recording ended: " << result.ended->detail << "\n";
    if (!written)
        err << "recpack record: writing stopped (" << written.error().detail
            << "); " << *c.output << " holds what was written before\n";
    // On a terminal the summary always comes; off one, only after an early end or a writing
    // failure. Its time is frames × interval: 300 frames at 100 ms gives 30,000 ms, shown as 0:30.
    if (console.Terminal() || !written || result.ended)
        err << "recorded " << MinutesSecondsText(int64_t{*finished} * interval / 1000) << " (" << *finished
            << " frames, " << result.late << " late) into " << *c.output << "\n";
    // An early end alone still gives 0 when everything was written.
    return written ? 0 : 1;
}

int RunRepair(const RepairCommand& c, std::ostream& err) {
    // The journal beside the partial file is read as well, so the output may be neither of them.
    if (!OutputIsNotAnInput(c.output, {c.partial, JournalPathFor(c.partial)}, err)) return 1;
    Result<CompletedRecording> repaired = CompletePartialRecording(c.partial, c.output);
    if (!repaired) {
        err << "recpack repair: " << repaired.error().detail << "\n";
        return 1;
    }
    // Milliseconds are cut to whole seconds: 90,999 ms shows as 1:30.
    err << "saved " << MinutesSecondsText(repaired->milliseconds / 1000) << " (" << repaired->frames << " frames"
        << (repaired->sound ? " and their sound" : "") << ") into " << c.output << "\n";
    return 0;
}

}  // namespace recplay
