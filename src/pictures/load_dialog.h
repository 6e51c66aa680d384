#pragma once
// The load command: a browser that shows one entry of the current directory at a time.
#include "shared_state.h"

namespace kleckso {

void BuildFileList();
void LoadDialog();

} // namespace kleckso
