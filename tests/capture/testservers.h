#pragma once
// Servers the capture tests and benchmarks start and stop themselves: an X server (Xvfb) on a
// free display and a PulseAudio server with a null sink on a private socket.

#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "capture/soundcapture.h"

namespace recplay::test {

// Xvfb on a display it picks itself (-displayfd), stopped when this goes.
class XvfbServer {
public:
    // Starts a screen of width × height at depth 24 with extra arguments such as
    // "-extension", "DAMAGE". Empty Display() when it does not start.
    XvfbServer(int width, int height, const QStringList& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        QStringList arguments{"-displayfd", QString::number(fds[1]), "-screen", "0",
                              QStringLiteral("%1x%2x24").arg(width).arg(height), "-nolisten",
                              "tcp", "-noreset"};
        arguments += extra;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        // The write end must reach the child: QProcess keeps inherited descriptors open.
        process_.start("Xvfb", arguments);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // Xvfb writes the display number once it accepts connections.
        while (process_.waitForStarted(5000) && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XvfbServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }
    const std::string& Display() const { return display_; }
    // Ends the server at once, as when a session ends.
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    std::string display_;
};

// PulseAudio with one null sink (`sink`, whose monitor is `sink.monitor` and the default
// source) listening on a socket of its own; PULSE_SERVER points there while this lives.
class PulseServer {
public:
    PulseServer() {
        if (!folder_.isValid()) return;
        const QString dir = folder_.path();
        socket_ = (dir + "/native").toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir);
        environment.insert("PULSE_RUNTIME_PATH", dir + "/runtime");
        environment.insert("XDG_CONFIG_HOME", dir + "/config");
        environment.remove("DISPLAY");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir + "/log");
        process_.start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "--load=module-null-sink sink_name=sink",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                            QString::fromStdString(socket_)});
        if (!process_.waitForStarted(5000)) return;
        const char* previous = std::getenv("PULSE_SERVER");
        if (previous) previousServer_ = previous;
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ListSoundSources().ok()) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PulseServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        if (previousServer_)
            setenv("PULSE_SERVER", previousServer_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
    bool Ready() const { return ready_; }
    std::string Server() const { return "unix:" + socket_; }
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
    std::string socket_;
    std::optional<std::string> previousServer_;
    bool ready_ = false;
};

}  // namespace recplay::test
