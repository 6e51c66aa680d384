#include "shell/upload.h"

#include "convert/convert.h"
#include "convert/upload.h"
#include "dialogs/pop_up_box.h"
#include "pictures/file_error_box.h"
#include "pictures/picture_file.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {

// The box of the file error, over the main loop waiting; afterwards the drawing defaults that
// every dialog relies on, and the pointer, are as the main loop had them.
void Refuse(int16_t code) {
    ShowFileError(code);
    SetTextJustify(CenterText, CenterText);
    SetFillStyle(SolidFill, PanelColour);
    MouseShow();
}

} // namespace

PageFileTaken TakeInUpload(const PageFile& file, std::string& storedName) {
    // The program has one box at a time.
    if (State.BoxOpen) return PageFileTaken::Later;
    Palette palette{};
    std::string error;
    std::string picture;
    int16_t code = 0;
    if (!LoadPalette(palette, error) || !UploadedPicture(file, palette, picture, code)) {
        Refuse(code);
        return PageFileTaken::Refused;
    }
    const std::string name = UploadName(file.fileName);
    code = StoreUploadedPicture(name, picture);
    if (code != ioOk) {
        Refuse(code);
        return PageFileTaken::Refused;
    }
    storedName = Cp437ToUtf8(name) + std::string(PictureExtension);
    return PageFileTaken::Kept;
}

} // namespace kleckso
