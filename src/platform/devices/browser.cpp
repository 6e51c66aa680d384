// The browser display: the screen on the page's canvas, the page's pointer and key events folded
// into the polled mouse driver and keyboard buffer. The program's polling loops stay as they
// are: a poll hands control back to the browser now and then, and while the program waits for
// input it sleeps until the page sees some.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/file_fault.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/devices/active_display.h"
#include "platform/devices/browser_host.h"
#include "platform/devices/browser_keys.h"
#include "platform/devices/key_translation.h"
#include "platform/devices/mouse_queue.h"
#include "platform/devices/pointer_shape.h"
#include "platform/devices/poll.h"
#include "platform/devices/poll_pacer.h"
#include "platform/devices/wall_page.h"
#include "platform/devices/window_frame.h"
#include "platform/display.h"
#include "platform/page.h"

namespace kleckso {

namespace {

// The page's button bits are the driver's: left, right, middle.
constexpr std::array<uint16_t, 3> DriverButtons{1, 2, 4};

// Draws the picture (palette indices turned into RGBA) on the canvas: its rows from first on.
EM_JS(void, JsShow, (const uint8_t* rgba, int height, int first, int rows), {
    Module.kleckso.show(HEAPU8.subarray(rgba, rgba + 640 * height * 4), height, first, rows);
});
EM_ASYNC_JS(void, JsYield, (), { await Module.kleckso.yieldToBrowser(); });
EM_ASYNC_JS(void, JsWaitForInput, (int timeoutMs),
            { await Module.kleckso.waitForInput(timeoutMs); });
EM_JS(void, JsWake, (), { Module.kleckso.wake(); });
EM_JS(void, JsToggleFullScreen, (), { Module.kleckso.toggleFullScreen(); });
// The program's state beside the screen: the open box, the colour of strokes, whether the
// screen differs from the picture last saved or loaded, and that picture's name.
EM_JS(void, JsPageState, (const char* box, int colour, int unsaved, const char* keptName),
      { Module.kleckso.state(UTF8ToString(box), colour, unsaved, UTF8ToString(keptName)); });
EM_JS(void, JsStatus, (const char* words), { Module.kleckso.status(UTF8ToString(words)); });

// What the page was last told of the program's state.
struct ToldState {
    std::string box;
    uint8_t colour = 0;
    bool unsaved = false;
    std::string keptName;
    bool operator==(const ToldState&) const = default;
};

// The files the page handed over, in the order they came; each waits for the program to wait
// with no box open.
std::deque<PageFile> PendingFiles;

struct BrowserDisplay final : Display, BrowserHost {
    bool open = false;
    // The canvas's pixels, one RGBA word each. Left uncleared: each picture writes every row it
    // shows before the page is given them, and clearing a screenful costs the start.
    std::unique_ptr<uint32_t[]> rgba{new uint32_t[ScreenPixels]};
    bool whole = true;
    int shownHeight = 0;
    bool pointerShown = false;
    int16_t pointerX = 0, pointerY = 0;
    PollPacer pacer{*this};

    KeyFolding folding;
    std::vector<HostKey> keys;
    bool driving = true;
    // Shot keys pressed since the last poll. The shot is taken in the poll, as the event comes
    // while the program sleeps, and a callback must not do the program's work.
    int shotsWanted = 0;
    // Print keys pressed since the last poll, handed to the print service in the poll alike.
    int printsWanted = 0;

    // The screen as the picture last saved or loaded left it; empty before any.
    std::vector<uint8_t> kept;
    int keptHeight = 0;
    ToldState told;
    bool toldOnce = false;
    // The screen changed since the class wall was last handed a batch.
    bool wallBehind = false;

    bool Open(std::string& reason) override;
    void Close() override { open = false; }
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool waiting, bool driveInput) override;
    void PictureKept(std::string_view name, bool saved) override;
    uint32_t PollsToLetPass() override { return open ? pacer.PollsToLetPass() : 0; }

    int64_t NowUs() override { return static_cast<int64_t>(emscripten_get_now() * 1000.0); }
    bool Behind() override;
    void Present() override;
    // The page cannot move the host pointer: after the program moved the driver's pointer, that
    // position holds until the host pointer moves again.
    void MoveHostPointer(int16_t, int16_t) override {}
    void GiveTurn() override { JsYield(); }
    // The page learns the program's state as the program goes to sleep, as it waits then.
    // A file is taken at the first poll that finds the program waiting, which is some polls after
    // it last drew: until then the polls come without a sleep, so that the file need not wait for
    // the next input or the safety wake-up. A button held (a stroke held still) sleeps as ever.
    // What the program drew goes to the class wall before it sleeps; a change the wall's feed
    // could not take yet (its looks are a batch's time apart) has the sleep end when it can.
    void SleepUntilInput(int timeoutMs) override {
        TellState();
        if (WallSending()) {
            WallLookNow = true;
            WallAtPoll();
            SendWallBatch();
        }
        if (!PendingFiles.empty() && Quiet.polls < QuietPollsForWaiting && Mouse.buttons == 0)
            return;
        if (wallBehind) timeoutMs = std::min(timeoutMs, WallLookMs);
        JsWaitForInput(timeoutMs);
    }

