#pragma once
// Inside the platform: what PlatformStart hands to the services, and how ResetPlatformState
// takes back what they keep.

namespace kleckso {

// The program's parameters, kept for ParamCount and ParamStr.
void SetParameters(int argc, char** argv);

// GraphResult and GraphErrorMsg as before the first InitGraph.
void ResetGraphResult();

} // namespace kleckso
