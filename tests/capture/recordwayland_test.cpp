// `recpack record` on the test desktop, as a person runs it: 3 s recorded while the test
// client changes its picture; `recpack frames` shows exactly the pictures shown, the click
// list is empty, what Wayland cannot record is said once; the next run is not asked again;
// a refused request ends with an error and leaves nothing behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "capture/waylanddesktop.h"

namespace recplay {
namespace {

using namespace std::chrono_literals;
using testing::ChooserCalls;
using testing::ExpectedPicture;
using testing::PictureClient;
using testing::SetChooserAnswer;

// Runs recpack to its end: its exit status (-1 when it did not end) and what it said.
int Recpack(const QStringList& words, QString* said = nullptr, int ms = 60000) {
    QProcess recpack;
    recpack.start(RECPACK_PROGRAM, words);
    if (!recpack.waitForFinished(ms)) {
        recpack.kill();
        recpack.waitForFinished();
        return -1;
    }
    if (said) *said = QString::fromLocal8Bit(recpack.readAllStandardError() + recpack.readAllStandardOutput());
    return recpack.exitStatus() == QProcess::NormalExit ? recpack.exitCode() : -1;
}

TEST(RecordOnWayland, TheShownPicturesComeOutExactlyWithNoClicks) {
    PictureClient client;
    ASSERT_FALSE(client.Size().isEmpty()) << "the test client did not start";
    QTemporaryDir folder;
    const QString file = folder.filePath("demo");
    const int before = ChooserCalls();

    QProcess recording;
    recording.start(RECPACK_PROGRAM, {"record", "-o", file, "--seconds", "3", "--sound", "none", "--player",
                                      RECPACK_PROGRAM, "--ask"});
    // The recording runs once its partial file is there; the pictures change meanwhile.
    const QString partial = folder.filePath(".demo.partial");
    for (int i = 0; i < 1000 && !QFile::exists(partial); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(QFile::exists(partial)) << "recording did not start";
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(client.Show(1));
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(client.Show(2));
    ASSERT_TRUE(recording.waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(recording.readAllStandardError());
    ASSERT_EQ(recording.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(ChooserCalls(), before + 1) << "--ask asks";
    EXPECT_TRUE(said.contains("no clicks are recorded")) << said.toStdString();
    EXPECT_TRUE(said.contains("cursor only inside the picture")) << said.toStdString();
    EXPECT_FALSE(QFile::exists(partial));

    const QString frames = folder.filePath("frames");
    QString out;
    ASSERT_EQ(Recpack({"frames", file, "--out", frames}, &out), 0) << out.toStdString();
    const QStringList pictures = QDir(frames).entryList({"frame-*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pictures.size(), 30) << "3 s at 10 frames a second";
    // Every frame is one of the pictures shown, in the order shown, each shown one there.
    int last = -1;
    std::vector<int> seen;
    for (const QString& name : pictures) {
        const QImage frame = QImage(QDir(frames).filePath(name)).convertToFormat(QImage::Format_RGB32);
        int which = -1;
        for (int n = 0; n < 3; ++n) {
            if (frame == ExpectedPicture(n, client.Size())) which = n;
        }
        ASSERT_GE(which, 0) << name.toStdString() << " shows none of the pictures exactly";
        ASSERT_GE(which, last) << name.toStdString();
        if (which != last) seen.push_back(which);
        last = which;
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

    ASSERT_EQ(Recpack({"info", file}, &out), 0);
    EXPECT_TRUE(out.contains("clicks: 0")) << out.toStdString();

    // The permission kept: the next recording is not asked about.
    ASSERT_EQ(Recpack({"record", "-o", folder.filePath("again"), "--seconds", "1", "--sound", "none", "--player",
                       RECPACK_PROGRAM},
                      &out),
              0)
        << out.toStdString();
    EXPECT_EQ(ChooserCalls(), before + 1) << "the kept permission spares the question";
}

TEST(RecordOnWayland, ARefusedRequestLeavesNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(SetChooserAnswer("refuse"));
    QString said;
    const int status = Recpack({"record", "-o", folder.filePath("demo"), "--sound", "none", "--player",
                                RECPACK_PROGRAM, "--ask"},
                               &said);
    SetChooserAnswer("");
    EXPECT_EQ(status, 1) << said.toStdString();
    EXPECT_TRUE(said.contains("refused")) << said.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    EXPECT_EQ(Recpack({"record", "-o", folder.filePath("demo"), "--capture", "wayland"}, &said), 2);
    QString listed;
    ASSERT_EQ(Recpack({"record", "--list-sources"}, &listed), 0) << listed.toStdString();
    EXPECT_TRUE(listed.contains("capture: portal")) << listed.toStdString();
}

}  // namespace
}  // namespace recplay