    // Hands the class wall what its feed queued.
    void SendWallBatch() {
        if (SendWallMessages() || !WallSending()) wallBehind = false;
    }
    int ScreenHeight() const { return std::clamp(Screen.maxY + 1, 1, MaxScreenHeight); }
    void Paint(int top, int bottom, bool withPointer);
    void GiveKeys(bool repeat = false);
    bool Unsaved() const;
    void TellState();
};

BrowserDisplay* Shown = nullptr;
PageFileHandler FileHandler = nullptr;
PageStateSource StateSource = nullptr;
bool TakingFile = false;

// Tells the page what became of its file: the name it is kept under, or empty.
EM_JS(void, JsFileTaken, (const char* storedName),
      { Module.kleckso.fileTaken(UTF8ToString(storedName)); });

// The files one after the other, until one must wait for a box to close.
void OfferPendingFiles() {
    if (FileHandler == nullptr || TakingFile) return;
    TakingFile = true;
    while (!PendingFiles.empty()) {
        std::string storedName;
        const PageFileTaken taken = FileHandler(PendingFiles.front(), storedName);
        if (taken == PageFileTaken::Later) break;
        PendingFiles.pop_front();
        JsFileTaken(storedName.c_str());
    }
    TakingFile = false;
}

bool BrowserDisplay::Open(std::string&) {
    open = true;
    whole = true;
    folding = KeyFolding{};
    // Nothing is shown yet: the first poll shows the screen whole, with what the program drew
    // meanwhile (the greeting), a picture sooner than an empty screen and then the greeting.
    pacer.Start();
    pacer.Queue().SetChordWindow(int64_t{Config.chordMs} * 1000);
    return true;
}

bool BrowserDisplay::Behind() {
    if (Screen.dirty || whole || pointerShown != Mouse.shown) return true;
    return Mouse.shown && (pointerX != Mouse.x || pointerY != Mouse.y);
}

// A black screen holds nothing to lose; any other differs unless it is the kept one.
bool BrowserDisplay::Unsaved() const {
    const std::size_t count = static_cast<std::size_t>(ScreenHeight()) * ScreenWidth;
    const uint8_t* pixels = Screen.pixels.data();
    const bool black =
        std::all_of(pixels, pixels + count, [](uint8_t p) { return (p & 0x0F) == 0; });
    if (black) return false;
    if (keptHeight != ScreenHeight()) return true;
    return !std::equal(pixels, pixels + count, kept.begin());
}

void BrowserDisplay::PictureKept(std::string_view name, bool saved) {
    const std::size_t count = static_cast<std::size_t>(ScreenHeight()) * ScreenWidth;
    kept.assign(Screen.pixels.begin(), Screen.pixels.begin() + static_cast<std::ptrdiff_t>(count));
    keptHeight = ScreenHeight();
    JsStatus((Cp437ToUtf8(name) + (saved ? " gespeichert." : " geladen.")).c_str());
    told.unsaved = false;
    TellState();
}

// Told when the program waits, and only what changed: a file error box says why it came, and
// the screen is compared with the kept picture only while no box covers it.
void BrowserDisplay::TellState() {
    if (StateSource == nullptr) return;
    const PageState state = StateSource();
    // The page names the picture the screen shows, as the one record of it has it.
    ToldState now{std::string(state.box), state.colour, told.unsaved, Cp437ToUtf8(PictureShown())};
    if (now.box.empty()) now.unsaved = Unsaved();
    if (now.box != told.box) {
        const std::optional<FileFault> fault = TakeFileFault();
        if (fault && state.fileError) JsStatus(FileFaultWords(*fault).c_str());
    }
    if (toldOnce && now == told) return;
    told = now;
    toldOnce = true;
    JsPageState(told.box.c_str(), told.colour, told.unsaved ? 1 : 0, told.keptName.c_str());
}

// The rows top to bottom anew from the screen, and the pointer over them.
void BrowserDisplay::Paint(int top, int bottom, bool withPointer) {
    std::array<uint32_t, 16> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb c = Screen.palette[i];
        colours[i] = 0xFF000000u | uint32_t{c.b} << 16 | uint32_t{c.g} << 8 | c.r;
    }
    uint32_t* out = rgba.get();
    const auto end = static_cast<std::size_t>(bottom + 1) * ScreenWidth;
    for (auto i = static_cast<std::size_t>(top) * ScreenWidth; i < end; ++i) {
        out[i] = colours[Screen.pixels[i] & 0x0F];
    }
    if (withPointer && Mouse.shown)
        DrawPointer(out, ScreenHeight(), Mouse.x, Mouse.y, 0xFF000000u, 0xFFFFFFFFu);
}

