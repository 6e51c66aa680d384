// A synthetic lesson on the class wall, for bench/wall_class_bench.py: every seat of a class paints
// for MINUTES of lesson time (strokes of a moving brush, pauses between them) through the seat's
// own feed and credentials, as fast as the server takes it; then, after a pause longer than the
// margin a late wall reads before the bucket's entry, a whole screen and ten seconds painted in
// real time, as a wall opened during a lesson finds them. A teacher opened late then reads every
// seat (the bucket's whole screen, the stream after it) and the time until all tiles are exact
// is printed.
//   wall_lesson URL CLASS DIR MINUTES SEAT...   (DIR: serve-class's directory with zugang.json)
#include <nats/nats.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/wall_message.h"
#include "platform/devices/wall_feed.h"

using namespace kleckso;

namespace {

// Longer than the ten seconds a late wall reads before the bucket's entry.
constexpr int RealTimePauseSeconds = 11;
// At 30 polls a second this makes 300 polls, each held to its own moment by the loop after the
// pause.
constexpr int RealTimeSeconds = 10;

// zugang.json: {"USER": "PASSWORD", ...}, as serve_class.py writes it.
std::map<std::string, std::string> ReadAccess(const std::string& path) {
    // No JSON parser: each run of four quote marks gives one user and one password, so neither may
    // hold an escaped quote. A file that cannot be opened gives an empty map, and the lookup in
    // main then throws.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::map<std::string, std::string> users;
    std::size_t at = 0;
    for (;;) {
        // For {"a": "b"} the marks lie at 1, 3, 6 and 8: the name is the one character from 2, the
        // password the one from 7, and the next search begins at 9.
        const std::size_t a = s.find('"', at);
        if (a == std::string::npos) break;
        const std::size_t b = s.find('"', a + 1);
        const std::size_t c = s.find('"', b + 1);
        const std::size_t d = s.find('"', c + 1);
        users[s.substr(a + 1, b - a - 1)] = s.substr(c + 1, d - c - 1);
        at = d + 1;
    }
    return users;
}

// Ends the whole process when the server refuses, so callers need no check; they close and destroy
// what they get. A null inbox keeps the library's own reply prefix.
natsConnection* Connect(const std::string& url, const std::string& user,
                        const std::string& password, const char* inbox) {
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, url.c_str());
    natsOptions_SetUserInfo(options, user.c_str(), password.c_str());
    if (inbox != nullptr) natsOptions_SetCustomInboxPrefix(options, inbox);
    natsOptions_SetReconnectBufSize(options, 64 << 20);
    natsConnection* nc = nullptr;
    const natsStatus s = natsConnection_Connect(&nc, options);
    natsOptions_Destroy(options);
    if (s != NATS_OK) {
        std::fprintf(stderr, "wall_lesson: %s: %s\n", user.c_str(), natsStatus_GetText(s));
        std::exit(1);
    }
    return nc;
}

// Each painter thread writes its own result and main reads it after the join, so no lock is
// needed.
struct SeatResult {
    std::vector<uint8_t> screen;
    std::size_t messages = 0, bytes = 0;
};

