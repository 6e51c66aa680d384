/*
 * Starts a class through scripts/serve-class.sh and plays the teacher who watches it.
 * ClassServer::Start picks free ports, spawns the script and reads the addresses and credentials
 * out of its printed lines; a Teacher built afterwards logs in with them. From then on screens
 * arrive in two ways: OnMessage feeds live messages into one tile per seat, under a mutex because
 * the NATS library calls it from its own thread, while ReadLate rebuilds a tile from the bucket's
 * entry and the stream, as a wall opened late would. Both put the bytes through WallTile::Take,
 * and TileIsShot compares the outcome with a pupil's shot.
 */
#include "wall_class.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

// Handed to posix_spawn, so that the script runs with the test's own environment.
extern char** environ;

namespace {

// Three nodes with four ports each and one port for the page: 3 * 4 + 1 = 13. KillNode,
// WaitForNode and Teacher count on the same step of 4 from node to node.
constexpr int PortsUsed = 13; // the nodes' client, WebSocket, route and monitor ports, the page
// The waits that use this end as soon as their condition holds, so the length costs time only when
// something fails.
constexpr auto Generous = std::chrono::seconds(60);
// The stream and the bucket store a whole screen apart, each at its own time: the stream is read
// from a little before the bucket's entry, and what the whole screen already holds is ignored.
constexpr int64_t WallLateMarginNs = int64_t{10} * 1'000'000'000;

// Binds the port on every address (free: true), or connects to it on loopback (listened: true).
bool TryPort(int port, bool bindIt) {
    // Close-on-exec matters because other threads spawn programs meanwhile: an inherited
    // descriptor would keep the port bound after the close below.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(bindIt ? INADDR_ANY : INADDR_LOOPBACK);
    const auto* a = reinterpret_cast<sockaddr*>(&address);
    const bool done = (bindIt ? bind(fd, a, sizeof address) : connect(fd, a, sizeof address)) == 0;
    close(fd);
    return done;
}

bool PortFree(int port) {
    return TryPort(port, true);
}

bool Listens(int port) {
    return TryPort(port, false);
}

// Tries random bases from 20000 to 59999 until PortsUsed ports in a row can be bound; the highest
// port tried is 59999 + 12 = 60011, within the 16-bit range. After 200 failed bases the test is
// marked failed and 0 comes back.
int FreePorts() {
    std::random_device random;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + static_cast<int>(random() % 40000);
        bool free = true;
        for (int p = base; free && p < base + PortsUsed; ++p) free = PortFree(p);
        if (free) return base;
    }
    ADD_FAILURE() << "no free ports";
    return 0;
}

// Undoes percent encoding: "a%3Ab" becomes "a:b". A % with fewer than two characters after it
// stays as it is, and a + is not turned into a space. The two characters must start with a hex
// digit, or std::stoi throws.
std::string Decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Parameter(const std::string& url, const std::string& name) {
    const std::size_t at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 1;
    // Without a following & the count is npos - start, which substr cuts to the end of the string.
    return Decoded(url.substr(start, url.find('&', start) - start));
}

std::string SeatOf(const std::string& subject) {
    // kleckso.K.P.frame
    const std::size_t a = subject.find('.', std::string("kleckso.").size());
    // For "kleckso.7d.02.frame" the search from position 8 finds the dot at 10 and the last dot is
    // at 13, so the seat is the 2 characters from 11: "02".
    const std::size_t b = subject.rfind('.');
    return subject.substr(a + 1, b - a - 1);
}

} // namespace

// Cuts USER:PASSWORD at the first colon, so a password may hold colons itself.
std::pair<std::string, std::string> SplitAccess(const std::string& access) {
    const std::size_t colon = access.find(':');
    return {access.substr(0, colon), access.substr(colon + 1)};
}

// The work is in Start because gtest's ASSERT macros return a void expression, which a constructor
// may not do.
ClassServer::ClassServer(const std::string& k, const std::string& seats, bool withCluster)
    : klasse(k), cluster(withCluster) {
    Start(seats);
}

