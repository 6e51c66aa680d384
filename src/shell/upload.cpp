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
// What the status line says of a refused upload: the converter's rule for a PNG's size, or else
// what the error box's code means.
void TellRefusal(const PageFile& file, int16_t code) {
    std::string error;
    if (!file.isPng || file.width <= 0 ||
        SizeAccepted(static_cast<uint32_t>(file.width), static_cast<uint32_t>(file.height),
                     error)) {
        TellPageFileError(file.fileName, code);
        return;
    }
    std::string sizes;
    for (std::size_t i = 0; i < ModeHeights.size(); ++i) {
        sizes += (i == 0                        ? ""
                  : i + 1 == ModeHeights.size() ? " oder "
                                                : ", ") +
                 std::to_string(ScreenWidth) + "x" + std::to_string(ModeHeights[i]);
    }
    TellPage(file.fileName + ": " + std::to_string(file.width) + "x" + std::to_string(file.height) +
             " ist keine Bildgr\u00f6\u00dfe von KLECKSO; ein Bild ist " + sizes + ".");
}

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
        TellRefusal(file, code);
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
