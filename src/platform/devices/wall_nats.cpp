// The desktop's way to the class wall: libnats, loaded only when `wand` is set, so that the
// program without it starts and runs as lean as before; a thread of its own that publishes, so
// that painting never waits for the network.
#include <dlfcn.h>
#include <nats/nats.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "platform/core/input_state.h"
#include "platform/core/library_calls.h"
#include "platform/core/settings.h"
#include "platform/devices/wall_feed.h"
#include "platform/devices/wall_stream.h"

namespace kleckso {

namespace {

// The functions of libnats the wall calls, found by name in the library once it is loaded.
#define KLECKSO_NATS_FUNCTIONS(X)                                                                  \
    X(natsOptions_Create)                                                                          \
    X(natsOptions_Destroy)                                                                         \
    X(natsOptions_SetURL)                                                                          \
    X(natsOptions_SetUserInfo)                                                                     \
    X(natsOptions_SetName)                                                                         \
    X(natsOptions_SetTimeout)                                                                      \
    X(natsOptions_SetMaxReconnect)                                                                 \
    X(natsOptions_SetReconnectWait)                                                                \
    X(natsOptions_SetReconnectJitter)                                                              \
    X(natsOptions_SetPingInterval)                                                                 \
    X(natsOptions_SetDisconnectedCB)                                                               \
    X(natsOptions_SetReconnectedCB)                                                                \
    X(natsOptions_SetErrorHandler)                                                                 \
    X(natsOptions_SetSecure)                                                                       \
    X(natsConnection_Connect)                                                                      \
    X(natsConnection_Status)                                                                       \
    X(natsConnection_Subscribe)                                                                    \
    X(natsConnection_PublishMsg)                                                                   \
    X(natsConnection_FlushTimeout)                                                                 \
    X(natsConnection_Close)                                                                        \
    X(natsConnection_Destroy)                                                                      \
    X(natsConnection_GetLastError)                                                                 \
    X(natsSubscription_Destroy)                                                                    \
    X(natsMsg_Create)                                                                              \
    X(natsMsg_Destroy)                                                                             \
    X(natsMsg_GetData)                                                                             \
    X(natsMsg_GetDataLength)                                                                       \
    X(natsMsgHeader_Set)                                                                           \
    X(natsStatus_GetText)                                                                          \
    X(nats_Open)

// One pointer for each name in the list, its type taken by decltype from the function declared in
// nats.h. decltype evaluates nothing, so the program itself needs no link to libnats. The pointers
// are null until LoadNats fills them, and none may be called before that has returned true.
struct Nats {
// A declarator's name takes no parentheses.
#define KLECKSO_NATS_POINTER(name)                                                                 \
    decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    KLECKSO_NATS_FUNCTIONS(KLECKSO_NATS_POINTER)
#undef KLECKSO_NATS_POINTER
};

// Tried in this order; the first that opens is used.
constexpr const char* LibraryNames[] = {"libnats.so.3.4", "libnats.so"};
constexpr int ConnectTimeoutMs = 2000;
// Serves twice: as the pause in Run between attempts at the first connection, and as the wait
// libnats keeps between its own reconnects.
constexpr int RetryMs = 250;
// Bounds only the wait for the queue to empty at the end; the flush that follows has FlushWaitMs
// of its own.
constexpr int FinalWaitMs = 2000;
constexpr int FlushWaitMs = 1000;

// True only when the library opened and every listed function was found. On false, error holds the
// loader's words or the first missing name, and nats may be partly filled. The library is never
// closed, since the pointers lead into it.
bool LoadNats(Nats& nats, std::string& error) {
    void* library = nullptr;
    for (const char* name : LibraryNames) {
        // RTLD_NOW makes a library with unresolved functions fail here, where another name can
        // still be tried, and not at a later call. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded afterwards.
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) break;
    }
    if (library == nullptr) {
        // dlerror speaks of the latest failure, so with neither library present the text is about
        // the last name in the list.
        error = dlerror();
        return false;
    }
    const char* missing = nullptr;
    // After the first miss the remaining lookups are skipped, so missing keeps the first name. It
    // may be kept as a pointer because #name makes a string literal.
    auto find = [&](const char* name, auto& call) {
        if (missing == nullptr && !FindCall(library, name, call)) missing = name;
    };
#define KLECKSO_NATS_LOAD(name) find(#name, nats.name);
    KLECKSO_NATS_FUNCTIONS(KLECKSO_NATS_LOAD)
#undef KLECKSO_NATS_LOAD
    if (missing != nullptr) error = std::string("in libnats fehlt ") + missing;
    return missing == nullptr;
}

// The same steady clock that stamps the looks in WallAtPoll, so a due time set by the painting
// thread can be compared on this one. WaitForWork takes it as a plain function pointer.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Split because nanosleep wants less than a full second in its second field: 250 gives 0 s and
// 250,000,000 ns, 2000 gives 2 s and 0 ns. A signal can end the sleep early; the callers loop and
// test again.
void SleepMs(int ms) {
    const timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&t, nullptr);
}

