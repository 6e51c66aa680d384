#pragma once
// Inside the platform: the class wall on the desktop, started when `wand` is set.
#include <string>

namespace kleckso {

// Loads the network library and connects in the background as user (none when empty); the
// screen goes to the feed at every poll from now on. An unreachable server, a refused seat or a
// missing library are told on standard error and the program paints on without the wall.
// Without `wand` nothing happens at all.
void StartWall(const std::string& user, const std::string& password);

} // namespace kleckso
