/*
 * Lets the user pick a picture from the current directory in a one-line box and then draws it on
 * the screen. FileList holds the entries, directories before pictures, counted from 1; Browse
 * shows one entry, waits for a key or a click, wipes the entry and moves on. Keys and clicks meet
 * in State.EntryResult, and the name shown last stays in State.FileName, which LoadDialog hands to
 * the loader. State.DialogAnswer carries back whether the load failed or was stopped, so it is
 * cleared before and after.
 */
#include "pictures/load_dialog.h"

#include <string>
#include <string_view>

#include "dialogs/file_name_entry.h"
#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "pictures/load_picture.h"
#include "pictures/picture_file.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {

constexpr std::size_t MaxEntryName = 12;

constexpr int16_t NameX = 131;

// Negative, because WaitForAction stores the second byte of an extended key with its sign turned
// and a plain character as it is, so the two cannot be confused.
constexpr int16_t ActionPrevious = -static_cast<int16_t>(ScanUp);
constexpr int16_t ActionNext = -static_cast<int16_t>(ScanDown);
constexpr int16_t ActionFirst = -static_cast<int16_t>(ScanHome);
constexpr int16_t ActionLast = -static_cast<int16_t>(ScanEnd);

// Clicks count in the band of the marks and in these columns (inclusive) at the release.
struct ClickZone {
    int16_t left, right;
    int16_t result;
};
// The columns do not overlap, so a release hits at most one zone: x = 245 gives ActionPrevious, x
// = 249 ActionNext.
constexpr ClickZone ClickZones[] = {
    {229, 238, ResultConfirm},  // the tick
    {259, 269, ResultCancel},   // X
    {249, 258, ActionNext},     // down arrow
    {239, 248, ActionPrevious}, // up arrow
};

struct Mark {
    int16_t x, y;
    std::string_view text; // code page 437
};
constexpr Mark Marks[] = {
    {LineTextX, LineTextY, "Laden Datei:"},
    {230, 30, "\xFB"},
    {240, 31, "\x1E"},
    {250, 31, "\x1F"},
    {261, 31, "X"},
};

void AddEntry(std::string_view name, uint8_t isDirectory) {
    FileList.FileCount = static_cast<uint8_t>(FileList.FileCount + 1);
    FileEntry& entry = FileList.Entries[FileList.FileCount];
    entry.Name = std::string(name.substr(0, MaxEntryName));
    entry.IsDirectory = isDirectory;
}

void ListSubdirectories() {
    SearchRec rec;
    int16_t found = FindFirst("*.*", faDirectory | faArchive, rec);
    while (found == 0 && FileList.FileCount < MaxFileEntries) {
        // The search also returns plain files, so the attribute has to be faDirectory exactly.
        // Only "." is dropped; ".." is kept as the way up.
        if (rec.Attr == faDirectory && rec.Name != ".") AddEntry(rec.Name, 1);
        found = FindNext(rec);
    }
}

void ListPictures() {
    SearchRec rec;
    int16_t found = FindFirst("*" + std::string(PictureExtension), faAnyFile, rec);
    while (found == 0 && FileList.FileCount < MaxFileEntries) {
        const std::string_view name = rec.Name;
        // HAUS.KL! is listed as HAUS, since LoadPictureFile appends the extension again.
        AddEntry(name.substr(0, name.find('.')), 0);
        found = FindNext(rec);
    }
}

void DrawBrowser() {
    MouseHide();
    OpenLineBox(277);
    State.Box = BoxKind::Browser;
    SetColor(Black);
    SetTextJustify(LeftText, CenterText);
    for (const Mark& mark : Marks) OutTextXY(mark.x, mark.y, mark.text);
    MouseShow();
}

// The first picture; without one the last directory; with an empty list position 1.
uint8_t InitialSelection() {
    // Three directories and two pictures give 4, three directories alone give 3. This relies on
    // BuildFileList listing the directories first.
    uint8_t index = 1;
    while (FileList.Entries[index].IsDirectory == 1 && index < FileList.FileCount) ++index;
    return index;
}

