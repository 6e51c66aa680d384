#pragma once
// Inside the platform: the class wall, started when `wand` is set; on the desktop through
// libnats (wall_nats.cpp), on the page through the page's WebSocket client (wall_page.cpp).
#include <string>

namespace kleckso {

// Loads the network library and connects in the background as user (none when empty); the
// screen goes to the feed at every poll from now on. An unreachable server, a refused seat or a
// missing library are told on standard error and the program paints on without the wall.
// Without `wand` nothing happens at all. On the page the credentials come from the page's link
// instead, and the page's status line says what the desktop tells on standard error.
void StartWall(const std::string& user, const std::string& password);

} // namespace kleckso
