#pragma once
// A class on its own wall server, as scripts/serve-class.sh starts it, and a teacher who reads
// it with the teacher's credentials, rebuilding each seat's screen with the wall's own decoder.
#include <nats/nats.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/wall_message.h"
#include "run_kleckso.h"

using namespace kleckso;

struct ClassServer {
    std::string klasse;
    int port = 0;                                 // the first node's client port
    std::string server;                           // nats://127.0.0.1:PORT
    std::string dir;                              // the class's directory
    std::string teacher;                          // USER:PASSWORD
    std::map<std::string, std::string> seatLinks; // seat to its page link
    int pid = -1;                                 // serve-class.sh
    bool cluster = false;

    // Starts serve-class.sh on free ports; fails the test when it does not come up.
    ClassServer(const std::string& klasse, const std::string& seats, bool cluster = false);
    ~ClassServer();
    // The file a desktop pupil's wandzugang names.
    std::string SeatAccess(const std::string& seat) const { return dir + "/zugang/" + seat; }
    // The settings a headless pupil at seat needs.
    std::vector<std::pair<std::string, std::string>> PupilEnv(const std::string& seat) const;
    // The process id of node i's nats-server now.
    int NodePid(int node) const;
    // Kills node i outright; serve-class.sh starts it again after a second.
    void KillNode(int node) const;
    // Until node i listens again (after KillNode).
    void WaitForNode(int node) const;

  private:
    void Start(const std::string& seats);
};

// Credentials split into user and password.
std::pair<std::string, std::string> SplitAccess(const std::string& access);

class Teacher {
  public:
    explicit Teacher(const ClassServer& server);
    ~Teacher();
    Teacher(const Teacher&) = delete;
    Teacher& operator=(const Teacher&) = delete;

    // The seat's tile as the live messages built it.
    WallTile Tile(const std::string& seat);
    // Until the seat's live tile shows the shot exactly, or a generous time has passed; false
    // then, with what differs in why.
    bool WaitForTile(const std::string& seat, const Shot& shot, std::string& why);
    // What a wall opened now shows: the bucket's whole screen and the stream after it.
    WallTile ReadLate(const std::string& seat);
    // Messages the live subscription took that the decoder refused.
    int Refused();

    natsConnection* connection = nullptr;
    // The last late read's messages: sequence/kind/outcome each.
    std::string lateTrace;

  private:
    static void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure);
    const ClassServer& server_;
    natsSubscription* live_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, WallTile> tiles_;
    int refused_ = 0;
};

// Whether the tile shows exactly the shot; what differs in why.
bool TileIsShot(const WallTile& tile, const Shot& shot, std::string& why);