// A new session at every start, from the system's random source.
uint64_t NewSession() {
    std::random_device random;
    // Each draw gives 32 bits. The first is widened before the shift, as shifting a 32-bit value
    // by 32 is undefined.
    return (uint64_t{random()} << 32) ^ random();
}

// Shared by the painting thread, Run's thread and the callbacks of libnats. The strings are set
// before Run starts and only read afterwards, the flags are atomic, and the feed locks itself.
// connection and asks have no lock: they belong to Run's thread until FinishWall has joined it.
struct Wall {
    Nats nats;
    WallFeed feed{NewSession()};
    std::string url, user, password;
    std::string frameSubject, hereSubject, bucketSubject, askSubject;
    natsConnection* connection = nullptr;
    natsSubscription* asks = nullptr;
    std::thread thread;
    // refused is never cleared: once set, Run neither connects nor publishes. sending covers the
    // message already taken from the queue but not yet published, which QueuedBytes no longer
    // counts.
    std::atomic<bool> stop{false}, connected{false}, refused{false}, sending{false};
    // Each told once until the server is reached again.
    std::atomic<bool> toldUnreached{false}, toldRefused{false}, toldForbidden{false};
};

// An atexit function gets no argument, so FinishWall finds the wall here. Null until StartWall has
// succeeded.
Wall* TheWall = nullptr;

void Tell(const std::string& line) {
    std::fprintf(stderr, "kleckso: %s\n", line.c_str());
    std::fflush(stderr);
}

void TellUnreached(Wall& wall) {
    // exchange tests and sets in one step: Run's thread and a libnats callback can both come here,
    // and just one of them prints.
    if (wall.toldUnreached.exchange(true)) return;
    Tell("Die Klassenwand ist nicht erreichbar (" + wall.url +
         "); es wird weiter gemalt, das Bild geht nach, sobald sie wieder erreichbar ist.");
}

void TellRefused(Wall& wall) {
    if (wall.toldRefused.exchange(true)) return;
    Tell("Die Klassenwand nimmt den Zugang dieses Platzes nicht an (falsch oder abgelaufen: "
         "wandzugang pr\xC3\xBC"
         "fen); es wird ohne die Wand weiter gemalt.");
}

// The server knows the seat again: it hears it is there and gets a whole screen, which the
// painting thread makes at its next poll.
void Reached(Wall& wall) {
    // Set before anything is queued, so that Run, woken by QueueHere, finds the way open. The
    // whole screen is made only at a later poll, so the sign of life queued here goes ahead of it.
    wall.connected = true;
    wall.toldUnreached = false;
    wall.feed.QueueHere();
    wall.feed.WantWhole();
    WakeFromSignal();
}

// Runs on a thread of libnats. FinishWall sets stop before it closes the connection, so an
// ordinary end is not told as an outage.
extern "C" void OnDisconnected(natsConnection*, void* closure) {
    Wall& wall = *static_cast<Wall*>(closure);
    wall.connected = false;
    if (!wall.stop) TellUnreached(wall);
}

