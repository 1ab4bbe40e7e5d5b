// A Wayland client for the capture tests: a full-screen window that shows the known test
// pictures. It reads commands on standard input, one a line: "show N" paints picture N (and
// answers "shown N" once the compositor has drawn it), "quit" ends it. It says "ready W H"
// when its first picture is on screen.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture/testpictures.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Every Wayland object the client binds or creates, plus the state its listeners write. The single
// instance in main is passed as listener data to each callback.
struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_output* output = nullptr;
    // The current mode of the first output, used as the window size when the compositor configures
    // without one.
    int outputWidth = 0, outputHeight = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    // Size from the toplevel configure; it stays zero until the compositor sends a non-zero size.
    int width = 0, height = 0;
    bool configured = false;
    bool closed = false;
    int shown = -1;    // the picture the compositor last drew
    int showing = -1;  // the picture last committed
    // The buffer last shown and its mapping; Show destroys and unmaps them before making the next
    // one.
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t bytes = 0;
};

// Every failure ends the process with status 1 after naming the cause on standard error.
void Fail(const char* what) {
    std::fprintf(stderr, "pictureclient: %s\n", what);
    std::exit(1);
}

// Binds the four globals the client needs, at fixed versions, as the registry announces them. The
// compositor is bound at version 4 because wl_surface_damage_buffer needs it.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !c->output) {
        c->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
// An output may list several modes; only the one flagged current sets the size.
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* c = static_cast<Client*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        c->outputWidth = width;
        c->outputHeight = height;
    }
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutput = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName, OutputDescription};

// Answering each ping keeps the compositor from treating the client as unresponsive.
void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {Ping};

// The configure must be acknowledged before a buffer is attached; the flag lets main leave its
// first dispatch loop.
void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurface = {SurfaceConfigure};

// A zero width or height leaves the size to the client, so such a configure keeps the previous
// size.
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* c = static_cast<Client*>(data);
    if (width > 0 && height > 0) {
        c->width = width;
        c->height = height;
    }
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds, ToplevelCapabilities};

// The frame callback fires once the compositor has drawn the commit that asked for it, so the
// picture committed then counts as shown. Each callback object is used only once and is destroyed
// here.
void FrameDone(void* data, wl_callback* callback, uint32_t) {
    auto* c = static_cast<Client*>(data);
    wl_callback_destroy(callback);
    c->shown = c->showing;
}
const wl_callback_listener kFrame = {FrameDone};

// Paints picture n into a new shared-memory buffer of the window's size and commits it.
void Show(Client& c, int n) {
    if (c.buffer) {
        wl_buffer_destroy(c.buffer);
        munmap(c.pixels, c.bytes);
    }
    // XRGB8888 takes four bytes a pixel, so a 1920-wide window has a stride of 7680 and, at 1080
    // rows, needs 8294400 bytes.
    const int stride = c.width * 4;
    c.bytes = static_cast<size_t>(stride) * c.height;
    const int fd = memfd_create("pictureclient", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(c.bytes)) < 0) Fail("no shared memory");
    c.pixels = mmap(nullptr, c.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (c.pixels == MAP_FAILED) Fail("no shared memory");
    auto* p = static_cast<uint32_t*>(c.pixels);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) p[y * c.width + x] = 0xff000000u | recplay::testing::TestPixel(n, x, y);
    }
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(c.bytes));
    c.buffer = wl_shm_pool_create_buffer(pool, 0, c.width, c.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the shared memory, so the pool and the descriptor can go at once; the
    // mapping stays until the next Show unmaps it.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_damage_buffer(c.surface, 0, 0, c.width, c.height);
    // The frame callback is requested before the commit so that it belongs to this picture.
    wl_callback_add_listener(wl_surface_frame(c.surface), &kFrame, &c);
    c.showing = n;
    wl_surface_commit(c.surface);
}

// Dispatches until picture n is drawn.
void WaitShown(Client& c, int n) {
    // A closed window also ends the wait, so the client does not hang after the compositor closes
    // it.
    while (c.shown != n && !c.closed) {
        if (wl_display_dispatch(c.display) < 0) Fail("the compositor went away");
    }
}

}  // namespace

int main() {
    Client c;
    c.display = wl_display_connect(nullptr);
    if (!c.display) Fail("no Wayland display");
    wl_registry_add_listener(wl_display_get_registry(c.display), &kRegistry, &c);
    // The roundtrip makes sure every global has been announced before the check below.
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wmBase || !c.output) Fail("the compositor lacks a global this client needs");
    wl_output_add_listener(c.output, &kOutput, &c);
    // A second roundtrip delivers the output's mode events to OutputMode.
    wl_display_roundtrip(c.display);
    xdg_wm_base_add_listener(c.wmBase, &kWmBase, &c);
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kXdgSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(c.toplevel, "pictureclient");
    xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
    // This first commit has no buffer; it asks the compositor for the first configure.
    wl_surface_commit(c.surface);
    // The compositor may first configure without a size (the window is not placed before it
    // has a picture): show one at the output's size, then follow the size it configures.
    while (!c.configured) {
        if (wl_display_dispatch(c.display) < 0) Fail("the compositor went away");
    }
    if (c.width == 0) {
        c.width = c.outputWidth;
        c.height = c.outputHeight;
    }
    const int firstWidth = c.width, firstHeight = c.height;
    Show(c, 0);
    WaitShown(c, 0);
    // The compositor may send its real size only once the window holds a picture, so the first
    // picture is redrawn when the size changes. This keeps the reported size equal to the
    // buffer's.
    wl_display_roundtrip(c.display);
    if (c.width != firstWidth || c.height != firstHeight) {
        Show(c, 0);
        WaitShown(c, 0);
    }
    std::printf("ready %d %d\n", c.width, c.height);
    std::fflush(stdout);

    char line[128];
    while (!c.closed) {
        wl_display_flush(c.display);
        // Requests are flushed before the wait, and standard input and the display are watched
        // together, so that commands and compositor events are both served.
        pollfd fds[2] = {{0, POLLIN, 0}, {wl_display_get_fd(c.display), POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is simply retried.
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            if (wl_display_dispatch(c.display) < 0) Fail("the compositor went away");
        }
        // A hang-up on standard input also reaches fgets, which then returns null and ends the
        // loop.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            if (!std::fgets(line, sizeof(line), stdin)) break;
            int n = 0;
            if (std::sscanf(line, "show %d", &n) == 1) {
                Show(c, n);
                WaitShown(c, n);
                // The answer is printed only after WaitShown, so a reader sees "shown N" once the
                // picture is on screen.
                std::printf("shown %d\n", n);
                std::fflush(stdout);
            } else if (std::strncmp(line, "quit", 4) == 0) {
                break;
            }
        }
    }
    wl_display_disconnect(c.display);
    return 0;
}
