#pragma once
// Inside the platform: the signals the program answers, and the one way an answer is set.
#include <array>
#include <csignal>

namespace kleckso {

// The signals that ask the program to end: the person's Ctrl+C and the system's end.
constexpr std::array<int, 3> EndingSignals = {SIGINT, SIGTERM, SIGHUP};
// Of them, the system's, which end the program at once: Ctrl+C asks it first where it can ask.
constexpr std::array<int, 2> SystemEndingSignals = {SIGTERM, SIGHUP};
// The faults after which the program cannot go on.
constexpr std::array<int, 5> CrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What becomes of a system call that the handler interrupted: it starts again (as a read of the
// keyboard should), or it fails with EINTR.
enum class InterruptedCalls { Restart, Fail };

// The handler (or SIG_DFL) for a signal, no other signal held while it runs. Safe in a handler.
void AnswerSignal(int signal, void (*handler)(int),
                  InterruptedCalls calls = InterruptedCalls::Restart);
// A handler that is told how the fault came; the answer it replaces is kept in before, for
// AnswerAsBefore (which is safe in a handler).
void AnswerFault(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction& before);
void AnswerAsBefore(int signal, const struct sigaction& before);

} // namespace kleckso
