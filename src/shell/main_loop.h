#pragma once

namespace kleckso {

// Polls, draws and dispatches until the quit question is answered J.
void MainLoop();

} // namespace kleckso
