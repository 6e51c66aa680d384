// A painting program's window measured from the outside, as a person's mouse drives it: real X
// input through the X server's test extension, what the window shows through XGetImage, the
// CPU the program uses from /proc.
//
//   window_probe key TITLE KEYSYM        types a key (the pointer over the window's middle)
//   window_probe lat TITLE MOVES         ink latency while drawing: the pointer moves 16 window
//                                        pixels at a time at random 2-22 ms gaps; the time until
//                                        the pixel 8 behind it changes; prints median and p99
//   window_probe press TITLE PRESSES     first-point latency: the button goes down at a fresh
//                                        place; the time until the pixel under it changes
//   window_probe stroke TITLE PID        CPU of PID while 2,000 motion events come at 1 kHz
//   window_probe hold TITLE PID SECONDS  CPU of PID while the button is held still
//   window_probe idle PID SECONDS        CPU of PID while nothing happens
//   window_probe shown TITLE RUNS PROGRAM DIR...
//                                        start: PROGRAM started in each DIR in turn, RUNS times,
//                                        until its window shows the greeting; median per DIR
//   window_probe listing TITLE RUNS PROGRAM DIR
//                                        the load browser: PROGRAM started in DIR RUNS times, the
//                                        greeting acknowledged, then L; from the key to the box
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "x_window_search.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// CPU time of every thread of the process, in nanoseconds, from the scheduler's own count.
double CpuNs(int pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) total += ns;
    }
    closedir(dir);
    return total;
}

// Where a window lies on the root.
struct Place {
    int left = 0, top = 0, width = 0, height = 0;
};

// The X display, with the test extension that real input comes through; nothing without one.
Display* OpenDisplay() {
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "window_probe: no X display with the test extension\n");
        if (display != nullptr) XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

// Whether a window of that title is shown; where it lies if so.
bool FindShown(Display* display, const std::string& title, Place& place) {
    const Window root = DefaultRootWindow(display);
    const Window window = kleckso::FindWindowByTitle(display, root, title);
    XWindowAttributes a{};
    if (window == 0 || XGetWindowAttributes(display, window, &a) == 0 ||
        a.map_state != IsViewable) {
        return false;
    }
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &place.left, &place.top, &child);
    place.width = a.width;
    place.height = a.height;
    return true;
}

