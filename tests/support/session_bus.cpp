/*
 * Runs a private message bus and answers desktop notifications on it, so a test can see which
 * notices a program sends. SessionBus.Start yields the address that NoticeService.Start connects
 * to. From then on a thread in Serve stores the notices, while the test reads them through Notices
 * or WaitForNotice under the same mutex.
 */
#include "session_bus.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>

#include "virtual_x.h"

// With --nofork the daemon stays the spawned process, so pid is the one the destructor must end.
bool SessionBus::Start() {
    address = StartTellingALine(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, pid);
    return !address.empty();
}

SessionBus::~SessionBus() {
    // A pid of -1 must not reach kill, which would then signal every process it may.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

bool NoticeService::Start(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in this process, so it may be
    // closed here.
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus == nullptr || !dbus_bus_register(bus, &error) ||
        dbus_bus_request_name(bus, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                              &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        if (bus != nullptr) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        return false;
    }
    // Registering on the bus turns this on; left so, losing the bus would end the whole test
    // program.
    dbus_connection_set_exit_on_disconnect(bus, false);
    connection = bus;
    thread = std::thread([this] { Serve(); });
    return true;
}

void NoticeService::Serve() {
    auto* bus = static_cast<DBusConnection*>(connection);
    uint32_t id = 0;
    // Waits at most 20 ms, so ending is noticed soon.
    while (!ending && dbus_connection_read_write(bus, 20)) {
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
                // app_name, replaces_id, app_icon, summary, body: the body is the notice.
                DBusMessageIter args;
                std::string body;
                if (dbus_message_iter_init(message, &args)) {
                    for (int i = 0; i < 4; ++i) dbus_message_iter_next(&args);
                    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
                        const char* text = nullptr;
                        dbus_message_iter_get_basic(&args, &text);
                        body = text;
                    }
                }
                {
                    // Stored before the reply goes out, so a sender that has its answer can rely
                    // on the notice being listed.
                    std::lock_guard<std::mutex> lock(mutex);
                    notices.push_back(body);
                }
                DBusMessage* reply = dbus_message_new_method_return(message);
                ++id;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                dbus_connection_send(bus, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
}

std::vector<std::string> NoticeService::Notices() {
    std::lock_guard<std::mutex> lock(mutex);
    return notices;
}

// With count 2 the search starts at the third notice. The lock is released before the sleep so
// that Serve can add more.
std::string NoticeService::WaitForNotice(std::size_t count, const std::string& start,
                                         std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t i = count; i < notices.size(); ++i)
                if (notices[i].rfind(start, 0) == 0) return notices[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

NoticeService::~NoticeService() {
    // The thread must be joined before the connection it uses is closed.
    ending = true;
    if (thread.joinable()) thread.join();
    if (connection != nullptr) {
        auto* bus = static_cast<DBusConnection*>(connection);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
}