void ClassServer::Start(const std::string& seats) {
    port = FreePorts();
    dir = MakeTempDir() + "/klasse";
    const std::string web = MakeTempDir();
    WriteFileBytes(web + "/index.html", "<!DOCTYPE html><title>KLECKSO!</title>\n");
    std::vector<std::string> args = {KLECKSO_SOURCE_DIR "/scripts/serve-class.sh",
                                     klasse,
                                     seats,
                                     std::to_string(port),
                                     "--host",
                                     "127.0.0.1",
                                     "--dir",
                                     dir,
                                     "--web",
                                     web};
    if (cluster) args.push_back("--cluster");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 loses close-on-exec, so the script keeps its standard output
    // while both original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end open, fgets would never see the end of the output if the script
    // died early, and the loop below would hang.
    close(out[1]);
    pid = child;
    // Its lines come once everything listens.
    FILE* lines = fdopen(out[0], "r");
    char buffer[4096];
    std::size_t wanted = 0;
    // The seats are either a number or a list of names: "4" waits for 4 links, "01,02" has one
    // comma and waits for 2. A single name that does not start with a digit counts as 1.
    for (char c : seats) wanted += c == ',';
    wanted = seats.find(',') == std::string::npos && std::isdigit(seats[0])
                 ? static_cast<std::size_t>(std::stoi(seats))
                 : wanted + 1;
    while (seatLinks.size() < wanted && std::fgets(buffer, sizeof buffer, lines) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.starts_with("Server: ")) server = line.substr(8);
        if (line.starts_with("Wand: ")) teacher = Parameter(line, "zugang");
        if (line.starts_with("Platz ")) {
            // "Platz 01: " followed by a link gives the key "01", from position 6 up to the colon,
            // and the link from two characters after it.
            const std::size_t colon = line.find(": ");
            seatLinks[line.substr(6, colon - 6)] = line.substr(colon + 2);
        }
    }
    // The rest of its output is not read: it goes on into the pipe, which has room for it.
    ASSERT_EQ(seatLinks.size(), wanted) << "serve-class.sh did not come up";
    ASSERT_EQ(server, "nats://127.0.0.1:" + std::to_string(port));
}

ClassServer::~ClassServer() {
    // A pid of 0 or below names process groups to kill, not the script, so nothing is signalled
    // when the start got no child.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Waits until the script has ended, so that it does not outlive the test or stay behind as a
    // zombie.
    waitpid(pid, &status, 0);
}

// KLECKSO_WANDZUGANG carries the path of the seat's credentials file, not the credentials
// themselves.
std::vector<std::pair<std::string, std::string>>
ClassServer::PupilEnv(const std::string& seat) const {
    return {{"KLECKSO_WAND", server},
            {"KLECKSO_KLASSE", klasse},
            {"KLECKSO_PLATZ", seat},
            {"KLECKSO_WANDZUGANG", SeatAccess(seat)}};
}

// Gives a value of 0 or below when the pid file is missing or holds no number; KillNode asserts on
// that before it signals anything.
int ClassServer::NodePid(int node) const {
    std::ifstream in(dir + "/nats-" + std::to_string(node) + ".pid");
    int p = -1;
    in >> p;
    return p;
}