unsigned long RootPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A key typed with the pointer over the window's middle.
void TypeKey(Display* display, const Place& place, const char* keysym) {
    XTestFakeMotionEvent(display, -1, place.left + place.width / 2, place.top + place.height / 2,
                         CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

struct Probe {
    Display* display = nullptr;
    Place window;

    bool Open(const std::string& title) {
        display = OpenDisplay();
        if (display == nullptr) return false;
        for (int tries = 0; tries < 500; ++tries) {
            if (FindShown(display, title, window)) return true;
            SleepMs(20);
        }
        std::fprintf(stderr, "window_probe: no window \"%s\"\n", title.c_str());
        return false;
    }
    void Move(int x, int y) {
        XTestFakeMotionEvent(display, -1, window.left + x, window.top + y, CurrentTime);
        XFlush(display);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    unsigned long Pixel(int x, int y) {
        return RootPixel(display, window.left + x, window.top + y);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

int Latency(Probe& probe, int moves) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> gap(2, 22);
    std::vector<double> latencies;
    int missed = 0;
    const int perRow = 25, x0 = probe.window.width / 8, y0 = probe.window.height / 4;
    for (int i = 0; i < moves; ++i) {
        const int row = i / perRow, step = i % perRow + 1, y = y0 + 12 * row;
        if (step == 1) {
            if (row > 0) probe.Button(false);
            probe.Move(x0, y);
            SleepMs(100);
            probe.Button(true);
            SleepMs(300);
        }
        const int x = x0 + 16 * step;
        const unsigned long before = probe.Pixel(x - 8, y);
        const auto start = Clock::now();
        probe.Move(x, y);
        bool changed = false;
        while (Since(start) < 1000 && !(changed = probe.Pixel(x - 8, y) != before)) {}
        if (changed) {
            latencies.push_back(Since(start));
        } else {
            ++missed;
        }
        SleepMs(gap(random));
    }
    probe.Button(false);
    std::printf("latency_median_ms=%.3f latency_p99_ms=%.3f moves=%d missed=%d\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), moves, missed);
    return 0;
}

// The first point of a stroke: the button goes down with the pointer still, at a place not drawn
// on yet, and the pixel under the pointer is watched.
int Press(Probe& probe, int presses) {
    std::vector<double> latencies;
    int missed = 0;
    const int perRow = 25, x0 = probe.window.width / 8, y0 = probe.window.height * 5 / 8;
    for (int i = 0; i < presses; ++i) {
        const int x = x0 + 16 * (i % perRow), y = y0 + 12 * (i / perRow);
        probe.Move(x, y);
        SleepMs(60);
        const unsigned long before = probe.Pixel(x, y);
        const auto start = Clock::now();
        probe.Button(true);
        bool changed = false;
        while (Since(start) < 1000 && !(changed = probe.Pixel(x, y) != before)) {}
        if (changed) {
            latencies.push_back(Since(start));
        } else {
            ++missed;
        }
        probe.Button(false);
        SleepMs(60);
    }
    std::printf("first_point_median_ms=%.3f first_point_p99_ms=%.3f presses=%d missed=%d\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), presses, missed);
    return 0;
}

// Motion events at 1 kHz, zigzagging over 600 window pixels in steps of 2.
int Stroke(Probe& probe, int pid) {
    const int x0 = probe.window.width / 8, y0 = probe.window.height / 2;
    probe.Move(x0, y0);
    SleepMs(100);
    probe.Button(true);
    SleepMs(200);
    const double cpu = CpuNs(pid);
    const auto start = Clock::now();
    int position = 0, direction = 2;
    for (int i = 0; i < 2000; ++i) {
        position += direction;
        if (position >= 600 || position <= 0) direction = -direction;
        probe.Move(x0 + position, y0 + (i / 300) % 40);
        const double next = (i + 1) * 1.0;
        SleepMs(next - Since(start));
    }
    XSync(probe.display, False);
    const double wallMs = Since(start);
    std::printf("stroke_cpu_pct=%.2f events=2000 wall_ms=%.0f\n",
                100.0 * (CpuNs(pid) - cpu) / 1e6 / wallMs, wallMs);
    probe.Button(false);
    return 0;
}

int Idle(int pid, double seconds, const char* name) {
    const double cpu = CpuNs(pid);
    const auto start = Clock::now();
    SleepMs(seconds * 1000);
    std::printf("%s_cpu_pct=%.3f seconds=%.0f\n", name,
                100.0 * (CpuNs(pid) - cpu) / 1e6 / Since(start), seconds);
    return 0;
}

int Hold(Probe& probe, int pid, double seconds) {
    const int x0 = probe.window.width / 8, y0 = probe.window.height * 3 / 4;
    probe.Move(x0, y0);
    SleepMs(100);
    probe.Button(true);
    probe.Move(x0 + 20, y0);
    SleepMs(500);
    Idle(pid, seconds, "held_still");
    probe.Button(false);
    return 0;
}

// A point of the greeting's panel as the greeting leaves it, once it is surely there.
struct Greeting {
    int x = 0, y = 0;
    unsigned long pixel = 0;
};

struct Started {
    pid_t child = -1;
    Place window;
    double shownMs = -1; // from the fork to the greeting
};

// Waits until the pixel is (or, with want false, is no longer) the colour; false after 10 s.
bool AwaitPixel(Display* display, int x, int y, unsigned long colour, bool want) {
    const auto start = Clock::now();
    while (Since(start) < 10000) {
        if ((RootPixel(display, x, y) == colour) == want) return true;
    }
    return false;
}

// PROGRAM started in the directory, until its window shows the greeting; shownMs stays -1 when
// it does not within 10 s.
Started Launch(Display* display, const std::string& title, const char* program,
               const char* directory, Greeting& greeting, bool learn) {
    Started started;
    const auto start = Clock::now();
    started.child = fork();
    if (started.child == 0) {
        if (chdir(directory) != 0) _exit(127);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Place& at = started.window;
    while (Since(start) < 10000) {
        if (!FindShown(display, title, at)) continue;
        if (learn) {
            SleepMs(1500);
            // Inside the greeting's panel, left of its text, as the page's figures watch it.
            greeting.x = at.left + at.width * 305 / 640;
            greeting.y = at.top + at.height / 2 - at.height * 7 / 480;
            greeting.pixel = RootPixel(display, greeting.x, greeting.y);
            // Black is the screen's, not the greeting's: the window does not show what it should.
            if (greeting.pixel == 0) break;
        }
        if (RootPixel(display, greeting.x, greeting.y) == greeting.pixel) {
            started.shownMs = Since(start);
            break;
        }
    }
    return started;
}

// Killed, and its window awaited gone, so the next start finds none.
void Stop(Display* display, const std::string& title, const Started& started) {
    kill(started.child, SIGKILL);
    waitpid(started.child, nullptr, 0);
    while (kleckso::FindWindowByTitle(display, DefaultRootWindow(display), title) != 0) {
        SleepMs(1);
    }
}

double StartOnce(Display* display, const std::string& title, const char* program,
                 const char* directory, Greeting& greeting, bool learn) {
    const Started started = Launch(display, title, program, directory, greeting, learn);
    Stop(display, title, started);
    return started.shownMs;
}

// A point inside the load browser's box, away from its text, as the box leaves it.
struct Box {
    unsigned long pixel = 0;
};

// The greeting acknowledged, then the load browser asked for with L: from the key to the box on
// the window. The program draws the box, lists the directory and shows the first name before it
// polls again, so the box comes to the window with its names.
double ListingOnce(Display* display, const std::string& title, const char* program,
                   const char* directory, Greeting& greeting, Box& box, bool learn) {
    const Started started = Launch(display, title, program, directory, greeting, false);
    double listed = -1;
    const Place& at = started.window;
    const int x = at.left + at.width * 25 / 640;
    const int y = at.top + at.height * 38 / 480;
    if (started.shownMs >= 0) {
        TypeKey(display, at, "Return");
        if (AwaitPixel(display, greeting.x, greeting.y, greeting.pixel, false)) {
            SleepMs(300);
            const unsigned long before = RootPixel(display, x, y);
            const auto start = Clock::now();
            TypeKey(display, at, "l");
            if (learn) {
                SleepMs(1500);
                box.pixel = RootPixel(display, x, y);
                if (box.pixel != before) listed = 0;
            } else if (AwaitPixel(display, x, y, box.pixel, true)) {
                listed = Since(start);
            }
        }
    }
    Stop(display, title, started);
    return listed;
}

int Listing(const std::string& title, int runs, const char* program, const char* directory) {
    Display* display = OpenDisplay();
    if (display == nullptr) return 2;
    Greeting greeting;
    Box box;
    if (StartOnce(display, title, program, directory, greeting, true) < 0 ||
        ListingOnce(display, title, program, directory, greeting, box, true) < 0) {
        std::fprintf(stderr, "window_probe: no load browser in \"%s\"\n", title.c_str());
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double ms = ListingOnce(display, title, program, directory, greeting, box, false);
        if (ms < 0) {
            std::fprintf(stderr, "window_probe: no load browser in %s\n", directory);
            return 1;
        }
        times.push_back(ms);
    }
    std::printf("listed_median_ms=%.2f runs=%d\n", Percentile(times, 0.5), runs);
    XCloseDisplay(display);
    return 0;
}

int Shown(const std::string& title, int runs, const char* program, int count, char** dirs) {
    Display* display = OpenDisplay();
    if (display == nullptr) return 2;
    Greeting greeting;
    if (StartOnce(display, title, program, dirs[0], greeting, true) < 0) {
        std::fprintf(stderr, "window_probe: no greeting in a window \"%s\"\n", title.c_str());
        return 1;
    }
    std::vector<std::vector<double>> times(static_cast<std::size_t>(count));
    for (int run = 0; run < runs; ++run) {
        for (int d = 0; d < count; ++d) {
            const double ms = StartOnce(display, title, program, dirs[d], greeting, false);
            if (ms < 0) {
                std::fprintf(stderr, "window_probe: no greeting in %s\n", dirs[d]);
                return 1;
            }
            times[static_cast<std::size_t>(d)].push_back(ms);
        }
    }
    for (int d = 0; d < count; ++d) {
        std::printf("shown_median_ms=%.2f dir=%s\n",
                    Percentile(times[static_cast<std::size_t>(d)], 0.5), dirs[d]);
    }
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "idle" && argc == 4) return Idle(std::atoi(argv[2]), std::atof(argv[3]), "idle");
    if (what == "listing" && argc == 6) {
        return Listing(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    }
    if (what == "shown" && argc >= 6) {
        return Shown(argv[2], std::atoi(argv[3]), argv[4], argc - 5, argv + 5);
    }
    Probe probe;
    if (argc < 3 || !probe.Open(argv[2])) {
        if (argc < 3)
            std::fprintf(stderr, "usage: see the comment at the top of window_probe.cpp\n");
        return 2;
    }
    if (what == "key" && argc == 4) {
        TypeKey(probe.display, probe.window, argv[3]);
        return 0;
    }
    if (what == "lat" && argc == 4) return Latency(probe, std::atoi(argv[3]));
    if (what == "press" && argc == 4) return Press(probe, std::atoi(argv[3]));
    if (what == "stroke" && argc == 4) return Stroke(probe, std::atoi(argv[3]));
    if (what == "hold" && argc == 5) return Hold(probe, std::atoi(argv[3]), std::atof(argv[4]));
    std::fprintf(stderr, "window_probe: bad arguments\n");
    return 2;
}
