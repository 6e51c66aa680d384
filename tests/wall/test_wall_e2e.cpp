// The class wall end to end: headless pupils driven by scripts stream to a real nats-server that
// scripts/serve-class.sh configures and starts; a teacher with the teacher's credentials rebuilds
// every seat's screen with the wall's decoder and compares it with the pupil's shot.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wall_class.h"

namespace {

namespace fs = std::filesystem;

std::string Stroke(int y, int x = 40) {
    return "move " + std::to_string(x) + " " + std::to_string(y) + "\npress L\nmove " +
           std::to_string(x + 150) + " " + std::to_string(y + 40) + "\nmove " +
           std::to_string(x + 300) + " " + std::to_string(y) + "\nrelease\nidle\n";
}

const std::string Start = "key Enter\nidle\n";

struct Pupil {
    std::string seat;
    RunOptions options;
    RunResult result;
    std::thread thread;

    void Run() {
        thread = std::thread([this] { result = RunKleckso(options); });
    }
    void Join() {
        if (thread.joinable()) thread.join();
    }
    Shot Final() const { return ReadShot(result.cwd + "/end.png"); }
};

RunOptions AtSeat(const ClassServer& server, const std::string& seat, const std::string& script,
                  const std::string& cwd = {}) {
    RunOptions o;
    o.script = script;
    o.cwd = cwd;
    o.env = server.PupilEnv(seat);
    return o;
}

void ExpectTile(Teacher& teacher, const std::string& seat, const Shot& shot) {
    std::string why;
    EXPECT_TRUE(teacher.WaitForTile(seat, shot, why)) << "seat " << seat << ": " << why;
}

void ExpectLate(Teacher& teacher, const std::string& seat, const Shot& shot) {
    std::string why;
    EXPECT_TRUE(TileIsShot(teacher.ReadLate(seat), shot, why))
        << "seat " << seat << ": " << why << "\n"
        << teacher.lateTrace;
}

// Until the teacher has a first screen of each seat while its pupil still paints; false when a
// pupil ended first (a machine too busy for the lesson's length) or after a generous time.
bool MidLesson(Teacher& teacher, const std::vector<std::string>& seats,
               const std::vector<std::atomic<int>*>& pids) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool all = true;
        for (const std::string& seat : seats) all = all && teacher.Tile(seat).known;
        bool painting = true;
        for (const auto* pid : pids) painting = painting && (*pid < 0 || kill(*pid, 0) == 0);
        if (all && painting) return true;
        if (!painting || std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A lesson long enough to outlast a server's restart: strokes with pauses between them.
std::string LongLesson(int strokes) {
    std::string script = Start;
    for (int i = 0; i < strokes; ++i) {
        script += Stroke(20 + (i * 7) % 420, (i * 13) % 300) + "polls 3000000\n";
    }
    return script + "shot end.png\n";
}

// Strokes, a dialog left open, a load and a mode change, four seats at once: every tile equals
// its pupil's last screen, live and for a wall opened after the lesson.
TEST(ClassWall, EachTileIsItsPupilsScreenLiveAndLate) {
    ClassServer server("4b", "4");
    Teacher teacher(server);
    ASSERT_NE(teacher.connection, nullptr);

    // The picture seat 03 loads, saved by a pupil away from the wall.
    const std::string loadDir = MakeTempDir();
    RunOptions save;
    save.cwd = loadDir;
    save.script = Start + Stroke(300) + "key s\nidle\ntext HAUS\nkey Enter\nidle\nkey Enter\n" +
                  "idle\nkey n\nidle\nkey j\nidle\n";
    ASSERT_EQ(RunKleckso(save).exitCode, 124);
    ASSERT_TRUE(fs::exists(loadDir + "/HAUS.KL!"));

    std::vector<Pupil> pupils(4);
    pupils[0].options = AtSeat(
        server, "01", Start + Stroke(50) + Stroke(120) + Stroke(400, 300) + "shot end.png\n");
    pupils[1].options =
        AtSeat(server, "02", Start + Stroke(80) + "key h\nidle\nshot end.png\n"); // help shown
    pupils[2].options = AtSeat(
        server, "03", Start + Stroke(60) + "key l\nidle\nkey Enter\nidle\nshot end.png\n", loadDir);
    pupils[3].options = AtSeat(server, "04", Start + Stroke(200) + "shot end.png\n");
    const char* seats[] = {"01", "02", "03", "04"};
    for (int i = 0; i < 4; ++i) {
        pupils[i].seat = seats[i];
        pupils[i].Run();
    }
    for (Pupil& p : pupils) p.Join();
    for (Pupil& p : pupils) {
        ASSERT_EQ(p.result.exitCode, 124) << p.seat << ": " << p.result.err;
        EXPECT_EQ(p.result.err, "script ended\n") << p.seat;
        ExpectTile(teacher, p.seat, p.Final());
    }
    // The load did show the saved picture.
    EXPECT_EQ(pupils[2].Final().At(190, 340), 15);

    // Seat 04 starts again on an EGA adapter: a new session of 350 rows replaces its tile.
    Pupil ega;
    ega.seat = "04";
    ega.options = AtSeat(server, "04", Start + Stroke(30) + "shot end.png\n");
    ega.options.adapter = "ega";
    ega.Run();
    ega.Join();
    ASSERT_EQ(ega.result.exitCode, 124) << ega.result.err;
    ASSERT_EQ(ega.Final().height, 350);
    ExpectTile(teacher, "04", ega.Final());
    EXPECT_EQ(teacher.Refused(), 0);

    // A wall opened after the lesson: the bucket's whole screen, then the stream.
    Teacher late(server);
    for (int i = 0; i < 3; ++i) ExpectLate(late, pupils[i].seat, pupils[i].Final());
    ExpectLate(late, "04", ega.Final());
}

// The server killed outright mid-lesson and started again by serve-class.sh: the pupil paints
// on, says once that the wall is not reached, and the wall shows its last screen exactly.
TEST(ClassWall, TheServerKilledMidLessonLosesNothing) {
    ClassServer server("5a", "1");
    Teacher teacher(server);
    Pupil pupil;
    pupil.seat = "01";
    pupil.options = AtSeat(server, "01", LongLesson(160));
    std::atomic<int> pid{-1};
    pupil.options.started = [&](int p) { pid = p; };
    pupil.Run();
    // Mid-lesson: the wall has the seat's first screen.
    const bool mid = MidLesson(teacher, {"01"}, {&pid});
    if (!mid) pupil.Join();
    ASSERT_TRUE(mid) << "no screen came while the pupil painted: " << pupil.result.err;
    server.KillNode(0);
    server.WaitForNode(0);
    const bool stillPainting = pid > 0 && kill(pid, 0) == 0;
    pupil.Join();
    ASSERT_TRUE(stillPainting) << "the lesson ended before the server was back: make it longer";
    ASSERT_EQ(pupil.result.exitCode, 124) << pupil.result.err;
    EXPECT_NE(pupil.result.err.find("Die Klassenwand ist nicht erreichbar"), std::string::npos)
        << pupil.result.err;
    Teacher late(server);
    ExpectLate(late, "01", pupil.Final());
}

// Three nodes keep the class's stream three times: one of them killed mid-lesson (the one the
// pupils were given) loses nothing.
TEST(ClassWall, ANodeOfAClusterKilledMidLessonLosesNothing) {
    ClassServer server("6c", "2", true);
    Teacher teacher(server);
    std::vector<Pupil> pupils(2);
    std::atomic<int> pids[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        pupils[i].seat = i == 0 ? "01" : "02";
        pupils[i].options = AtSeat(server, pupils[i].seat, LongLesson(160 + 20 * i));
        pupils[i].options.started = [&pids, i](int p) { pids[i] = p; };
        pupils[i].Run();
    }
    const bool mid = MidLesson(teacher, {"01", "02"}, {&pids[0], &pids[1]});
    if (!mid)
        for (Pupil& p : pupils) p.Join();
    ASSERT_TRUE(mid) << "no screens came while the pupils painted: " << pupils[0].result.err
                     << pupils[1].result.err;
    server.KillNode(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // painting goes on meanwhile
    bool stillPainting = true;
    for (auto& p : pids) stillPainting = stillPainting && kill(p, 0) == 0;
    for (Pupil& p : pupils) p.Join();
    ASSERT_TRUE(stillPainting) << "the lesson ended too soon: make it longer";
    for (Pupil& p : pupils) {
        ASSERT_EQ(p.result.exitCode, 124) << p.result.err;
        Teacher late(server);
        ExpectLate(late, p.seat, p.Final());
    }
}

// A seat's credentials publish its own screen and nothing else: not as another seat, and no
// subject, inbox, bucket or JetStream call gives them anything.
TEST(ClassWall, ASeatCanNeitherSendAsAnotherNorReceiveAnything) {
    ClassServer server("7d", "2");
    Teacher teacher(server);
    struct Errors {
        std::mutex mutex;
        std::vector<std::string> texts;
        std::atomic<int> received{0};
    } errors;
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, server.server.c_str());
    const auto [user, password] =
        SplitAccess(ReadFileBytes(server.SeatAccess("01"))
                        .substr(0, ReadFileBytes(server.SeatAccess("01")).find('\n')));
    natsOptions_SetUserInfo(options, user.c_str(), password.c_str());
    natsOptions_SetErrorHandler(
        options,
        [](natsConnection* nc, natsSubscription*, natsStatus, void* closure) {
            auto& e = *static_cast<Errors*>(closure);
            const char* text = nullptr;
            natsConnection_GetLastError(nc, &text);
            std::lock_guard lock(e.mutex);
            e.texts.push_back(text != nullptr ? text : "");
        },
        &errors);
    natsConnection* seat = nullptr;
    ASSERT_EQ(natsConnection_Connect(&seat, options), NATS_OK);
    natsOptions_Destroy(options);

    auto count = [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        ++static_cast<Errors*>(closure)->received;
        natsMsg_Destroy(msg);
    };
    // Each refusal comes as the connection's last error, which a later one may overwrite before
    // the handler reads it: the refusals of each kind are awaited before the next kind is tried.
    auto refusedWith = [&errors](const std::string& what) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(errors.mutex);
                for (const std::string& t : errors.texts)
                    if (t.find("Permissions Violation for " + what) != std::string::npos)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    std::vector<natsSubscription*> subs;
    for (const char* subject : {"kleckso.>", "kleckso.7d.02.frame", "_INBOX.>", "_INBOX_7d_wand.>",
                                "$KV.>", "$JS.API.>", ">"}) {
        natsSubscription* sub = nullptr;
        natsConnection_Subscribe(&sub, seat, subject, count, &errors);
        subs.push_back(sub);
        natsConnection_FlushTimeout(seat, 5000);
        EXPECT_TRUE(refusedWith("Subscription to \"" + std::string(subject) + "\"")) << subject;
    }
    // As seat 02, into its stream and its bucket key, and a question to the JetStream API.
    std::vector<uint8_t> forged;
    WallHead head;
    head.sequence = 1;
    AppendWholeMessage(head, std::vector<uint8_t>(ScreenPixels, 4).data(), forged);
    for (const char* subject : {"kleckso.7d.02.frame", "kleckso.7d.02.here", "$KV.KLECKSO_7d.02",
                                "$JS.API.STREAM.INFO.KLECKSO_7d"}) {
        natsConnection_Publish(seat, subject, forged.data(), static_cast<int>(forged.size()));
        natsConnection_FlushTimeout(seat, 5000);
        EXPECT_TRUE(refusedWith("Publish to \"" + std::string(subject) + "\"")) << subject;
    }
    EXPECT_EQ(natsConnection_FlushTimeout(seat, 5000), NATS_OK);

    // Seat 02 streams meanwhile: nothing of it reaches seat 01.
    const RunResult other = RunKleckso(AtSeat(server, "02", Start + Stroke(90) + "shot end.png\n"));
    ASSERT_EQ(other.exitCode, 124) << other.err;
    ExpectTile(teacher, "02", ReadShot(other.cwd + "/end.png"));
    natsConnection_FlushTimeout(seat, 5000);
    EXPECT_EQ(errors.received, 0);
    // The forged whole screen is in neither the stream nor the bucket.
    Teacher late(server);
    ExpectLate(late, "02", ReadShot(other.cwd + "/end.png"));
    for (natsSubscription* sub : subs) natsSubscription_Destroy(sub);
    natsConnection_Close(seat);
    natsConnection_Destroy(seat);
}

// Wrong credentials, a seat that is not the file's, a server that is not there: the program
// paints on to the end and says what is wrong in German, once.
TEST(ClassWall, AWallThatCannotBeUsedLeavesThePupilPainting) {
    ClassServer server("8e", "2");
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/falsch", "8e.01:falsches-kennwort\n");
    const std::string script = Start + Stroke(70) + Stroke(170) + "shot end.png\n";
    const RunResult clean = RunKleckso([&] {
        RunOptions o;
        o.script = script;
        return o;
    }());
    ASSERT_EQ(clean.exitCode, 124);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::string told;
    };
    const Case cases[] = {
        {"a wrong password",
         {{"KLECKSO_WAND", server.server},
          {"KLECKSO_KLASSE", "8e"},
          {"KLECKSO_PLATZ", "01"},
          {"KLECKSO_WANDZUGANG", dir + "/falsch"}},
         "kleckso: Die Klassenwand nimmt den Zugang dieses Platzes nicht an"},
        {"another seat's credentials",
         {{"KLECKSO_WAND", server.server},
          {"KLECKSO_KLASSE", "8e"},
          {"KLECKSO_PLATZ", "02"},
          {"KLECKSO_WANDZUGANG", server.SeatAccess("01")}},
         "kleckso: Die Klassenwand erlaubt diesem Platz das Senden nicht"},
        {"no server there",
         {{"KLECKSO_WAND", "nats://127.0.0.1:1"},
          {"KLECKSO_KLASSE", "8e"},
          {"KLECKSO_PLATZ", "01"},
          {"KLECKSO_WANDZUGANG", server.SeatAccess("01")}},
         "kleckso: Die Klassenwand ist nicht erreichbar (nats://127.0.0.1:1)"},
    };
    // A credentials file without its line is a setting that cannot be used: the start ends, and
    // what the file holds is not told.
    WriteFileBytes(dir + "/leer", "nur-ein-kennwort\n");
    RunOptions bad;
    bad.script = script;
    bad.env = {{"KLECKSO_WAND", server.server},
               {"KLECKSO_KLASSE", "8e"},
               {"KLECKSO_PLATZ", "01"},
               {"KLECKSO_WANDZUGANG", dir + "/leer"}};
    const RunResult refused = RunKleckso(bad);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kleckso: wandzugang = " + dir +
                               "/leer: enth\xC3\xA4lt keine Zeile BENUTZER:PASSWORT\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions o;
        o.script = script;
        o.env = c.env;
        const RunResult run = RunKleckso(o);
        EXPECT_EQ(run.exitCode, 124);
        EXPECT_EQ(ReadShot(run.cwd + "/end.png").pixels, ReadShot(clean.cwd + "/end.png").pixels);
        const std::size_t at = run.err.find(c.told);
        EXPECT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.told, at + 1), std::string::npos) << "told twice: " << run.err;
        // The password is never told.
        EXPECT_EQ(run.err.find("falsches-kennwort"), std::string::npos);
        EXPECT_EQ(
            run.err.find(SplitAccess(ReadFileBytes(server.SeatAccess("01"))).second.substr(0, 10)),
            std::string::npos);
    }
}

