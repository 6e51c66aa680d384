#include "pictures/load_picture.h"

#include <string>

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

// Every failure ends the same way; the caller has closed the file, if it was open.
void FailLoad(int16_t code, bool ShowMouseAfterError) {
    ShowFileError(code);
    if (ShowMouseAfterError) MouseShow();
    State.DialogAnswer = YesAnswer;
}

// A file made in another mode is drawn all the same, after a notice; there are no other modes.
void NoticeOtherResolution(uint16_t fileMode) {
    if (fileMode != static_cast<uint16_t>(State.GraphMode) && fileMode < ModeHeights.size()) {
        ShowFileError(NoticeForMode(fileMode));
    }
}

} // namespace

void LoadPictureFile(std::string_view name, bool ShowMouseAfterError) {
    LoadPictureFromFile(std::string(name) + std::string(PictureExtension), ShowMouseAfterError);
}

void LoadPictureFromFile(std::string_view fileName, bool ShowMouseAfterError) {
    RecordFile file;
    int16_t result = OpenRecordFile(file, fileName);
    if (result != ioOk) {
        FailLoad(result, ShowMouseAfterError);
        return;
    }

    // A failure after the open closes the file before the error box shows.
    const auto fail = [&](int16_t code) {
        CloseRecordFile(file);
        FailLoad(code, ShowMouseAfterError);
    };

    // The header, when the file holds anything: an empty file is an empty picture.
    PictureRecord record;
    switch (ReadHeader(file, record, result)) {
    case RecordRead::Failed:
        return fail(result);
    case RecordRead::NoHeader:
        ReportFileFault(file, "no picture header");
        return fail(0);
    case RecordRead::Record:
        NoticeOtherResolution(record.Y);
        break;
    case RecordRead::End:
        break;
    }

    // The records are drawn until the file ends or the user stops the load.
    while (State.DialogAnswer != YesAnswer) {
        const RecordRead read = ReadPixel(file, record, result);
        if (read == RecordRead::End) break;
        if (read != RecordRead::Record) return fail(result);
        // Off-screen positions are clipped; a colour above 15 is taken modulo 16.
        PutPixel(static_cast<int16_t>(record.X), static_cast<int16_t>(record.Y), record.Colour);
        if (AbortRequested()) ConfirmAbort();
    }
    CloseRecordFile(file);
    if (State.DialogAnswer != YesAnswer) NotePictureKept(std::string(fileName), false);
}

} // namespace kleckso
