#pragma once
// A QObject standing in for the main window in tests: it records every window message it
// is given and can be told to take its time or to leave messages unconfirmed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/windowmessages.h"

namespace recplay::test {

// One message as the receiver saw it.
struct ReceivedMessage {
    int message = 0;
    intptr_t param = 0;
    bool withdrawn = false;
};

// Records window messages; lives on the thread that creates it (the main thread).
class MessageReceiver : public QObject {
public:
    std::chrono::milliseconds handlingTime{0};  // time each message takes to handle
    bool confirm = true;                        // calls Done() after handling

    // Messages handled so far; also read by senders on other threads.
    int Handled() const { return handled_.load(); }
    // The record of messages; read on the receiver's thread only.
    const std::vector<ReceivedMessage>& Received() const { return received_; }

    bool event(QEvent* e) override {
        WindowMessageEvent* m = AsWindowMessage(e);
        if (m == nullptr) return QObject::event(e);
        received_.push_back({m->Message(), m->Param(), m->Withdrawn()});
        if (handlingTime.count() > 0) std::this_thread::sleep_for(handlingTime);
        handled_.fetch_add(1);
        if (confirm) m->Done();
        return true;
    }

private:
    std::vector<ReceivedMessage> received_;
    std::atomic<int> handled_{0};
};

// Runs the main thread's event loop until done() holds or the limit passes; returns done().
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace recplay::test
