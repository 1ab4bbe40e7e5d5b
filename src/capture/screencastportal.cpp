/*
 * Asks the desktop, through the freedesktop screen-cast portal on the user's D-Bus session bus,
 * for a screen to record, using sd-bus. Connect opens the bus and reads the portal's version and
 * offers. Start then makes three requests in order (CreateSession, SelectSources, Start), each
 * through Call, which sends the method and waits for that request's Response signal. The session
 * path found by CreateSession is kept in session_ and used by the later requests, by
 * OpenPipeWireRemote, which hands back the PipeWire descriptor for the granted streams, and by
 * Close. SessionClosed and the destructor look after the session's Closed signal and the bus.
 */
#include "capture/screencastportal.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

namespace recplay {

// The "a{sv}" entries of options: opens the array; Add*() append one entry each.
class OptionWriter {
public:
    // The constructor opens the array, so entries go straight in, and Close must come before
    // anything else is appended to the message.
    explicit OptionWriter(sd_bus_message* m) : m_(m) { Check(sd_bus_message_open_container(m_, 'a', "{sv}")); }
    void AddString(const char* key, const std::string& value) { Add(key, "s", value.c_str()); }
    void AddUint(const char* key, uint32_t value) { Add(key, "u", value); }
    // sd-bus takes a 'b' value as an int, so the bool is widened.
    void AddBool(const char* key, bool value) { Add(key, "b", static_cast<int>(value)); }
    // Returns the first failure of any step, the close included, or 0; steps after a failure still
    // run, but only the first failure is kept.
    int Close() {
        Check(sd_bus_message_close_container(m_));
        return r_;
    }

private:
    template <class V>
    void Add(const char* key, const char* type, V value) {
        Check(sd_bus_message_open_container(m_, 'e', "sv"));
        Check(sd_bus_message_append_basic(m_, 's', key));
        Check(sd_bus_message_open_container(m_, 'v', type));
        // Strings are passed as the pointer itself; other basic types are passed as the address of
        // a local copy, as sd_bus_message_append_basic takes them.
        if constexpr (std::is_pointer_v<V>) {
            Check(sd_bus_message_append_basic(m_, type[0], value));
        } else {
            Check(sd_bus_message_append_basic(m_, type[0], &value));
        }
        Check(sd_bus_message_close_container(m_));
        Check(sd_bus_message_close_container(m_));
    }
    void Check(int r) {
        if (r < 0 && r_ >= 0) r_ = r;
    }
    sd_bus_message* m_;
    int r_ = 0;
};

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// Frees an sd-bus error when it goes out of scope.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&e); }
    // Prefers the error's message, then its name, then the text for the errno in the failing
    // call's result r.
    std::string Text(int r) const {
        if (e.message) return e.message;
        if (e.name) return e.name;
        return std::strerror(-r);
    }
};

// Unreferences an sd-bus message when it goes out of scope.
struct MessageRef {
    sd_bus_message* m = nullptr;
    ~MessageRef() { sd_bus_message_unref(m); }
};

