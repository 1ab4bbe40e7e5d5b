#pragma once
// A connection to an X server through XCB, with what the capture needs to know about it:
// the root window, the picture layout of the screen and which extensions it offers.

#include <xcb/xcb.h>

#include <QRect>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "container/result.h"

namespace recplay {

// A reply or event of XCB, freed with free().
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPointer = std::unique_ptr<T, XcbFree>;

// The extensions of the server the capture uses, with the versions it agreed on.
struct X11Extensions {
    bool shm = false;       // MIT-SHM: pictures through shared memory
    bool damage = false;    // DAMAGE 1.1: the areas drawn since the last look
    bool xfixes = false;    // XFIXES 4 or later: cursor shapes and regions
    bool input = false;     // XInput 2.2: raw button presses
    uint8_t inputOpcode = 0;   // XInput's major opcode, which its events carry
    uint8_t damageEvent = 0;   // DAMAGE's first event number
    uint8_t xfixesEvent = 0;   // XFIXES's first event number
    bool randrMonitors = false;  // RandR 1.5: the monitors of the screen
};

// One connection to an X server; calls from one thread only.
class X11Display {
public:
    // Connects to `name` (empty: $DISPLAY) and finds its screen and extensions. An error
    // when no server answers or its screen does not use 32-bit pixels of 8-bit red, green
    // and blue (the layout of the recording's pictures).
    static Result<std::unique_ptr<X11Display>> Connect(const std::string& name);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return root_; }
    QRect ScreenArea() const { return QRect(0, 0, width_, height_); }
    const X11Extensions& Extensions() const { return extensions_; }
    const std::string& Name() const { return name_; }

    // Extensions switched off (for tests and the comparison of both paths).
    void DisableShm() { extensions_.shm = false; }
    void DisableDamage() { extensions_.damage = false; }

    // An error once the connection has broken (the server went away).
    Status Health() const;

private:
    X11Display() = default;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0, height_ = 0;
    X11Extensions extensions_;
    std::string name_;
};

// An X error or a failed request as a capture error.
Error X11Failure(const std::string& what);

}  // namespace recplay
