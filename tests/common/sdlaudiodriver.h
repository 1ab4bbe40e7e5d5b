#pragma once
// SDL's audio driver for a test: the disk driver writing into a fresh file of a temporary
// folder (in real time), or another driver by name (an unknown one stands for "no sound
// card"). The environment is restored when it goes.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace recplay::testing {

struct SdlAudioDriver {
    explicit SdlAudioDriver(const char* driver = "disk") {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", path.toLocal8Bit().constData(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
    }
    ~SdlAudioDriver() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // What the disk driver has written so far.
    QByteArray Played() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("played.raw"));
};

}  // namespace recplay::testing
