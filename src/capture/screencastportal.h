#pragma once
// The desktop's screen-cast portal (org.freedesktop.portal.ScreenCast) over the D-Bus
// session bus: asks for a screen-cast session, lets the desktop (or the person, in its
// chooser) pick what is shared, and opens the PipeWire connection the pictures come through.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/result.h"

struct sd_bus;
struct sd_bus_message;

namespace recplay {

class OptionWriter;

// The portal's source types and cursor modes, as its bit masks have them.
namespace portal {
inline constexpr uint32_t kMonitor = 1;
inline constexpr uint32_t kWindow = 2;
inline constexpr uint32_t kCursorHidden = 1;
inline constexpr uint32_t kCursorEmbedded = 2;
inline constexpr uint32_t kCursorMetadata = 4;
}  // namespace portal

// What the desktop's portal offers.
struct ScreenCastOffer {
    uint32_t version = 0;
    uint32_t sourceTypes = 0;  // portal::kMonitor | portal::kWindow
    uint32_t cursorModes = 0;  // portal::kCursor*
};

// What is asked for.
struct ScreenCastRequest {
    uint32_t sourceTypes = portal::kMonitor;
    uint32_t cursorMode = portal::kCursorEmbedded;  // one of the offered modes
    bool persist = true;       // persist mode 2: kept until revoked, a restore token returned
    std::string restoreToken;  // from an earlier session; empty: the desktop asks
};

// One shared stream: a PipeWire node, and where the source lies when the portal says.
struct ScreenCastStream {
    uint32_t nodeId = 0;
    uint32_t sourceType = 0;  // 0 when the portal does not say
    int32_t x = 0, y = 0;     // position in the desktop (monitors), when known
    int32_t width = 0, height = 0;  // 0 when the portal does not say
};

// What the desktop granted.
struct ScreenCastGrant {
    std::vector<ScreenCastStream> streams;
    std::string restoreToken;  // empty when the portal gave none
};

// Why a request failed: the portal is not there, the person (or the desktop) refused, or
// something else went wrong on the way.
enum class PortalFailure { Unavailable, Refused, Failed, Cancelled };

struct PortalError {
    PortalFailure kind = PortalFailure::Failed;
    std::string message;
};

template <class T>
struct PortalResult {
    T value{};
    std::optional<PortalError> error;
    bool ok() const { return !error.has_value(); }
};

// One screen-cast session with the portal. Not thread-safe: one thread uses it.
class ScreenCastPortal {
public:
    ScreenCastPortal();
    ~ScreenCastPortal();
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // Connects to the session bus and reads what the portal offers. Unavailable when there
    // is no session bus, no portal, or a portal without screen casting.
    PortalResult<ScreenCastOffer> Connect();

    // Creates the session, selects the sources, starts it (the desktop's chooser may ask
    // the person) and returns the streams. `stop` is polled while the desktop answers;
    // when it returns true the request is given up (Cancelled).
    PortalResult<ScreenCastGrant> Start(const ScreenCastRequest& request,
                                        const std::function<bool()>& stop = {});

    // A connection to the PipeWire server that serves the session's streams (the caller
    // owns the descriptor), or -1 with the reason in error.
    int OpenPipeWireRemote(std::string& error);

    // Ends the session (the desktop stops sharing). Also done by the destructor.
    void Close();

    // True when the desktop closed the session (polled; never blocks).
    bool SessionClosed();

private:
    struct Response;
    // Appends a method's arguments before its options; a negative errno on failure.
    using Arguments = std::function<int(sd_bus_message*)>;
    // Adds a method's own options (beside the request's handle token).
    using Options = std::function<void(OptionWriter&)>;
    // Calls a portal method that answers through a request object, and waits for the answer.
    PortalResult<std::string> Call(const char* method, const Arguments& leading, const Options& options,
                                   Response& response, const std::function<bool()>& stop);

    sd_bus* bus_ = nullptr;
    std::string sender_;   // the unique name as the portal's request paths spell it
    std::string session_;  // the session's object path, once created
    bool closed_ = false;
    void* closedSlot_ = nullptr;
    uint32_t version_ = 0;
    int tokens_ = 0;
};

}  // namespace recplay
