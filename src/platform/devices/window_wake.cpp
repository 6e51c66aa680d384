#include "platform/devices/window_wake.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/core/input_state.h"

namespace kleckso {

namespace {

constexpr char StopByte = 0;

// The pipe lives as long as the process: a handler that runs while a window closes must never
// write to a descriptor that has been closed and perhaps reused.
int ReadFd = -1;

bool MakePipe(std::string& reason) {
    if (ReadFd >= 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        reason = std::string("no pipe for signals: ") + std::strerror(errno);
        return false;
    }
    // A full pipe already holds a wake-up; the handler must never block on it.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    ReadFd = fds[0];
    SignalWakeFd = fds[1];
    return true;
}

void Relay() {
    char byte = 0;
    for (;;) {
        const ssize_t got = read(ReadFd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == StopByte) return;
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    }
}

} // namespace

bool SignalWake::Open(std::string& reason) {
    if (!MakePipe(reason)) return false;
    // Signals stay with the program's own thread, whose sleep they are to end.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread = std::thread(Relay);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void SignalWake::Close() {
    if (!thread.joinable()) return;
    // The relay empties the pipe, so a full one takes the stop byte moments later.
    while (write(SignalWakeFd, &StopByte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {}
    thread.join();
}

} // namespace kleckso