// Only the rows the program changed, and the pointer's where it was and where it is, are painted
// and handed to the page: a dialog or a stroke changes a few rows of a screenful, which was
// otherwise painted, copied and put on the canvas whole for every picture.
void BrowserDisplay::Present() {
    const int height = ScreenHeight();
    int top = height;
    int bottom = -1;
    const auto include = [&](int from, int to) {
        top = std::min(top, from);
        bottom = std::max(bottom, to);
    };
    if (whole || height != shownHeight) include(0, height - 1);
    if (Screen.dirty) include(Screen.changedTop, Screen.changedBottom);
    if (pointerShown) include(pointerY, pointerY + PointerSize - 1);
    if (Mouse.shown) include(Mouse.y, Mouse.y + PointerSize - 1);
    top = std::max(top, 0);
    bottom = std::min(bottom, height - 1);
    if (top <= bottom) Paint(top, bottom, true);
    if (Screen.dirty && WallSending()) wallBehind = true;
    JsShow(reinterpret_cast<const uint8_t*>(rgba.get()), height, top,
           std::max(0, bottom - top + 1));
    Screen.dirty = false;
    whole = false;
    shownHeight = height;
    pointerShown = Mouse.shown;
    pointerX = Mouse.x;
    pointerY = Mouse.y;
}

void BrowserDisplay::GiveKeys(bool repeat) {
    for (const HostKey& key : keys) {
        if (!driving) continue;
        if (key.kind == HostKey::Kind::MarkShot && !repeat) ++shotsWanted;
        // With printing on, the platform takes the print key as it takes the shot key.
        if (key.kind == HostKey::Kind::Char && key.code == KeyCtrlP && PrintKeyTaken()) {
            printsWanted += repeat ? 0 : 1;
            continue;
        }
        if (key.kind == HostKey::Kind::Char) QueueKey(key.code);
        if (key.kind == HostKey::Kind::Extended) QueueExtendedKey(key.code);
    }
    keys.clear();
}

// The pacing is the window's; the page adds the files it was handed, taken while the program
// waits, and the shots marked meanwhile.
void BrowserDisplay::Poll(PollKind kind, bool waiting, bool driveInput) {
    if (!open) return;
    // What the last poll queued for the class wall goes to the page first. The wall's look at
    // the screen comes before each sleep, after the program drew what the input asked for: a
    // look at every poll would see the screen before it, and hold the change a batch's time.
    SendWallBatch();
    driving = driveInput;
    if (!driveInput) shotsWanted = printsWanted = 0;
    if (waiting && kind == PollKind::MouseStatus) OfferPendingFiles();
    pacer.Poll(kind, waiting, driveInput);
    // After any sleep of this poll: the screen is the one the person saw at the key.
    for (; shotsWanted > 0; --shotsWanted) ShotKeyPressed();
    for (; printsWanted > 0; --printsWanted) PrintKeyPressed();
}

void Arrived() {
    if (Shown == nullptr) return;
    Shown->BrowserHost::Arrived();
    JsWake();
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
    if (Shown == nullptr) return EM_FALSE;
    const DomKey key = TranslateDomKey(event->key, event->code, event->shiftKey != 0,
                                       event->ctrlKey != 0, event->altKey != 0);
    if (key.fullScreen) {
        if (!event->repeat) JsToggleFullScreen();
        return EM_TRUE;
    }
    if (key.ignored) return EM_FALSE;
    FoldDomKey(Shown->folding, key, Shown->keys);
    Shown->GiveKeys(event->repeat != 0);
    Arrived();
    return key.suppress ? EM_TRUE : EM_FALSE;
}

} // namespace

} // namespace kleckso

using namespace kleckso;

