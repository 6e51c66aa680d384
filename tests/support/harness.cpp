/*
 * Brings the shared state and the platform to a known start for an in-process test and reads the
 * picture back as text. StartHeadless resets both, loads the script and sets the display before
 * InitGraph, then sets the drawing defaults; a bad script or a failed InitGraph is recorded as a
 * test failure and also thrown, so the test body does not go on. StopHeadless only resets again.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/services/script.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

void ThrowScriptEnded(const std::string& message) {
    throw ScriptEnded(message);
}

// A box left open by a failed test would otherwise leak.
void FreeBox() {
    FreeMem(State.BoxImage, State.BoxImageSize);
    State.BoxImage = nullptr;
    State.BoxOpen = false;
}

void ResetPlatform() {
    // FreeBox takes the box's pointer and size from State, so it has to run before State is reset.
    FreeBox();
    ResetPlatformState();
    ResetSharedState();
}

} // namespace

void StartHeadless(std::string_view script, int16_t driver, int16_t mode) {
    ResetPlatform();
    std::string error;
    if (!LoadScriptText(script, error)) {
        ADD_FAILURE() << "bad script: " << error;
        throw std::runtime_error("bad script: " + error);
    }
    SetScriptEndAction(ThrowScriptEnded);
    SetDisplay(MakeHeadlessDisplay());
    Config.adapter = driver == EGA64 ? Adapter::Ega64 : Adapter::Vga; // one that offers the mode

    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data/");
    const int16_t result = GraphResult();
    if (result != grOk) {
        ADD_FAILURE() << "InitGraph(" << driver << ", " << mode << ") failed: " << result << " "
                      << GraphErrorMsg(result);
        throw std::runtime_error("InitGraph failed");
    }
    MouseReset();

    State.GraphDriver = driver;
    State.GraphMode = mode;
    // Integer division: a largest x of 639 gives 319.
    State.CentreX = static_cast<int16_t>(GetMaxX() / 2);
    State.CentreY = static_cast<int16_t>(GetMaxY() / 2);
    SetTextJustify(CenterText, CenterText);
    SetFillStyle(SolidFill, 7);
    SetColor(0);
    State.DrawColour = 15;
    MouseHide();
}

void StopHeadless() {
    ResetPlatform();
}

std::string ScreenRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            // Screen.maxY is the last visible row, hence <=, while ScreenWidth is a count, hence
            // <.
            const bool onScreen = x >= 0 && x < ScreenWidth && y >= 0 && y <= Screen.maxY;
            // The mask keeps the index within the 16 digits: 0x1A reads as 'a'.
            out += onScreen ? Hex[Screen.pixels[static_cast<std::size_t>(y) * ScreenWidth +
                                                static_cast<std::size_t>(x)] &
                                  0x0F]
                            : '0';
        }
        out += '\n';
    }
    return out;
}