void ShowEntry(uint8_t index) {
    const FileEntry& entry = FileList.Entries[index];
    State.FileName = entry.Name;
    SetColor(entry.IsDirectory == 1 ? Blue : Black);
    MouseHide();
    OutTextXY(NameX, LineTextY, State.FileName);
    MouseShow();
}

void EraseEntry() {
    MouseHide();
    // Printing the same text in the panel's colour wipes it, so State.FileName must still hold
    // what ShowEntry drew.
    SetColor(PanelColour);
    OutTextXY(NameX, LineTextY, State.FileName);
    MouseShow();
}

// Decided by the position at which every button is up again.
void TakeClick() {
    int16_t x = 0, y = 0;
    WaitForButtonsUp(x, y);
    for (const ClickZone& zone : ClickZones) {
        // Outside the zones EntryResult keeps its value, and WaitForAction goes on waiting if that
        // is still 0.
        if (x >= zone.left && x <= zone.right) State.EntryResult = zone.result;
    }
}

void WaitForAction() {
    State.EntryResult = 0;
    while (State.EntryResult == 0) {
        if (KeyPressed()) {
            const uint8_t ch = ReadKey();
            if (ch == 0) {
                State.EntryResult = static_cast<int16_t>(-static_cast<int16_t>(ReadKey()));
            } else {
                State.EntryResult = ch;
            }
        }
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseStatus(buttons, x, y);
        if (buttons != 0 && y > MarkBandAbove && y < MarkBandBelow) TakeClick();
    }
}

void Move(uint8_t& index) {
    switch (State.EntryResult) {
    case ActionNext:
        if (index < FileList.FileCount) ++index;
        break;
    case ActionPrevious:
        if (index > 1) --index;
        break;
    case ActionFirst:
        index = 1;
        break;
    case ActionLast:
        // An empty list leaves index at 1, because the entries count from 1.
        if (FileList.FileCount > 0) index = FileList.FileCount;
        break;
    default:
        break;
    }
}

// Browses until a picture is chosen or the browser is cancelled; entering a directory changes
// the current directory for good and lists it anew.
void Browse() {
    for (;;) {
        BuildFileList();
        uint8_t selected = InitialSelection();
        do {
            ShowEntry(selected);
            WaitForAction();
            EraseEntry();
            Move(selected);
        } while (State.EntryResult != ResultConfirm && State.EntryResult != ResultCancel);

        const FileEntry& entry = FileList.Entries[selected];
        if (State.EntryResult == ResultCancel || entry.IsDirectory == 0) return;
        // entry refers into FileList, so it is used before the next pass rebuilds the list.
        if (FileList.FileCount > 0) ChDir(entry.Name);
    }
}

void ShowLoadSuccess() {
    OpenLineBox(235);
    State.Box = BoxKind::Notice;
    SetColor(Black);
    OutTextXY(LineTextX, LineTextY, "Bild erfolgreich geladen.");
    MouseShow();
    WaitForAcknowledge();
    MouseHide();
    CloseBox();
}

} // namespace

void BuildFileList() {
    FileList.FileCount = 0;
    // position is a uint8_t, so MaxFileEntries has to stay below 255 for this loop to end.
    for (uint8_t position = 1; position <= MaxFileEntries; ++position) {
        FileList.Entries[position] = FileEntry{};
    }
    ListSubdirectories();
    ListPictures();
}

void LoadDialog() {
    DrawBrowser();
    Browse();

    SetColor(State.DrawColour);
    MouseHide();
    CloseBox();
    if (State.EntryResult == ResultCancel) {
        MouseShow();
        return;
    }

    // The loader draws only while this is not J; an answer left from an earlier question would
    // keep it from drawing any pixel.
    State.DialogAnswer = 0;
    LoadPictureFile(State.FileName, true);
    if (State.DialogAnswer != YesAnswer) ShowLoadSuccess();

    MouseShow();
    State.DialogAnswer = 0;
}

} // namespace kleckso