// Reads an "a{sv}" at the message's position: calls take(key) for each entry with the
// message at the entry's variant; take reads the variant and returns 1, returns 0 to have it
// skipped, or a negative errno. Returns a negative errno on a malformed dictionary.
int ReadDictionary(sd_bus_message* m, const std::function<int(const char* key)>& take) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // Entering an entry returns 0 at the array's end, which ends the loop; a negative result falls
    // to the check below.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &key)) < 0) return r;
        r = take(key);
        if (r < 0) return r;
        // An entry the callback left unread has its variant skipped, so the message stands at the
        // entry's end for the exit.
        if (r == 0 && (r = sd_bus_message_skip(m, "v")) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads a variant holding one basic value of type `type`; 0 (skipped by the caller) when
// the variant holds another type.
template <class V>
int ReadVariant(sd_bus_message* m, char type, V* value) {
    const char contents[2] = {type, 0};
    int r = sd_bus_message_enter_container(m, 'v', contents);
    // The code takes -ENXIO as a variant of another type and returns 0, so the caller can try
    // another type or have the entry skipped.
    if (r <= 0) return r == -ENXIO ? 0 : r;
    if ((r = sd_bus_message_read_basic(m, type, value)) < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// Reads a variant holding "(ii)".
int ReadPair(sd_bus_message* m, int32_t& a, int32_t& b) {
    int r = sd_bus_message_enter_container(m, 'v', "(ii)");
    // As in ReadVariant, a variant of another shape gives 0 and is skipped.
    if (r <= 0) return r == -ENXIO ? 0 : r;
    if ((r = sd_bus_message_read(m, "(ii)", &a, &b)) < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

PortalError Failed(PortalFailure kind, std::string message) { return {kind, std::move(message)}; }

}  // namespace

// The answer of one request: its code (0 granted, 1 refused by the person, 2 ended
// otherwise) and the message holding its results.
struct ScreenCastPortal::Response {
    // Call's loop waits for arrived; code starts at 2, so an answer whose code cannot be read
    // counts as ended otherwise.
    bool arrived = false;
    uint32_t code = 2;
    sd_bus_message* results = nullptr;
    ~Response() { sd_bus_message_unref(results); }

    static int OnSignal(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Response*>(data);
        // Only the first Response signal counts.
        if (self->arrived) return 0;
        if (sd_bus_message_read_basic(m, 'u', &self->code) < 0) self->code = 2;
        // The message is referenced so its results outlive the callback; having read the code, its
        // position is already at the results dictionary, where Start's ReadDictionary begins.
        self->results = sd_bus_message_ref(m);
        self->arrived = true;
        return 0;
    }
};

ScreenCastPortal::ScreenCastPortal() = default;

// The session is closed while the bus is still open; only then is the Closed signal's match
// released and the bus flushed and freed.
ScreenCastPortal::~ScreenCastPortal() {
    Close();
    sd_bus_slot_unref(static_cast<sd_bus_slot*>(closedSlot_));
    sd_bus_flush_close_unref(bus_);
}

PortalResult<ScreenCastOffer> ScreenCastPortal::Connect() {
    PortalResult<ScreenCastOffer> result;
    // On failure bus_ is set back to null, which Start and OpenPipeWireRemote check.
    int r = sd_bus_open_user(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        result.error = Failed(PortalFailure::Unavailable,
                              std::string("no D-Bus session bus: ") + std::strerror(-r));
        return result;
    }
    const char* unique = nullptr;
    if ((r = sd_bus_get_unique_name(bus_, &unique)) < 0) {
        result.error = Failed(PortalFailure::Unavailable,
                              std::string("the D-Bus session bus does not answer: ") + std::strerror(-r));
        return result;
    }
    // ":1.42" becomes "1_42" in the portal's request and session paths.
    sender_ = unique + 1;
    for (char& c : sender_) {
        if (c == '.') c = '_';
    }

    // Reads one uint32 property of the ScreenCast interface; only the first failure becomes the
    // result's error, and the later properties are still read.
    auto property = [&](const char* name, uint32_t& value) {
        BusError error;
        const int got = sd_bus_get_property_trivial(bus_, kPortalName, kPortalPath, kScreenCast, name,
                                                    &error.e, 'u', &value);
        if (got < 0 && !result.error) {
            result.error = Failed(PortalFailure::Unavailable,
                                  "the desktop offers no screen-cast portal (" + error.Text(got) + ")");
        }
    };
    property("version", result.value.version);
    property("AvailableSourceTypes", result.value.sourceTypes);
    property("AvailableCursorModes", result.value.cursorModes);
    // Portals before version 2 have no cursor modes: the cursor is in the picture.
    if (result.ok() && result.value.version < 2) result.value.cursorModes = portal::kCursorEmbedded;
    // version_ decides which options SelectSources sends.
    version_ = result.value.version;
    return result;
}

PortalResult<std::string> ScreenCastPortal::Call(const char* method, const Arguments& leading,
                                                 const Options& options, Response& response,
                                                 const std::function<bool()>& stop) {
    PortalResult<std::string> result;
    // The process id and a counter make each request's token differ between calls and between
    // processes, so each Call listens on its own request path.
    const std::string token = "recpack" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
    // The path the portal is expected to use: request, the sender's name as changed in Connect,
    // then the token.
    std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;

    // Listen before asking: the answer may come before the call returns.
    sd_bus_slot* slot = nullptr;
    // If the match fails, r stays negative and every step below is passed over to the error
    // return.
    int r = sd_bus_match_signal(bus_, &slot, kPortalName, path.c_str(), kRequest, "Response",
                                &Response::OnSignal, &response);
    MessageRef call, reply;
    BusError error;
    if (r >= 0) r = sd_bus_message_new_method_call(bus_, &call.m, kPortalName, kPortalPath, kScreenCast, method);
    // leading appends the method's own arguments before the options array, which the portal
    // methods take last.
    if (r >= 0 && leading) r = leading(call.m);
    if (r >= 0) {
        OptionWriter writer(call.m);
        writer.AddString("handle_token", token);
        if (options) options(writer);
        r = writer.Close();
    }
    // A timeout of 0 takes sd-bus's default; the reply carries only the request's handle, and the
    // answer comes later as the signal.
    if (r >= 0) r = sd_bus_call(bus_, call.m, 0, &error.e, &reply.m);
    if (r < 0) {
        sd_bus_slot_unref(slot);
        result.error = Failed(PortalFailure::Failed,
                              std::string("the portal refused ") + method + ": " + error.Text(r));
        return result;
    }
    const char* handle = nullptr;
    // When the returned handle equals the expected path, the match set before the call stays.
    if (sd_bus_message_read_basic(reply.m, 'o', &handle) >= 0 && handle && path != handle) {
        // Portals older than the handle_token convention pick the path themselves.
        sd_bus_slot_unref(slot);
        slot = nullptr;
        path = handle;
        sd_bus_match_signal(bus_, &slot, kPortalName, path.c_str(), kRequest, "Response",
                            &Response::OnSignal, &response);
    }
    while (!response.arrived) {
        // A positive result means a message was dispatched and more may wait, so processing is
        // repeated before the stop check or a wait.
        r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            sd_bus_slot_unref(slot);
            result.error = Failed(PortalFailure::Failed,
                                  std::string("the D-Bus connection broke: ") + std::strerror(-r));
            return result;
        }
        if (r > 0) continue;
        // stop is asked only when the bus is idle; since the wait below ends after at most 200 ms,
        // it is asked at least that often while no answer comes.
        if (stop && stop()) {
            // Withdraw the request, so that the desktop's dialog goes away.
            sd_bus_call_method(bus_, kPortalName, path.c_str(), kRequest, "Close", nullptr, nullptr, "");
            sd_bus_slot_unref(slot);
            result.error = Failed(PortalFailure::Cancelled, "stopped while the desktop was asking");
            return result;
        }
        sd_bus_wait(bus_, 200'000);
    }
    sd_bus_slot_unref(slot);
    // Code 1 is the person's refusal; any other nonzero code, including the 2 left when the code
    // could not be read, ends the request otherwise; both give Refused.
    if (response.code == 1) {
        result.error = Failed(PortalFailure::Refused, "screen sharing was refused");
    } else if (response.code != 0) {
        result.error = Failed(PortalFailure::Refused,
                              std::string("the desktop ended the request (") + method + ")");
    }
    return result;
}

PortalResult<ScreenCastGrant> ScreenCastPortal::Start(const ScreenCastRequest& request,
                                                      const std::function<bool()>& stop) {
    PortalResult<ScreenCastGrant> result;
    if (!bus_) {
        result.error = Failed(PortalFailure::Unavailable, "not connected to the portal");
        return result;
    }
    auto malformed = [&](const char* what) {
        result.error = Failed(PortalFailure::Failed, std::string("the portal's answer to ") + what +
                                                         " could not be read");
    };
    // Appends the session handle as an object path, the first argument of SelectSources and Start.
    auto withSession = [&](sd_bus_message* m) { return sd_bus_message_append_basic(m, 'o', session_.c_str()); };

    // CreateSession.
    {
        Response response;
        auto called = Call(
            "CreateSession", {},
            [&](OptionWriter& o) { o.AddString("session_handle_token", "recpack" + std::to_string(getpid())); },
            response, stop);
        if (!called.ok()) {
            result.error = called.error;
            return result;
        }
        // Call has left the message positioned at the results dictionary.
        sd_bus_message* m = response.results;
        std::string session;
        const int r = ReadDictionary(m, [&](const char* key) {
            if (std::strcmp(key, "session_handle") != 0) return 0;
            const char* value = nullptr;
            // The portal's interface names a string here; some portals send an object path.
            int got = ReadVariant(m, 's', &value);
            // ReadVariant gives 0 for a variant of another type, so the object path reading runs
            // only when the string one did not match.
            if (got == 0) got = ReadVariant(m, 'o', &value);
            if (got > 0 && value) session = value;
            return got;
        });
        // An answer without session_handle counts as malformed as well.
        if (r < 0 || session.empty()) {
            malformed("CreateSession");
            return result;
        }
        session_ = session;
        // The desktop may end the session at any time (the person stops sharing).
        sd_bus_slot* slot = nullptr;
        // The handler sets closed_; it runs whenever sd_bus_process dispatches, in Call's loop or
        // in SessionClosed.
        sd_bus_match_signal(
            bus_, &slot, kPortalName, session_.c_str(), kSession, "Closed",
            [](sd_bus_message*, void* data, sd_bus_error*) {
                *static_cast<bool*>(data) = true;
                return 0;
            },
            &closed_);
        // The slot is kept so the destructor can release it.
        closedSlot_ = slot;
    }

    // SelectSources: what may be chosen, the cursor mode and the permission to keep.
    {
        Response response;
        auto called = Call(
            "SelectSources", withSession,
            [&](OptionWriter& o) {
                o.AddUint("types", request.sourceTypes);
                o.AddBool("multiple", false);
                // cursor_mode is sent from portal version 2 on, and persist_mode and restore_token
                // from version 4 on; persist_mode 2 asks to keep the permission until it is
                // revoked, 0 not to keep it.
                if (version_ >= 2) o.AddUint("cursor_mode", request.cursorMode);
                if (version_ >= 4) {
                    o.AddUint("persist_mode", request.persist ? 2 : 0);
                    if (!request.restoreToken.empty()) o.AddString("restore_token", request.restoreToken);
                }
            },
            response, stop);
        if (!called.ok()) {
            result.error = called.error;
            return result;
        }
    }

    // Start: the desktop shows its chooser here, unless the restore token settles it.
    Response response;
    auto called = Call(
        "Start", [&](sd_bus_message* m) {
            int r = withSession(m);
            return r < 0 ? r : sd_bus_message_append_basic(m, 's', "");
        },
        {}, response, stop);
    if (!called.ok()) {
        result.error = called.error;
        return result;
    }
    sd_bus_message* m = response.results;
    const int r = ReadDictionary(m, [&](const char* key) -> int {
        if (std::strcmp(key, "restore_token") == 0) {
            const char* token = nullptr;
            const int got = ReadVariant(m, 's', &token);
            if (got > 0 && token) result.value.restoreToken = token;
            return got;
        }
        if (std::strcmp(key, "streams") != 0) return 0;
        // streams is a variant holding an array of (node id, properties) structures; the code
        // enters the variant, then the array, then each structure.
        int e = sd_bus_message_enter_container(m, 'v', "a(ua{sv})");
        if (e <= 0) return e == -ENXIO ? 0 : e;
        if ((e = sd_bus_message_enter_container(m, 'a', "(ua{sv})")) < 0) return e;
        while ((e = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
            ScreenCastStream stream;
            if ((e = sd_bus_message_read_basic(m, 'u', &stream.nodeId)) < 0) return e;
            e = ReadDictionary(m, [&](const char* name) -> int {
                if (std::strcmp(name, "position") == 0) return ReadPair(m, stream.x, stream.y);
                if (std::strcmp(name, "size") == 0) return ReadPair(m, stream.width, stream.height);
                if (std::strcmp(name, "source_type") == 0) return ReadVariant(m, 'u', &stream.sourceType);
                return 0;
            });
            if (e < 0) return e;
            if ((e = sd_bus_message_exit_container(m)) < 0) return e;
            // Each stream is kept with whatever position, size and source type were given; any
            // that are missing keep ScreenCastStream's defaults.
            result.value.streams.push_back(stream);
        }
        if (e < 0) return e;
        // Leaves the array, then the variant; returning 1 tells ReadDictionary the variant was
        // read.
        if ((e = sd_bus_message_exit_container(m)) < 0) return e;
        e = sd_bus_message_exit_container(m);
        return e < 0 ? e : 1;
    });
    if (r < 0) {
        malformed("Start");
        return result;
    }
    // A grant without a stream still fills restoreToken but is reported as a failure.
    if (result.value.streams.empty()) {
        result.error = Failed(PortalFailure::Failed, "the desktop started the screen cast without a stream");
    }
    return result;
}

int ScreenCastPortal::OpenPipeWireRemote(std::string& error) {
    if (!bus_ || session_.empty()) {
        error = "no screen-cast session";
        return -1;
    }
    BusError busError;
    MessageRef reply;
    int r = sd_bus_call_method(bus_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
                               &busError.e, &reply.m, "oa{sv}", session_.c_str(), 0);
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read_basic(reply.m, 'h', &fd);
    if (r < 0 || fd < 0) {
        error = "the portal gave no PipeWire connection: " + busError.Text(r < 0 ? r : -EBADF);
        return -1;
    }
    // The descriptor belongs to the message: keep a copy of our own.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // On failure the -1 from fcntl is returned together with the error text.
    if (own < 0) error = std::string("the PipeWire connection could not be kept: ") + std::strerror(errno);
    return own;
}

bool ScreenCastPortal::SessionClosed() {
    if (bus_ && !closed_) {
        // Dispatches every message already waiting, without blocking, so a Closed signal already
        // received has set closed_ before it is returned.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
    }
    return closed_;
}

void ScreenCastPortal::Close() {
    // Nothing is sent when the desktop has already closed the session.
    if (bus_ && !session_.empty() && !closed_) {
        // Sent without waiting for the answer: a desktop whose screen-cast service has gone
        // away would keep us for the bus's whole timeout.
        MessageRef call;
        if (sd_bus_message_new_method_call(bus_, &call.m, kPortalName, session_.c_str(), kSession, "Close") >= 0 &&
            sd_bus_message_set_expect_reply(call.m, 0) >= 0) {
            sd_bus_send(bus_, call.m, nullptr);
            // The flush writes the queued call out before returning, so it leaves even if the bus
            // is not processed again.
            sd_bus_flush(bus_);
        }
    }
    // Clearing session_ makes a second Close, such as the destructor's, send nothing, and makes
    // OpenPipeWireRemote refuse.
    session_.clear();
}

}  // namespace recplay
