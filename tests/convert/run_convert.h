#pragma once
// kleckso-convert run in a directory, so that relative names are taken from there, under the
// bounds of a limited run.
#include <string>
#include <vector>

#include "limited_run.h"

inline LimitedResult RunConvert(const std::string& dir, const std::vector<std::string>& arguments) {
    LimitedRun run;
    run.argv = {KLECKSO_CONVERT_BINARY};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    run.cwd = dir;
    return RunLimited(run);
}