extern "C" void OnReconnected(natsConnection*, void* closure) {
    Wall& wall = *static_cast<Wall*>(closure);
    Reached(wall);
    wall.feed.Nudge();
}

// The status alone does not settle the case, so the words of the last error are searched too. text
// starts as null because a std::string must not be built from a null pointer. A refusal noticed
// here is only told; refused is set in Connect alone.
extern "C" void OnError(natsConnection* connection, natsSubscription*, natsStatus status,
                        void* closure) {
    Wall& wall = *static_cast<Wall*>(closure);
    const char* text = nullptr;
    wall.nats.natsConnection_GetLastError(connection, &text);
    const std::string what = text != nullptr ? text : "";
    if (status == NATS_CONNECTION_AUTH_FAILED || what.find("Authorization") != std::string::npos) {
        TellRefused(wall);
    } else if (status == NATS_NOT_PERMITTED || what.find("Permissions") != std::string::npos) {
        if (!wall.toldForbidden.exchange(true)) {
            Tell("Die Klassenwand erlaubt diesem Platz das Senden nicht (klasse, platz und "
                 "wandzugang passen nicht zusammen); es wird weiter gemalt.");
        }
    }
}

extern "C" void OnAsk(natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
    Wall& wall = *static_cast<Wall*>(closure);
    // The length is passed because a payload need not end in a zero byte. The copy is made before
    // the message is destroyed, since the data belongs to it.
    const std::string asked(wall.nats.natsMsg_GetData(message),
                            static_cast<std::size_t>(wall.nats.natsMsg_GetDataLength(message)));
    wall.nats.natsMsg_Destroy(message);
    // A whole screen needs the painting thread, so that thread is woken. A ping is answered from
    // here, with the rows and pointer the feed last recorded. Other words are ignored.
    if (asked == "whole") {
        wall.feed.WantWhole();
        WakeFromSignal();
    } else if (asked == "ping") {
        wall.feed.QueueHere();
    }
}

// Called on Run's thread, which it blocks while the server is tried. It succeeds at most once:
// from then on connection stays set and libnats restores a lost link by itself. On failure
// connection is null, and Run tries again unless the seat was refused.
bool Connect(Wall& wall) {
    Nats& n = wall.nats;
    natsOptions* options = nullptr;
    if (n.natsOptions_Create(&options) != NATS_OK) return false;
    const std::string name = "kleckso " + Config.wallClass + "/" + Config.seat;
    n.natsOptions_SetURL(options, wall.url.c_str());
    if (!wall.user.empty())
        n.natsOptions_SetUserInfo(options, wall.user.c_str(), wall.password.c_str());
    n.natsOptions_SetName(options, name.c_str());
    n.natsOptions_SetTimeout(options, ConnectTimeoutMs);
    // Minus one means without limit: a lesson may outlast any outage.
    n.natsOptions_SetMaxReconnect(options, -1);
    n.natsOptions_SetReconnectWait(options, RetryMs);
    // Up to 100 ms of chance on top of RetryMs, so 250 to 350 ms: seats cut off together do not
    // all return at the same moment.
    n.natsOptions_SetReconnectJitter(options, 100, 100);
    // A link that dies silently is noticed through unanswered pings, even while nothing is
    // painted.
    n.natsOptions_SetPingInterval(options, 5000);
    n.natsOptions_SetDisconnectedCB(options, OnDisconnected, &wall);
    n.natsOptions_SetReconnectedCB(options, OnReconnected, &wall);
    n.natsOptions_SetErrorHandler(options, OnError, &wall);
    if (wall.url.starts_with("tls://")) n.natsOptions_SetSecure(options, true);
    // The search below leaves out the first letter, so that "Authorization" and "authorization"
    // both match.
    natsStatus status = n.natsConnection_Connect(&wall.connection, options);
    // The server tells a refused seat in words, which libnats gives as a plain failure.
    if (status != NATS_OK && std::strstr(n.natsStatus_GetText(status), "uthoriz") != nullptr)
        status = NATS_CONNECTION_AUTH_FAILED;
    // The connection keeps its own copy of the options, so they can go whether it succeeded or
    // not.
    n.natsOptions_Destroy(options);
    if (status != NATS_OK) {
        wall.connection = nullptr;
        if (status == NATS_CONNECTION_AUTH_FAILED) {
            TellRefused(wall);
            wall.refused = true;
            ActiveWallFeed = nullptr; // nothing more is kept for a server that refuses the seat
        } else {
            TellUnreached(wall);
        }
        return false;
    }
    // Needed once only: libnats renews its subscriptions after a reconnect.
    n.natsConnection_Subscribe(&wall.asks, wall.connection, wall.askSubject.c_str(), OnAsk, &wall);
    Reached(wall);
    return true;
}