// One seat's lesson: a brush that wanders, drawing three fifths of the time.
void Paint(const std::string& url, const std::string& klasse, const std::string& seat,
           const std::string& password, int minutes, unsigned seed, SeatResult& result) {
    natsConnection* nc = Connect(url, klasse + "." + seat, password, nullptr);
    const std::string frame = "kleckso." + klasse + "." + seat + ".frame";
    const std::string bucket = "$KV.KLECKSO_" + klasse + "." + seat;
    std::mt19937 random(seed);
    // The seed is the seat's index plus one, so the brush takes the same path in every run.
    WallFeed feed((uint64_t{random()} << 32) | random(), std::size_t{64} << 20);
    std::vector<uint8_t> screen(ScreenPixels, 0);
    int x = 320, y = 240, dx = 3, dy = 2;
    uint8_t colour = 15;
    const int64_t frames = int64_t{minutes} * 60 * 30;
    // Empties the feed after each poll and once more after the final screen; what is not taken
    // here is not sent.
    auto drain = [&] {
        WallOutgoing out;
        while (feed.Take(out)) {
            const uint8_t* b = out.bytes.data();
            uint64_t session = 0;
            // Both numbers lie low byte first, the session in bytes 4 to 11, the sequence in 12 to
            // 15. Sequence bytes 2C 01 00 00 give 44 + 256 = 300.
            for (int i = 7; i >= 0; --i) session = (session << 8) | b[4 + i];
            const uint32_t sequence =
                b[12] | (b[13] << 8) | (b[14] << 16) | (uint32_t{b[15]} << 24);
            char id[40];
            std::snprintf(id, sizeof id, "%016llx-%u", static_cast<unsigned long long>(session),
                          sequence);
            auto send = [&](const std::string& subject) {
                natsMsg* m = nullptr;
                natsMsg_Create(&m, subject.c_str(), nullptr, reinterpret_cast<const char*>(b),
                               static_cast<int>(out.bytes.size()));
                // JetStream drops a repeated id within one stream. A whole screen goes out twice
                // under one id, but the frames and the bucket are separate streams, so both copies
                // stay.
                natsMsgHeader_Set(m, "Nats-Msg-Id", id);
                natsConnection_PublishMsg(nc, m);
                natsMsg_Destroy(m);
            };
            // Changes go to the stream alone; a whole screen also replaces the seat's entry in the
            // bucket, from which a late reader starts.
            if (out.kind == WallKind::Spans || out.kind == WallKind::Whole) send(frame);
            if (out.kind == WallKind::Whole) send(bucket);
            // Counted per message taken from the feed, so a whole screen counts once although it
            // is published twice.
            ++result.messages;
            result.bytes += out.bytes.size();
        }
    };
    auto paint = [&](int64_t f) {
        const int64_t second = f / 30;
        // Strokes of six seconds, pauses of four.
        if (second % 10 < 6) {
            // A new colour every three seconds, from 1 to 15 and never 0, which the empty screen
            // is filled with.
            if (f % 90 == 0) colour = static_cast<uint8_t>(1 + random() % 15);
            for (int step = 0; step < 4; ++step) {
                x += dx;
                y += dy;
                // The step is turned first, then added twice: from 636 with dx 3, x reaches 639,
                // dx becomes -3 and x 633. The centre so stays in 2 to 637, and the brush, one
                // pixel wider on each side, inside the array.
                if (x < 2 || x > 637) dx = -dx, x += 2 * dx;
                if (y < 2 || y > 477) dy = -dy, y += 2 * dy;
                // The cast comes before the subtraction, so the result runs from -3 to 3 instead
                // of wrapping round as unsigned.
                if (random() % 16 == 0) dy = static_cast<int>(random() % 7) - 3;
                for (int by = -1; by <= 1; ++by)
                    for (int bx = -1; bx <= 1; ++bx)
                        screen[std::size_t(y + by) * ScreenWidth + std::size_t(x + bx)] = colour;
            }
        }
        // The feed is given lesson time counted from the poll's number, not the clock, which lets
        // minutes of lesson pass as fast as they can be sent.
        feed.AtPoll(f * WallFeed::BatchUs, screen.data(), 480,
                    {static_cast<uint16_t>(x), static_cast<uint16_t>(y), true});
        drain();
        // Publishing only queues; a flush every 100 lesson seconds waits for the server to catch
        // up.
        if (f % 3000 == 0) natsConnection_FlushTimeout(nc, 60000);
    };
    for (int64_t f = 0; f < frames; ++f) paint(f);
    // The fast part must have arrived before the pause starts, or its messages would fall into the
    // margin a late reader replays.
    natsConnection_FlushTimeout(nc, 60000);
    std::this_thread::sleep_for(std::chrono::seconds(RealTimePauseSeconds));
    feed.WantWhole();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t f = frames; f < frames + RealTimeSeconds * 30; ++f) {
        // Waits are measured from the common start, so one slow poll does not delay those after
        // it.
        paint(f);
        std::this_thread::sleep_until(start + (f - frames + 1) *
                                                  std::chrono::microseconds(WallFeed::BatchUs));
    }
    feed.Final(screen.data(), 480, {0, 0, false});
    drain();
    natsConnection_FlushTimeout(nc, 60000);
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
    result.screen = std::move(screen);
}

