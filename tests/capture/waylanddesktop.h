#pragma once
// What the Wayland tests share inside the desktop wayland-session.sh starts: its folder, the
// chooser standing for the desktop's dialog, the known pictures, and the test client that
// shows them full screen.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSize>

#include "capture/testpictures.h"

namespace recplay::testing {

// A file in the session's folder.
inline QString SessionFile(const char* name) { return qEnvironmentVariable("RECPLAY_WL_DIR") + "/" + name; }

// How often the desktop's chooser (the stand-in for its dialog) was shown.
inline int ChooserCalls() {
    QFile log(SessionFile("chooser.log"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(log.readAll().count('\n'));
}

// What the chooser answers next: an output's name, "refuse", or empty for the first output.
inline bool SetChooserAnswer(const QByteArray& answer) {
    QFile file(SessionFile("chooser.answer"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(answer) == answer.size();
}

inline QImage ExpectedPicture(int n, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | TestPixel(n, x, y);
    }
    return image;
}

inline int DifferingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// The full-screen test client.
class PictureClient {
public:
    PictureClient() {
        process_.start(PICTURE_CLIENT, {});
        const QByteArray line = ReadLine();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && words[0] == "ready") size_ = QSize(words[1].toInt(), words[2].toInt());
    }
    ~PictureClient() {
        process_.write("quit\n");
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished();
    }
    QSize Size() const { return size_; }
    bool Show(int n) {
        process_.write(QByteArray("show ") + QByteArray::number(n) + "\n");
        return ReadLine().trimmed() == "shown " + QByteArray::number(n);
    }

private:
    QByteArray ReadLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) return {};
        }
        return process_.readLine();
    }
    QProcess process_;
    QSize size_;
};

}  // namespace recplay::testing