// Published as the stream keeps it once: the session and sequence are the message's own.
void Publish(Wall& wall, const WallOutgoing& out) {
    Nats& n = wall.nats;
    const uint8_t* b = out.bytes.data();
    uint64_t session = 0;
    // Bytes 4 to 11 hold the session, lowest byte first, so the loop starts at the highest. The
    // sequence follows in bytes 12 to 15 the same way: 2C 01 00 00 is 300. Its top byte is widened
    // to unsigned first, since shifting it as an int could reach the sign bit.
    for (int i = 7; i >= 0; --i) session = (session << 8) | b[4 + i];
    const uint32_t sequence = b[12] | (b[13] << 8) | (b[14] << 16) | (uint32_t{b[15]} << 24);
    // Sixteen hex digits, a dash, at most ten decimal digits and the closing zero make 28
    // characters. Session 0x1f with sequence 300 gives "000000000000001f-300".
    char id[40];
    std::snprintf(id, sizeof id, "%016llx-%u", static_cast<unsigned long long>(session), sequence);
    auto send = [&](const std::string& subject) {
        natsMsg* message = nullptr;
        if (n.natsMsg_Create(&message, subject.c_str(), nullptr, reinterpret_cast<const char*>(b),
                             static_cast<int>(out.bytes.size())) != NATS_OK)
            return;
        n.natsMsgHeader_Set(message, "Nats-Msg-Id", id);
        // Publishing leaves the message with the caller, so it is destroyed here whatever the
        // result.
        n.natsConnection_PublishMsg(wall.connection, message);
        n.natsMsg_Destroy(message);
    };
    const bool signal = out.kind == WallKind::Here || out.kind == WallKind::Gone;
    send(signal ? wall.hereSubject : wall.frameSubject);
    // A whole screen also goes to the key-value bucket under the seat's key, where it can be read
    // without the stream's earlier messages.
    if (out.kind == WallKind::Whole) send(wall.bucketSubject);
}

// Until the first connection stands, each round is an attempt and a pause; afterwards each round
// empties the queue and sleeps. Messages are taken only while connected, so during an outage they
// stay in the feed, within its bound.
void Run(Wall& wall) {
    while (!wall.stop) {
        if (wall.connection == nullptr && !wall.refused) {
            if (!Connect(wall)) {
                // The painting thread still gets its looks while the server is away.
                const int64_t until = NowUs() + int64_t{RetryMs} * 1000;
                while (!wall.stop && NowUs() < until) {
                    if (wall.feed.WaitForWork(until, NowUs)) WakeFromSignal();
                    // With a message waiting, WaitForWork returns at once; without this pause the
                    // loop would spin until the next attempt.
                    if (wall.feed.QueuedBytes() > 0) SleepMs(10);
                }
                continue;
            }
        }
        WallOutgoing out;
        // Raised before the first Take: a message in hand has left the queue, and FinishWall must
        // still count it as unsent.
        wall.sending = true;
        while (wall.connected && !wall.refused && wall.feed.Take(out)) Publish(wall, out);
        wall.sending = false;
        // At most a fifth of a second, after which the flags are read again even if nothing woke
        // the thread.
        const int64_t until = NowUs() + 200'000;
        if (wall.feed.WaitForWork(until, NowUs)) WakeFromSignal();
        if (!wall.connected || wall.refused) SleepMs(10); // what waits, waits for the server
    }
}

