#pragma once
// Messages to the main window from other threads: the stand-in for posting and sending
// window messages. A message travels as a WindowMessageEvent through Qt's event queue of
// the target object's thread. Posting returns at once; sending waits until the receiver
// has handled the message, or until the sending timer is killed.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>

#include "platform/timerstop.h"

namespace recplay {

// The window messages of the program (their numbers are the ones the format's tools use).
inline constexpr int WM_CLOSE = 0x0010;
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_NEXTFRAME = WM_USER + 16;  // 0x0410: present the next frame
inline constexpr int WM_GLIDESTEP = WM_USER + 17;  // 0x0411: move the drawn cursor one step
inline constexpr int MM_WOM_OPEN = 955;
inline constexpr int MM_WOM_CLOSE = 956;
inline constexpr int MM_WOM_DONE = 957;  // param: the wave buffer that has been played

// One window message as a Qt event. The receiver handles it in its event() override and
// then calls Done(); a sender that waits for it is released when the receiver calls Done(),
// or with "not handled" when the event is destroyed without it (the target was destroyed,
// or the event was removed from the queue).
class WindowMessageEvent : public QEvent {
public:
    // Shared between a waiting sender and its event.
    struct Completion;

    // The one event type of all window messages.
    static QEvent::Type EventType();

    WindowMessageEvent(int message, intptr_t param, std::shared_ptr<Completion> completion = {});
    ~WindowMessageEvent() override;
    WindowMessageEvent(const WindowMessageEvent&) = delete;
    WindowMessageEvent& operator=(const WindowMessageEvent&) = delete;

    int Message() const;
    intptr_t Param() const;
    // The message has been handled: releases a waiting sender with success.
    void Done();
    // True when a sender waited for this message and gave up before it was handled (its
    // timer was killed); the receiver may skip such a message.
    bool Withdrawn() const;
    // Whether Done() has been called.
    bool WasDone() const;

private:
    // The receiving side of the hand-over from the sending thread (see AsWindowMessage).
    void Received() const;

    int message_;
    intptr_t param_;
    std::shared_ptr<Completion> completion_;
    bool done_ = false;
};

// The event as a window message, or null when it is some other event. A receiver calls it
// before it reads anything else of the event: for the thread sanitizer it is where the
// receiving thread takes over an event made on another thread. (Qt's queue orders the two
// already, but through its own locks and wake-ups, which the sanitizer does not always see.)
WindowMessageEvent* AsWindowMessage(QEvent* event);

// Queues message for target and returns at once; callable from any thread. Nothing
// happens when target is null.
void PostWindowMessage(QObject* target, int message, intptr_t param = 0);

// A message queued for a receiver on another thread, and the wait for its handling: the
// two halves of a synchronous send.
class QueuedSend {
public:
    // Queues the message at once (nothing when target is null).
    QueuedSend(QObject* target, int message, intptr_t param = 0);
    // A message not waited for to the end counts as withdrawn.
    ~QueuedSend();
    QueuedSend(const QueuedSend&) = delete;
    QueuedSend& operator=(const QueuedSend&) = delete;

    // Blocks until the receiver calls Done() (true), the event is destroyed unhandled
    // (false) or stop is requested (false, at once; the message is then withdrawn). Must
    // not be called on the target's thread.
    bool Wait(const TimerStop& stop);

private:
    std::shared_ptr<WindowMessageEvent::Completion> completion_;
};

// Sends message to target and waits until target has handled it. On target's own thread
// the message is delivered at once. From another thread it is queued and the calling
// thread blocks as in QueuedSend::Wait; when stop is requested already, nothing is queued.
bool SendWindowMessage(QObject* target, int message, const TimerStop& stop, intptr_t param = 0);
// The same for a sender that cannot be stopped (for example the target's own thread).
bool SendWindowMessage(QObject* target, int message, intptr_t param = 0);

}  // namespace recplay