// What the program does to the network, seen by strace: without wand not one socket, and
// libnats is not even opened; with it (the control), both.
TEST(ClassWall, WithoutWandNoSocketIsOpened) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    auto traced = [](std::vector<std::pair<std::string, std::string>> env) {
        RunOptions o;
        const std::string trace = MakeTempDir() + "/trace";
        o.binary = "/usr/bin/strace";
        o.args = {"-f", "-qq", "-e", "trace=socket,connect,openat", "-o", trace, KLECKSO_BINARY};
        o.script = Start + Stroke(70) + "shot end.png\n";
        o.env = std::move(env);
        // The leak checker of a sanitized build cannot work under a tracer.
        o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        const RunResult run = RunKleckso(o);
        EXPECT_EQ(run.exitCode, 124) << run.err;
        return ReadFileBytes(trace);
    };
    const std::string without = traced({{"KLECKSO_KLASSE", "9f"}, {"KLECKSO_PLATZ", "01"}});
    EXPECT_EQ(without.find("socket("), std::string::npos) << without;
    EXPECT_EQ(without.find("connect("), std::string::npos);
    EXPECT_EQ(without.find("libnats"), std::string::npos);
    const std::string with = traced({{"KLECKSO_WAND", "nats://127.0.0.1:1"},
                                     {"KLECKSO_KLASSE", "9f"},
                                     {"KLECKSO_PLATZ", "01"}});
    EXPECT_NE(with.find("socket("), std::string::npos);
    EXPECT_NE(with.find("libnats"), std::string::npos);
}

} // namespace
