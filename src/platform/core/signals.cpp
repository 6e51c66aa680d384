/*
 * Installs signal handlers through sigaction; AnswerFault saves the answer it replaces, which
 * AnswerAsBefore can later put back unchanged.
 */
#include "platform/core/signals.h"

namespace kleckso {

void AnswerSignal(int signal, void (*handler)(int), InterruptedCalls calls) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = calls == InterruptedCalls::Restart ? SA_RESTART : 0;
    sigaction(signal, &action, nullptr);
}

void AnswerFault(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction& before) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    // With SA_SIGINFO the system calls the three-argument handler, so sa_sigaction is the member
    // set here.
    action.sa_flags = SA_SIGINFO;
    sigaction(signal, &action, &before);
}

void AnswerAsBefore(int signal, const struct sigaction& before) {
    sigaction(signal, &before, nullptr);
}

} // namespace kleckso
