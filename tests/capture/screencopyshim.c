/* Loaded into xdg-desktop-portal-wlr in the test desktop (LD_PRELOAD).
 *
 * Debian 12's xdg-desktop-portal-wlr (0.7) starts a screen cast only when the compositor's
 * screen copy (zwlr_screencopy_frame_v1, version 3) names a DMA-BUF format beside the
 * shared-memory one. A compositor without a GPU (sway's software renderer on the headless
 * backend, as here) names none, so every request fails with "unable to receive a valid
 * format", although the portal's shared-memory path works: with no GPU to build DMA-BUF
 * modifiers it offers PipeWire shared memory only. The shim wraps the listener of each
 * screen-copy frame and, where the compositor named no DMA-BUF format, names the
 * shared-memory one as that too, just before the frame's buffer list ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

/* zwlr_screencopy_frame_v1's events, in protocol order. */
struct frame_listener {
    void (*buffer)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void *data, struct wl_proxy *frame, uint32_t flags);
    void (*ready)(void *data, struct wl_proxy *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
    void (*failed)(void *data, struct wl_proxy *frame);
    void (*damage)(void *data, struct wl_proxy *frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void (*linux_dmabuf)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void *data, struct wl_proxy *frame);
};

/* The portal gives all its frames one listener; frames are handled one after the other on
 * its one Wayland thread. */
static const struct frame_listener *original;
static uint32_t shm_format, shm_width, shm_height;
static int dmabuf_named;

/* wl_shm's two fixed format codes differ from the DRM fourcc codes that linux_dmabuf uses. */
static uint32_t drm_fourcc(uint32_t shm) {
    if (shm == 0) return 0x34325241; /* ARGB8888 */
    if (shm == 1) return 0x34325258; /* XRGB8888 */
    return shm;
}

static void on_buffer(void *d, struct wl_proxy *f, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    shm_format = format;
    shm_width = w;
    shm_height = h;
    dmabuf_named = 0;
    original->buffer(d, f, format, w, h, stride);
}
static void on_flags(void *d, struct wl_proxy *f, uint32_t flags) { original->flags(d, f, flags); }
static void on_ready(void *d, struct wl_proxy *f, uint32_t a, uint32_t b, uint32_t c) { original->ready(d, f, a, b, c); }
static void on_failed(void *d, struct wl_proxy *f) { original->failed(d, f); }
static void on_damage(void *d, struct wl_proxy *f, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    original->damage(d, f, x, y, w, h);
}
static void on_linux_dmabuf(void *d, struct wl_proxy *f, uint32_t format, uint32_t w, uint32_t h) {
    dmabuf_named = 1;
    original->linux_dmabuf(d, f, format, w, h);
}
static void on_buffer_done(void *d, struct wl_proxy *f) {
    if (!dmabuf_named && shm_width > 0) original->linux_dmabuf(d, f, drm_fourcc(shm_format), shm_width, shm_height);
    original->buffer_done(d, f);
}

static const struct frame_listener shim = {on_buffer, on_flags, on_ready, on_failed,
                                           on_damage, on_linux_dmabuf, on_buffer_done};

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data) {
    static int (*real)(struct wl_proxy *, void (**)(void), void *);
    if (!real) real = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0 && wl_proxy_get_version(proxy) >= 3) {
        original = (const struct frame_listener *)implementation;
        return real(proxy, (void (**)(void))&shim, data);
    }
    return real(proxy, implementation, data);
}
