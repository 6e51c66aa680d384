#pragma once
// Inside the platform: what PlatformStart hands to the services that the program uses later.
#include <csignal>

struct Display;

// Set by the SIGINT handler (async-signal-safe); the next poll turns it into Esc.
extern volatile std::sig_atomic_t InterruptPending;

// The program's parameters, kept for ParamCount and ParamStr.
void SetParameters(int argc, char** argv);

// What the poll needs at hand, kept where a call is not needed to reach it.
extern Display* DisplayInUse; // never null: the headless display until one is set
extern bool ScriptLoaded;     // ScriptActive()