void ClassServer::KillNode(int node) const {
    const int p = NodePid(node);
    ASSERT_GT(p, 0);
    ASSERT_EQ(kill(p, SIGKILL), 0);
    const auto until = std::chrono::steady_clock::now() + Generous;
    // Returning only once the port is silent, or the time is up, keeps a WaitForNode right after
    // from taking the dying server for the restarted one.
    while (Listens(port + 4 * node) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ClassServer::WaitForNode(int node) const {
    const auto until = std::chrono::steady_clock::now() + Generous;
    while (!Listens(port + 4 * node) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Listens(port + 4 * node));
}

// Connects with the teacher's credentials and subscribes to the whole class. ClassServer::Start
// must have filled in server, port and teacher before. When no connection comes within the time,
// the test is marked failed and the constructor returns without a subscription.
Teacher::Teacher(const ClassServer& server) : server_(server) {
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    // Every node: a wall reaches the class through whichever is up.
    std::vector<std::string> urls = {server.server};
    for (int node = 1; server.cluster && node < 3; ++node)
        urls.push_back("nats://127.0.0.1:" + std::to_string(server.port + 4 * node));
    std::vector<const char*> list;
    for (const std::string& url : urls) list.push_back(url.c_str());
    natsOptions_SetServers(options, list.data(), static_cast<int>(list.size()));
    const auto [user, password] = SplitAccess(server.teacher);
    natsOptions_SetUserInfo(options, user.c_str(), password.c_str());
    // Answers to requests, JetStream's among them, arrive under this prefix, for class 7d
    // "_INBOX_7d_wand".
    const std::string inbox = "_INBOX_" + server.klasse + "_wand";
    natsOptions_SetCustomInboxPrefix(options, inbox.c_str());
    // -1 means no limit to the reconnect attempts, so the live subscription outlasts a node that
    // is killed and started again.
    natsOptions_SetMaxReconnect(options, -1);
    natsOptions_SetReconnectWait(options, 100);
    // A cluster's nodes may still be finding each other when the lines came.
    natsStatus status = NATS_NO_SERVER;
    const auto until = std::chrono::steady_clock::now() + Generous;
    while (status != NATS_OK && std::chrono::steady_clock::now() < until) {
        status = natsConnection_Connect(&connection, options);
        if (status != NATS_OK) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    natsOptions_Destroy(options);
    EXPECT_EQ(status, NATS_OK) << natsStatus_GetText(status);
    if (status != NATS_OK) return;
    const std::string subject = "kleckso." + server.klasse + ".>";
    EXPECT_EQ(natsConnection_Subscribe(&live_, connection, subject.c_str(), OnMessage, this),
              NATS_OK);
    // The flush waits for the server's answer, so the subscription is in place before the caller
    // starts a pupil and its first frames are not missed.
    natsConnection_FlushTimeout(connection, 5000);
}

Teacher::~Teacher() {
    if (live_ != nullptr) {
        natsSubscription_Unsubscribe(live_);
        natsSubscription_Destroy(live_);
    }
    if (connection != nullptr) {
        natsConnection_Close(connection);
        natsConnection_Destroy(connection);
    }
}

// Runs on a thread of the NATS library while the test reads tiles, so tiles_ and refused_ are
// touched under mutex_.
void Teacher::OnMessage(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    Teacher& self = *static_cast<Teacher*>(closure);
    const std::string subject = natsMsg_GetSubject(msg);
    // The subscription to "kleckso.K.>" also brings back the .ask messages sent below; they are no
    // screens and must not reach Take.
    if (!subject.ends_with(".frame") && !subject.ends_with(".here")) {
        natsMsg_Destroy(msg);
        return;
    }
    const std::string seat = SeatOf(subject);
    const auto* data = reinterpret_cast<const uint8_t*>(natsMsg_GetData(msg));
    const std::span<const uint8_t> bytes(data,
                                         static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    WallOutcome outcome;
    {
        std::lock_guard lock(self.mutex_);
        outcome = self.tiles_[seat].Take(bytes);
        if (outcome == WallOutcome::Refused) ++self.refused_;
    }
    // The bytes given to Take belong to the message, so it is destroyed only after Take; the seat
    // is a copy and still serves for the question below.
    natsMsg_Destroy(msg);
    if (outcome == WallOutcome::WantWhole) {
        const std::string ask = "kleckso." + self.server_.klasse + "." + seat + ".ask";
        natsConnection_PublishString(nc, ask.c_str(), "whole");
    }
}

// Hands out a copy, so the caller can compare it at leisure while OnMessage goes on changing the
// original. A seat not heard of yet gets a fresh tile.
WallTile Teacher::Tile(const std::string& seat) {
    std::lock_guard lock(mutex_);
    return tiles_[seat];
}

int Teacher::Refused() {
    std::lock_guard lock(mutex_);
    return refused_;
}

bool TileIsShot(const WallTile& tile, const Shot& shot, std::string& why) {
    if (!tile.known) {
        why = "no whole screen came";
        return false;
    }
    // The sizes are compared before the pixels, because the loop below indexes the tile by the
    // shot's count.
    if (tile.rows != shot.height || shot.width != ScreenWidth) {
        why = "rows " + std::to_string(tile.rows) + ", the shot's " + std::to_string(shot.height);
        return false;
    }
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        if (tile.pixels[i] != shot.pixels[i]) {
            // The pixels lie row by row: index 2 * ScreenWidth + 5 is told as (5, 2).
            why = "pixel (" + std::to_string(i % ScreenWidth) + ", " +
                  std::to_string(i / ScreenWidth) + ") is " + std::to_string(tile.pixels[i]) +
                  ", the shot's " + std::to_string(shot.pixels[i]);
            return false;
        }
    }
    return true;
}

// Looks at least once, and again every 10 ms. After a timeout, why holds the difference found at
// the last look.
bool Teacher::WaitForTile(const std::string& seat, const Shot& shot, std::string& why) {
    const auto until = std::chrono::steady_clock::now() + Generous;
    for (;;) {
        if (TileIsShot(Tile(seat), shot, why)) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Rebuilds a seat's screen without the live subscription: the bucket's entry first, then the
// stream's frames on top. Meant for a pupil who has ended, since the reading stops only when no
// frame comes for 1.5 seconds.
WallTile Teacher::ReadLate(const std::string& seat) {
    WallTile tile;
    jsCtx* js = nullptr;
    kvStore* kv = nullptr;
    kvEntry* entry = nullptr;
    const std::string bucket = "KLECKSO_" + server_.klasse;
    EXPECT_EQ(natsConnection_JetStream(&js, connection, nullptr), NATS_OK);
    // A cluster that has just lost a node answers once it has chosen new leaders.
    natsStatus s = NATS_TIMEOUT;
    // One deadline for both the bucket and the subscription further down: time spent on the first
    // is missing for the second.
    const auto until = std::chrono::steady_clock::now() + Generous;
    while (s != NATS_OK && std::chrono::steady_clock::now() < until) {
        // The bucket's handle is kept once it is had, and later rounds repeat just the lookup of
        // the seat.
        if (kv == nullptr) s = js_KeyValue(&kv, js, bucket.c_str());
        if (kv != nullptr) s = kvStore_Get(&entry, kv, seat.c_str());
        if (s != NATS_OK) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (s != NATS_OK) {
        natsMsg* info = nullptr;
        // JetStream keeps a bucket in a stream named KV_ and the bucket's name; its state goes
        // into the failure text.
        const std::string subject = "$JS.API.STREAM.INFO.KV_" + bucket;
        natsConnection_RequestString(&info, connection, subject.c_str(), "", 5000);
        ADD_FAILURE() << "the bucket has no " << seat << ": " << natsStatus_GetText(s) << "; "
                      << (info != nullptr ? natsMsg_GetData(info) : "no answer");
        if (info != nullptr) natsMsg_Destroy(info);
        return tile;
    }
    const auto* value = static_cast<const uint8_t*>(kvEntry_Value(entry));
    EXPECT_EQ(tile.Take({value, static_cast<std::size_t>(kvEntry_ValueLen(entry))}),
              WallOutcome::Applied);
    // Read before the entry is destroyed; it is a time in nanoseconds, like the margin taken from
    // it below.
    const int64_t created = kvEntry_Created(entry);
    lateTrace = "bucket " + std::to_string(tile.sequence) + ": ";
    kvEntry_Destroy(entry);

    jsSubOptions options;
    jsSubOptions_Init(&options);
    // The class's stream has the bucket's plain name; the bucket's own stream, with KV_ before it,
    // is a different one.
    options.Stream = bucket.c_str();
    // An ordered consumer delivers in stream order and is set up anew by the library when it
    // notices a gap, which matters because frames build on one another.
    options.Ordered = true;
    options.Config.DeliverPolicy = js_DeliverByStartTime;
    // An entry stored at second 100 has the stream read from second 90.
    options.Config.OptStartTime = created - WallLateMarginNs;
    natsSubscription* sub = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const std::string subject = "kleckso." + server_.klasse + "." + seat + ".frame";
    // The status is set back first, as it is NATS_OK from the bucket and the loop would not run at
    // all.
    for (s = NATS_TIMEOUT; s != NATS_OK && std::chrono::steady_clock::now() < until;) {
        s = js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &options, &code);
        if (s != NATS_OK) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(s, NATS_OK) << natsStatus_GetText(s) << " " << code;
    // Read until the stream is quiet: a consumer's count of what is pending comes from the node
    // that holds it, which in a cluster that has just lost a node may not yet know the end.
    for (bool more = s == NATS_OK; more;) {
        natsMsg* msg = nullptr;
        if (natsSubscription_NextMsg(&msg, sub, 1500) != NATS_OK) break;
        const auto* data = reinterpret_cast<const uint8_t*>(natsMsg_GetData(msg));
        const WallOutcome outcome =
            tile.Take({data, static_cast<std::size_t>(natsMsg_GetDataLength(msg))});
        // For ExpectLate's failure text: bytes 12 and 13 as a little-endian number (0x2C and 0x01
        // give 300), byte 3, and what Take answered.
        lateTrace += std::to_string(data[12] | (data[13] << 8)) + "/" + std::to_string(data[3]) +
                     "/" + std::to_string(static_cast<int>(outcome)) + " ";
        natsMsg_Destroy(msg);
    }
    if (sub != nullptr) {
        natsSubscription_Unsubscribe(sub);
        natsSubscription_Destroy(sub);
    }
    kvStore_Destroy(kv);
    jsCtx_Destroy(js);
    return tile;
}