// At the program's end: the last screen and gone reach the server, or a bounded wait ends.
extern "C" void FinishWall() {
    Wall* wall = TheWall;
    if (wall == nullptr) return;
    WallAtEnd(wall->feed);
    // From here no poll can queue a picture behind the gone message.
    ActiveWallFeed = nullptr;
    const int64_t until = NowUs() + int64_t{FinalWaitMs} * 1000;
    // Ends early once all is sent or the seat is refused; with the server away it lasts the full
    // two seconds.
    while (NowUs() < until && !wall->refused && (wall->feed.QueuedBytes() > 0 || wall->sending))
        SleepMs(2);
    // Set before the nudge, so that Run, once woken, sees it. After the join no other thread of
    // the wall uses connection, and it can be taken down here.
    wall->stop = true;
    wall->feed.Nudge();
    if (wall->thread.joinable()) wall->thread.join();
    if (wall->connection != nullptr) {
        // Published messages may still lie in the library's buffer; the flush waits for the
        // server's answer and so must come before the close.
        wall->nats.natsConnection_FlushTimeout(wall->connection, FlushWaitMs);
        wall->nats.natsConnection_Close(wall->connection);
        if (wall->asks != nullptr) wall->nats.natsSubscription_Destroy(wall->asks);
        wall->nats.natsConnection_Destroy(wall->connection);
    }
    // The library tears itself down at the exit after this.
}

} // namespace

// To be called once, with Config already read. Every early return leaves ActiveWallFeed null, so
// the polls do no work for the wall.
void StartWall(const std::string& user, const std::string& password) {
    const Settings& s = Config;
    if (s.wall.empty()) return;
    if (!s.wall.starts_with("nats://") && !s.wall.starts_with("tls://")) {
        Tell("wand = " + s.wall +
             ": das Programm auf dem Desktop erreicht die Klassenwand nur \xC3\xBC"
             "ber nats:// oder tls://; es wird ohne die Wand gemalt.");
        return;
    }
    // Held by a unique_ptr so that each early return below frees it.
    auto wall = std::make_unique<Wall>();
    wall->user = user;
    wall->password = password;
    std::string reason;
    if (!LoadNats(wall->nats, reason)) {
        Tell("Die Klassenwand braucht libnats (" + reason + "); es wird ohne die Wand gemalt.");
        return;
    }
    wall->url = s.wall;
    // For class 5a and seat 12 the subjects start with "kleckso.5a.12.", and the bucket subject is
    // "$KV.KLECKSO_5a.12": one bucket for the class, one key for the seat.
    const std::string seat = "kleckso." + s.wallClass + "." + s.seat + ".";
    wall->frameSubject = seat + "frame";
    wall->hereSubject = seat + "here";
    wall->askSubject = seat + "ask";
    wall->bucketSubject = "$KV.KLECKSO_" + s.wallClass + "." + s.seat;
    // The library registers its own end at the exit when it starts: started here, before the
    // wall's end is registered, it is torn down after the wall has used it for the last time.
    if (wall->nats.nats_Open(-1) != NATS_OK) {
        Tell("Die Klassenwand: libnats startet nicht; es wird ohne die Wand gemalt.");
        return;
    }
    std::atexit(FinishWall);
    // Released for good and never deleted, since the callbacks and FinishWall hold on to it until
    // the process ends.
    TheWall = wall.release();
    ActiveWallFeed = &TheWall->feed;
    // Started last, when all that Run reads is in place. std::ref is needed because std::thread
    // copies its arguments, and a Wall, with its mutex and atomics, cannot be copied.
    TheWall->thread = std::thread(Run, std::ref(*TheWall));
}

} // namespace kleckso
