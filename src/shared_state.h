#pragma once
// The state that the routines of all subsystems share. One instance, so a test can reset it.
#include <array>
#include <cstdint>
#include <string>

namespace kleckso {

// What the one pop-up box is for, so that a device around the screen can offer the keys it
// takes.
enum class BoxKind : uint8_t {
    None,
    Greeting,
    Question,  // Yes/No
    Notice,    // an information box that waits for a key
    FileError, // the file error box, the notice of a file's resolution too
    Colours,
    Help,
    NameField,
    Browser,
    Farewell,
};

struct SharedState {
    uint8_t DrawColour = 15; // colour of freehand strokes
    int16_t CentreX = 0;     // GetMaxX div 2 of the mode in use
    int16_t CentreY = 0;     // GetMaxY div 2
    int16_t SavedMouseX = 0; // pointer position before a confining dialog
    int16_t SavedMouseY = 0;
    uint8_t DialogAnswer = 0; // last answer of a confirmation; "J" after a failed load
    int16_t EntryResult = 0;  // ResultConfirm, ResultCancel, or minus an extended key's scan code
    std::string FileName;     // code page 437, without ".KL!"
    int16_t GraphDriver = 0;
    int16_t GraphMode = 0;
    std::string NoticeLine; // at most 46 characters, code page 437

    // The one pop-up box; there is never more than one.
    int16_t BoxX = 0;
    int16_t BoxY = 0;
    uint8_t* BoxImage = nullptr; // from GetMem, in the graphics device's image format
    uint16_t BoxImageSize = 0;
    bool BoxOpen = false; // only checked by assertions
    BoxKind Box = BoxKind::None;
};

extern SharedState State;

// The load dialog's list of the current directory.
constexpr uint8_t MaxFileEntries = 99;

struct FileEntry {
    std::string Name; // code page 437, at most 12 characters
    uint8_t IsDirectory = 1;
};

struct FileListState {
    std::array<FileEntry, MaxFileEntries + 1> Entries; // positions 1 to 99; 0 unused
    uint8_t FileCount = 0;
};

extern FileListState FileList;

// Back to the values the program starts with, the load dialog's list too.
void ResetSharedState();

} // namespace kleckso
