/*
 * Sends a notice as one Notify call over D-Bus, with the library loaded at run time. ShowNotice
 * first gets the library's calls from LoadBus and the address from SessionBusAddress, and gives up
 * with false if either is lacking. It then opens a private connection, registers on it, lets
 * AppendNotify fill the message and blocks for the reply. The table of calls is shared by all
 * notices; connection, message and error belong to a single one and are released before it
 * returns.
 */
#include <dbus/dbus.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/library_calls.h"
#include "platform/devices/notice.h"

namespace kleckso {

namespace {

constexpr int AnswerWithinMs = 1000;

// The library's calls a notice makes, found when the first notice loads it.
struct BusCalls {
    // decltype takes only the type from the header, so the program needs no link to the library
    // and each pointer still has the exact signature.
    decltype(&dbus_error_init) errorInit;
    decltype(&dbus_error_free) errorFree;
    decltype(&dbus_connection_open_private) connect;
    decltype(&dbus_bus_register) greetBus;
    decltype(&dbus_connection_set_exit_on_disconnect) setExitOnDisconnect;
    decltype(&dbus_connection_close) close;
    decltype(&dbus_connection_unref) unrefConnection;
    decltype(&dbus_message_new_method_call) newCall;
    decltype(&dbus_message_unref) unrefMessage;
    decltype(&dbus_message_iter_init_append) appendTo;
    decltype(&dbus_message_iter_append_basic) appendBasic;
    decltype(&dbus_message_iter_open_container) openContainer;
    decltype(&dbus_message_iter_close_container) closeContainer;
    decltype(&dbus_connection_send_with_reply_and_block) call;
};

const BusCalls* LoadBus() {
    // Threads that arrive together wait here until the first has finished loading. A failed load
    // is final: later notices return at once without another try.
    static std::once_flag once;
    static BusCalls calls;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        BusCalls& c = calls;
        // The chain stops at the first call not found, and loaded stays false, so a half-filled
        // table is never handed out. The library stays open because the pointers lead into it.
        loaded =
            FindCall(library, "dbus_error_init", c.errorInit) &&
            FindCall(library, "dbus_error_free", c.errorFree) &&
            FindCall(library, "dbus_connection_open_private", c.connect) &&
            FindCall(library, "dbus_bus_register", c.greetBus) &&
            FindCall(library, "dbus_connection_set_exit_on_disconnect", c.setExitOnDisconnect) &&
            FindCall(library, "dbus_connection_close", c.close) &&
            FindCall(library, "dbus_connection_unref", c.unrefConnection) &&
            FindCall(library, "dbus_message_new_method_call", c.newCall) &&
            FindCall(library, "dbus_message_unref", c.unrefMessage) &&
            FindCall(library, "dbus_message_iter_init_append", c.appendTo) &&
            FindCall(library, "dbus_message_iter_append_basic", c.appendBasic) &&
            FindCall(library, "dbus_message_iter_open_container", c.openContainer) &&
            FindCall(library, "dbus_message_iter_close_container", c.closeContainer) &&
            FindCall(library, "dbus_connection_send_with_reply_and_block", c.call);
    });
    return loaded ? &calls : nullptr;
}

// The arguments of the notification service's Notify: the program's name, no notice to
// replace, its icon, a summary and the text, no actions, no hints, the service's own time.
bool AppendNotify(const BusCalls& bus, DBusMessage* message, const std::string& text) {
    const char* app = "KLECKSO";
    const char* icon = "kleckso";
    const char* body = text.c_str();
    // Notify's argument types are fixed, hence the exact 32-bit widths: unsigned here, signed for
    // expires.
    const uint32_t replaces = 0;
    const int32_t expires = -1;
    DBusMessageIter args, actions, hints;
    bus.appendTo(message, &args);
    // The order of the appends is the order of Notify's parameters. The library wants the address
    // of each value, so a string goes in as the address of its pointer. The name goes in twice, as
    // program name and as summary. An append that fails for want of memory ends the chain with
    // false.
    return bus.appendBasic(&args, DBUS_TYPE_STRING, &app) &&
           bus.appendBasic(&args, DBUS_TYPE_UINT32, &replaces) &&
           bus.appendBasic(&args, DBUS_TYPE_STRING, &icon) &&
           bus.appendBasic(&args, DBUS_TYPE_STRING, &app) &&
           bus.appendBasic(&args, DBUS_TYPE_STRING, &body) &&
           bus.openContainer(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
           bus.closeContainer(&args, &actions) &&
           bus.openContainer(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
           bus.closeContainer(&args, &hints) && bus.appendBasic(&args, DBUS_TYPE_INT32, &expires);
}

// The session's bus as the desktop announces it, or else at its usual place in the session's
// runtime folder; empty without either. No bus is ever started for a notice.
std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as missing.
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return "";
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // Only an existing socket will do; a plain file or folder of that name gives no address.
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
    // With a runtime folder of /run/user/1000 this gives unix:path=/run/user/1000/bus.
    return "unix:path=" + socket;
}

} // namespace

bool ShowNotice(std::string_view text) {
    const BusCalls* loaded = LoadBus();
    if (loaded == nullptr) return false;
    const BusCalls& bus = *loaded;
    const std::string address = SessionBusAddress();
    if (address.empty()) return false;
    DBusError error;
    // The library requires an initialised error before it is passed to any call.
    bus.errorInit(&error);
    // A connection of the notice's own: the window's library may hold the shared one.
    DBusConnection* connection = bus.connect(address.c_str(), &error);
    if (connection == nullptr) {
        bus.errorFree(&error);
        return false;
    }
    // A bus that goes away must not end the program.
    bus.setExitOnDisconnect(connection, false);
    // Registering must come before any other message, as the bus gives the connection its name
    // here.
    if (!bus.greetBus(connection, &error)) {
        bus.errorFree(&error);
        // A private connection must be closed before its last reference is dropped; the same order
        // holds at the end.
        bus.close(connection);
        bus.unrefConnection(connection);
        return false;
    }
    DBusMessage* message =
        bus.newCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                    "org.freedesktop.Notifications", "Notify");
    bool shown = false;
    if (message != nullptr && AppendNotify(bus, message, std::string(text))) {
        // An error answer or a timeout gives no reply but fills error, so shown stays false.
        DBusMessage* reply = bus.call(connection, message, AnswerWithinMs, &error);
        shown = reply != nullptr;
        if (reply != nullptr) bus.unrefMessage(reply);
    }
    // Sending leaves the caller's reference in place, so the message is released here whether or
    // not it was sent.
    if (message != nullptr) bus.unrefMessage(message);
    // This also holds for an error that was never set: freeing it then does nothing.
    bus.errorFree(&error);
    bus.close(connection);
    bus.unrefConnection(connection);
    return shown;
}

} // namespace kleckso
