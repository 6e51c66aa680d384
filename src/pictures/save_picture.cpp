/*
 * Asks for a name and writes the screen to a picture file, a header first and then the non-black
 * pixels. SavePicture runs the steps in order: AskFileName, create, header, ScanScreen, commit.
 * The mouse is still hidden when AskFileName confirms and is shown again on the way out, whether
 * by FailSave, ShowSuccess or SavePicture itself. State.DialogAnswer tells the scan that the user
 * stopped it.
 */
#include "pictures/save_picture.h"

#include <string>

#include "dialogs/file_name_entry.h"
#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "pictures/file_error_box.h"
#include "pictures/picture_file.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {

// Gives false when the user cancelled.
bool AskFileName() {
    MouseHide();
    OpenLineBox(266);
    State.Box = BoxKind::NameField;
    SetColor(Black);
    SetTextJustify(LeftText, CenterText);
    OutTextXY(LineTextX, LineTextY, "Speichern Datei:          ");
    for (const EntryMark& mark : EntryMarks) OutTextXY(mark.x, mark.y, mark.text);
    MouseShow();
    State.FileName.clear();
    // Any result but these two calls the editor again on the same State.FileName.
    do {
        EditFileName(163, LineTextY, State.FileName, State.EntryResult, 0);
    } while (State.EntryResult != ResultConfirm && State.EntryResult != ResultCancel);
    SetColor(State.DrawColour);
    MouseHide();
    CloseBox();
    if (State.EntryResult == ResultCancel) {
        MouseShow();
        return false;
    }
    // The mouse stays hidden here, so that GetPixel reads the picture and not the pointer.
    return true;
}

// The temporary file goes, so an earlier picture of that name stays as it was.
void FailSave(RecordFile& file, int16_t code) {
    CloseRecordFile(file);
    ShowFileError(code);
    MouseShow();
}

// After Failed the file is closed and the error shown; after the other two it is still open and
// has to be committed.
enum class ScanOutcome { Completed, Stopped, Failed };

// Column by column, one record per non-black pixel; the user may stop before any pixel.
ScanOutcome ScanScreen(RecordFile& file) {
    // GetMaxX is the last column, not the count: 639 means 640 columns, hence the <= in both
    // loops.
    const auto maxX = static_cast<uint16_t>(GetMaxX());
    for (uint16_t x = 0; x <= maxX; ++x) {
        const auto maxY = static_cast<uint16_t>(GetMaxY());
        for (uint16_t y = 0; y <= maxY; ++y) {
            if (AbortRequested()) ConfirmAbort();
            // Tested before the pixel is written, so a stop at the very first pixel leaves a file
            // with the header alone.
            if (State.DialogAnswer == YesAnswer) return ScanOutcome::Stopped;
            const int16_t result =
                WritePixel(file, x, y, GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
            if (result != ioOk) {
                FailSave(file, result);
                return ScanOutcome::Failed;
            }
        }
    }
    return ScanOutcome::Completed;
}

void ShowSuccess() {
    OpenLineBox(268);
    State.Box = BoxKind::Notice;
    SetColor(Black);
    OutTextXY(LineTextX, LineTextY, "Bild erfolgreich gespeichert.");
    MouseShow();
    State.DialogAnswer = 0;
    WaitForAcknowledge();
    MouseHide();
    CloseBox();
    State.DialogAnswer = 0;
    MouseShow();
}

} // namespace

void SavePicture() {
    if (!AskFileName()) return;

    RecordFile file;
    int16_t result = CreateRecordFile(file, State.FileName + std::string(PictureExtension));
    if (result != ioOk) {
        FailSave(file, result);
        return;
    }
    result = WritePictureRecord(file, HeaderRecord(State.GraphDriver, State.GraphMode));
    if (result != ioOk) {
        FailSave(file, result);
        return;
    }
    // A J left by an earlier question would end the scan at once.
    State.DialogAnswer = 0;
    const ScanOutcome outcome = ScanScreen(file);
    if (outcome == ScanOutcome::Failed) return;

    // A stopped scan still leaves a valid picture; only now does it replace the target.
    result = CommitRecordFile(file);
    if (result != ioOk) {
        FailSave(file, result);
        return;
    }
    if (outcome == ScanOutcome::Stopped) {
        MouseShow();
        return;
    }
    NotePictureKept(State.FileName + std::string(PictureExtension), true);
    ShowSuccess();
}

} // namespace kleckso
