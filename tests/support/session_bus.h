#pragma once
// A D-Bus session bus of the test's own (dbus-daemon, which prints its address when it listens)
// and, on it, a desktop's notification service that keeps the notices it is given.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SessionBus {
    pid_t pid = -1;
    std::string address; // for DBUS_SESSION_BUS_ADDRESS
    bool Start();
    ~SessionBus();
};

// The freedesktop notification service: answers Notify as a desktop does, keeping each notice's
// text, until it ends.
class NoticeService {
  public:
    NoticeService() = default;
    NoticeService(const NoticeService&) = delete;
    NoticeService& operator=(const NoticeService&) = delete;
    ~NoticeService();
    // False when it could not take the service's name on the bus.
    bool Start(const std::string& address);
    std::vector<std::string> Notices();
    // Waits, a bounded while, for a notice beyond the first count that begins with start; that
    // notice, or empty.
    std::string WaitForNotice(std::size_t count, const std::string& start,
                              std::chrono::seconds bound = std::chrono::seconds(30));

  private:
    void Serve();
    void* connection = nullptr;
    std::thread thread;
    std::atomic<bool> ending{false};
    std::mutex mutex;
    std::vector<std::string> notices;
};