// The teacher opened late: the bucket's whole screen, then the stream from a little before it.
bool ReadLate(jsCtx* js, kvStore* kv, const std::string& klasse, const std::string& seat,
              const std::vector<uint8_t>& expected, std::size_t& read) {
    WallTile tile;
    kvEntry* entry = nullptr;
    if (kvStore_Get(&entry, kv, seat.c_str()) != NATS_OK) return false;
    // The value belongs to the entry, so it is used, and the creation time read, before the entry
    // is destroyed.
    tile.Take({static_cast<const uint8_t*>(kvEntry_Value(entry)),
               static_cast<std::size_t>(kvEntry_ValueLen(entry))});
    const int64_t created = kvEntry_Created(entry);
    kvEntry_Destroy(entry);
    jsSubOptions options;
    jsSubOptions_Init(&options);
    const std::string stream = "KLECKSO_" + klasse;
    options.Stream = stream.c_str();
    options.Ordered = true;
    options.Config.DeliverPolicy = js_DeliverByStartTime;
    // Both times are in nanoseconds.
    options.Config.OptStartTime = created - int64_t{10} * 1'000'000'000;
    natsSubscription* sub = nullptr;
    const std::string subject = "kleckso." + klasse + "." + seat + ".frame";
    if (js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &options, nullptr) != NATS_OK)
        return false;
    for (bool more = true; more;) {
        natsMsg* msg = nullptr;
        if (natsSubscription_NextMsg(&msg, sub, 2000) != NATS_OK) break;
        jsMsgMetaData* meta = nullptr;
        if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
            // Nothing pending marks the last message, which is still applied below before the loop
            // ends. Two seconds without a message end it too; the pixels then decide.
            more = meta->NumPending > 0;
            jsMsgMetaData_Destroy(meta);
        }
        tile.Take({reinterpret_cast<const uint8_t*>(natsMsg_GetData(msg)),
                   static_cast<std::size_t>(natsMsg_GetDataLength(msg))});
        ++read;
        natsMsg_Destroy(msg);
    }
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
    return std::equal(expected.begin(), expected.end(), tile.pixels.begin());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: wall_lesson URL CLASS DIR MINUTES SEAT...\n");
        return 2;
    }
    const std::string url = argv[1], klasse = argv[2], dir = argv[3];
    const int minutes = std::atoi(argv[4]);
    const std::vector<std::string> seats(argv + 5, argv + argc);
    const auto access = ReadAccess(dir + "/zugang.json");

    const auto paintStart = std::chrono::steady_clock::now();
    std::vector<SeatResult> results(seats.size());
    std::vector<std::thread> painters;
    for (std::size_t i = 0; i < seats.size(); ++i) {
        // The results were sized beforehand and do not move, so the references stay valid while
        // the threads run.
        painters.emplace_back(Paint, url, klasse, seats[i], access.at(klasse + "." + seats[i]),
                              minutes, static_cast<unsigned>(i + 1), std::ref(results[i]));
    }
    for (std::thread& t : painters) t.join();
    // Includes the pause and the real-time part, so at least 21 seconds.
    const double paintSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - paintStart).count();
    std::size_t messages = 0, bytes = 0;
    for (const SeatResult& r : results) messages += r.messages, bytes += r.bytes;

    const std::string inbox = "_INBOX_" + klasse + "_wand";
    natsConnection* teacher = Connect(url, klasse, access.at(klasse), inbox.c_str());
    const auto readStart = std::chrono::steady_clock::now();
    jsCtx* js = nullptr;
    natsConnection_JetStream(&js, teacher, nullptr);
    kvStore* kv = nullptr;
    const std::string bucket = "KLECKSO_" + klasse;
    if (js_KeyValue(&kv, js, bucket.c_str()) != NATS_OK) {
        std::fprintf(stderr, "wall_lesson: the bucket cannot be read\n");
        return 1;
    }
    // The wall reads its seats side by side, as the page does.
    std::vector<std::thread> readers;
    // Not a vector of bool: its packed bits share bytes, and neighbouring readers would race.
    std::vector<int> exact(seats.size(), 0);
    std::vector<std::size_t> read(seats.size(), 0);
    for (std::size_t i = 0; i < seats.size(); ++i) {
        readers.emplace_back(
            [&, i] { exact[i] = ReadLate(js, kv, klasse, seats[i], results[i].screen, read[i]); });
    }
    for (std::thread& t : readers) t.join();
    const double readSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
    int exactCount = 0;
    std::size_t readCount = 0;
    for (std::size_t i = 0; i < seats.size(); ++i) exactCount += exact[i], readCount += read[i];
    std::printf("lesson %s: %zu seats, %d min, %zu messages, %.1f MB sent in %.1f s; late wall: "
                "%d of %zu exact after %.3f s (%zu stream messages read)\n",
                klasse.c_str(), seats.size(), minutes, messages, static_cast<double>(bytes) / 1e6,
                paintSeconds, exactCount, seats.size(), readSeconds, readCount);
    kvStore_Destroy(kv);
    jsCtx_Destroy(js);
    natsConnection_Close(teacher);
    natsConnection_Destroy(teacher);
    // Succeeds only when every seat's tile matches, so a script can rely on the exit code.
    return exactCount == static_cast<int>(seats.size()) ? 0 : 1;
}
