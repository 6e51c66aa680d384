// The class wall from the page: the screen goes to the feed at every poll, as on the desktop, and
// the page publishes what the feed queued, through the browser's WebSocket, while the class's
// server is reached. Until then what waits stays in the feed's bounded queue; once the server is
// reached (again) a whole screen goes first. Nothing here waits for the network.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "platform/core/settings.h"
#include "platform/devices/wall_feed.h"
#include "platform/devices/wall_page.h"
#include "platform/devices/wall_stream.h"

namespace kleckso {

namespace {

EM_JS(void, JsWallOpen, (const char* server, const char* klasse, const char* seat),
      { Module.kleckso.wallOpen(UTF8ToString(server), UTF8ToString(klasse), UTF8ToString(seat)); });
// The page copies the message and publishes it later; false while the server is not reached.
EM_JS(int, JsWallSend, (const uint8_t* bytes, int size),
      { return Module.kleckso.wallSend(HEAPU8.slice(bytes, bytes + size)) ? 1 : 0; });
EM_JS(void, JsWallWake, (), { Module.kleckso.wake(); });

std::unique_ptr<WallFeed> Feed;
bool Reached = false;

uint64_t NewSession() {
    std::random_device random;
    return uint64_t{random()} << 32 | random();
}

// At the program's end: what changed since the last batch, then gone, while the page still
// holds the connection.
void FinishWall() {
    if (!Feed) return;
    WallAtEnd(*Feed);
    SendWallMessages();
    ActiveWallFeed.store(nullptr);
}

} // namespace

void StartWall(const std::string&, const std::string&) {
    if (Config.wall.empty()) return;
    Feed = std::make_unique<WallFeed>(NewSession());
    ActiveWallFeed.store(Feed.get());
    JsWallOpen(Config.wall.c_str(), Config.wallClass.c_str(), Config.seat.c_str());
    std::atexit(FinishWall);
}

bool WallSending() {
    return Feed && Reached;
}

bool SendWallMessages() {
    if (!Feed || !Reached) return false;
    bool sent = false;
    WallOutgoing out;
    while (Feed->Take(out)) {
        if (JsWallSend(out.bytes.data(), static_cast<int>(out.bytes.size())) == 0) {
            // Lost with the connection: the whole screen sent once it is back says it all.
            Reached = false;
            Feed->WantWhole();
            break;
        }
        sent = true;
    }
    return sent;
}

} // namespace kleckso

using namespace kleckso;

extern "C" {

// The page reached the class's server (1) or lost it (0).
EMSCRIPTEN_KEEPALIVE void kleckso_wall_connected(int reached) {
    Reached = reached != 0;
    if (!Feed || !Reached) return;
    Feed->WantWhole();
    Feed->QueueHere();
    JsWallWake();
}

// The wall asks for a whole screen (1) or whether the seat is there (0).
EMSCRIPTEN_KEEPALIVE void kleckso_wall_ask(int whole) {
    if (!Feed) return;
    if (whole != 0) {
        Feed->WantWhole();
    } else {
        Feed->QueueHere();
    }
    JsWallWake();
}

} // extern "C"
