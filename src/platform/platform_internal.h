#pragma once
// Inside the platform: what PlatformStart hands to the services that the program uses later.
#include <csignal>

// Set by the SIGINT handler (async-signal-safe); the next poll turns it into Esc.
extern volatile std::sig_atomic_t InterruptPending;

// The program's parameters, kept for ParamCount and ParamStr.
void SetParameters(int argc, char** argv);
