#pragma once
// Inside the platform: the program's parameters, handed over by PlatformStart and kept for
// ParamCount and ParamStr.

namespace kleckso {

void SetParameters(int argc, char** argv);

} // namespace kleckso
