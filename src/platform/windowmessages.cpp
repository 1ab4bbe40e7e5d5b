/*
 * Carries window messages between threads as Qt events. Posting makes an event with no Completion.
 * A cross-thread send shares a Completion between the waiting QueuedSend and the event, and
 * whichever of Done() or the event's destructor calls Finish first fixes the result. HandOver in
 * the constructor, and TakeOver in each accessor and in AsWindowMessage, tell the thread sanitizer
 * about the hand-over between threads.
 */
#include "windowmessages.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
// GCC marks a thread-sanitizer build with __SANITIZE_THREAD__; Clang marks it through
// __has_feature.
#define RECPLAY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RECPLAY_TSAN 1
#endif
#endif
#ifdef RECPLAY_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace recplay {

namespace {
// The hand-over of an event from the thread that made it to the thread that receives it,
// told to the thread sanitizer; nothing in other builds.
void HandOver(const void* event) {
#ifdef RECPLAY_TSAN
    __tsan_release(const_cast<void*>(event));
#else
    (void)event;
#endif
}
void TakeOver(const void* event) {
#ifdef RECPLAY_TSAN
    __tsan_acquire(const_cast<void*>(event));
#else
    (void)event;
#endif
}
}  // namespace

// What a waiting sender and its event share: lives as long as either of them.
struct WindowMessageEvent::Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;   // handled, or destroyed unhandled
    bool handled = false;    // Done() was called
    bool withdrawn = false;  // the sender stopped waiting first

    // Only the first call counts. After Done() finishes with true, the destructor's later
    // Finish(done_) changes nothing; a destructor without Done() finishes with false.
    void Finish(bool done) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        handled = done;
        changed.notify_all();
    }
};

QEvent::Type WindowMessageEvent::EventType() {
    // A function-local static: the type is registered once, so every event and AsWindowMessage
    // compare against the same value.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowMessageEvent::WindowMessageEvent(int message, intptr_t param,
                                       std::shared_ptr<Completion> completion)
    : QEvent(EventType()), message_(message), param_(param), completion_(std::move(completion)) {
    HandOver(this);
}

WindowMessageEvent::~WindowMessageEvent() {
    // Received comes first, so the sanitizer sees the destruction as following the hand-over.
    Received();
    if (completion_) completion_->Finish(done_);
}

void WindowMessageEvent::Received() const {
    TakeOver(this);
}

int WindowMessageEvent::Message() const {
    Received();
    return message_;
}

intptr_t WindowMessageEvent::Param() const {
    Received();
    return param_;
}

void WindowMessageEvent::Done() {
    Received();
    done_ = true;
    if (completion_) completion_->Finish(true);
}

bool WindowMessageEvent::WasDone() const {
    Received();
    return done_;
}

bool WindowMessageEvent::Withdrawn() const {
    Received();
    if (!completion_) return false;
    std::lock_guard lock(completion_->mutex);
    // Once finished, a message no longer counts as withdrawn.
    return completion_->withdrawn && !completion_->finished;
}

WindowMessageEvent* AsWindowMessage(QEvent* event) {
    if (event == nullptr) return nullptr;
    // Taken over before type() is called, because type() already reads the event.
    TakeOver(event);
    if (event->type() != WindowMessageEvent::EventType()) return nullptr;
    return static_cast<WindowMessageEvent*>(event);
}

void PostWindowMessage(QObject* target, int message, intptr_t param) {
    if (target == nullptr) return;
    // Qt owns the posted event and deletes it after delivery; with no Completion, nobody waits on
    // it.
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, param));
}

QueuedSend::QueuedSend(QObject* target, int message, intptr_t param) {
    if (target == nullptr) return;
    completion_ = std::make_shared<WindowMessageEvent::Completion>();
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, param, completion_));
}

QueuedSend::~QueuedSend() {
    if (!completion_) return;
    std::lock_guard lock(completion_->mutex);
    // Set under the lock so Withdrawn() reads it consistently. The event's own shared_ptr keeps
    // the Completion alive after this object is gone.
    completion_->withdrawn = true;
}

bool QueuedSend::Wait(const TimerStop& stop) {
    if (!completion_) return false;
    // A stop requested before this registration runs the wake-up at once.
    const TimerStop::Callback onStop(stop, [completion = completion_] {
        std::lock_guard lock(completion->mutex);
        completion->withdrawn = true;
        completion->changed.notify_all();
    });
    std::unique_lock lock(completion_->mutex);
    completion_->changed.wait(lock,
                              [this] { return completion_->finished || completion_->withdrawn; });
    return completion_->finished && completion_->handled;
}

bool SendWindowMessage(QObject* target, int message, const TimerStop& stop, intptr_t param) {
    if (target == nullptr) return false;
    if (target->thread() == QThread::currentThread()) {
        // On the target's thread, sendEvent delivers the stack event before returning, so no
        // Completion is needed.
        WindowMessageEvent event(message, param);
        QCoreApplication::sendEvent(target, &event);
        return event.WasDone();
    }
    if (stop.StopRequested()) return false;
    QueuedSend send(target, message, param);
    return send.Wait(stop);
}

bool SendWindowMessage(QObject* target, int message, intptr_t param) {
    const TimerStop never;
    return SendWindowMessage(target, message, never, param);
}

}  // namespace recplay