extern "C" {

// A pointer event on the canvas: (px, py) in the canvas's own pixels of an area of w x h.
EMSCRIPTEN_KEEPALIVE void kleckso_pointer(int px, int py, int w, int h, int buttons) {
    if (Shown == nullptr || !Shown->driving) return;
    int16_t x = 0, y = 0;
    AreaToScreen(FrameRect{0, 0, w, h}, Shown->ScreenHeight(), px, py, x, y);
    MouseQueue& queue = Shown->pacer.Queue();
    const uint16_t before = queue.Latest().buttons;
    for (const uint16_t bit : DriverButtons) {
        const bool down = (buttons & bit) != 0;
        // The page hands its events over as they come: seen is when they came.
        if (down != ((before & bit) != 0))
            queue.ButtonChanged(bit, down, x, y, {Shown->NowUs(), std::nullopt});
    }
    if (queue.Latest().buttons == before) queue.Moved(x, y);
    Arrived();
}

// Text from the device keyboard's input field.
EMSCRIPTEN_KEEPALIVE void kleckso_text(const char* utf8) {
    if (Shown == nullptr) return;
    TranslateText(utf8, Shown->keys);
    Shown->GiveKeys();
    Arrived();
}

// A key of the page's button bar: a byte, or the scan code of an extended key.
EMSCRIPTEN_KEEPALIVE void kleckso_bar_key(int code, int extended) {
    if (Shown == nullptr) return;
    Shown->keys.push_back(
        {extended ? HostKey::Kind::Extended : HostKey::Kind::Char, static_cast<uint8_t>(code)});
    Shown->GiveKeys();
    Arrived();
}

// Whether leaving now would lose a picture: the screen as it is, unless a box covers it.
EMSCRIPTEN_KEEPALIVE int kleckso_unsaved() {
    if (Shown == nullptr) return 0;
    const bool covered = StateSource != nullptr && !StateSource().box.empty();
    return (covered ? Shown->told.unsaved : Shown->Unsaved()) ? 1 : 0;
}

// A key of the page's button bar by its DOM name ("ArrowLeft", "Enter"), as a key event gives it.
EMSCRIPTEN_KEEPALIVE void kleckso_bar_dom_key(const char* name) {
    if (Shown == nullptr) return;
    FoldDomKey(Shown->folding, TranslateDomKey(name, "", false, false, false), Shown->keys);
    Shown->GiveKeys();
    Arrived();
}

// The canvas's size in device pixels for an area of w x h device pixels.
EMSCRIPTEN_KEEPALIVE int kleckso_frame_width(int w, int h) {
    return PageFrame(w, h).w;
}
EMSCRIPTEN_KEEPALIVE int kleckso_frame_height(int w, int h) {
    return PageFrame(w, h).h;
}

// The screen without the pointer, as RGBA, for the page's own PNG; its rows in *height.
EMSCRIPTEN_KEEPALIVE const uint8_t* kleckso_screen_rgba(int* height) {
    static std::vector<uint8_t> copy;
    if (Shown == nullptr) return nullptr;
    *height = Shown->ScreenHeight();
    // Painted without the pointer: the next picture paints the pointer's rows anew anyway, and
    // every other row is as the canvas shows it.
    Shown->Paint(0, *height - 1, false);
    const auto* bytes = reinterpret_cast<const uint8_t*>(Shown->rgba.get());
    copy.assign(bytes, bytes + static_cast<std::size_t>(*height) * ScreenWidth * 4);
    return copy.data();
}

// A file for the program: a picture file, or a PNG's pixels as RGBA (width 0: the browser could
// not decode it) with one of its text chunks (an empty keyword: none).
EMSCRIPTEN_KEEPALIVE void kleckso_file(const char* fileName, int isPng, const uint8_t* data,
                                       int size, int width, int height, const char* keyword,
                                       const char* text) {
    PageFile file;
    file.fileName = fileName;
    file.isPng = isPng != 0;
    file.bytes.assign(data, data + std::max(size, 0));
    file.width = width;
    file.height = height;
    if (*keyword != '\0') file.texts.push_back({keyword, text});
    PendingFiles.push_back(std::move(file));
    Arrived();
}

} // extern "C"

namespace kleckso {

void SetPageFileHandler(PageFileHandler handler) {
    FileHandler = handler;
}

void SetPageStateSource(PageStateSource source) {
    StateSource = source;
}

void GivePageKeys(const std::vector<PageKey>& keys) {
    if (Shown == nullptr) return;
    for (const PageKey& key : keys)
        Shown->keys.push_back(
            {key.extended ? HostKey::Kind::Extended : HostKey::Kind::Char, key.code});
    Shown->GiveKeys();
    Arrived();
}

void TellPage(std::string_view words) {
    JsStatus(std::string(words).c_str());
}

void TellPageFileError(std::string_view fileName, int16_t code) {
    TellPage(FileFaultWords(FileFault{std::string(fileName), code, 0}));
}

std::unique_ptr<Display> MakeBrowserDisplay() {
    // The page's file system starts with every permission masked out, so that a saved picture
    // could not be read again; a desktop's usual mask it is.
    umask(022);
    auto display = std::make_unique<BrowserDisplay>();
    Shown = display.get();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, OnKeyDown);
    return display;
}

} // namespace kleckso
