#include "shell/entries/page_upload.h"

#include <algorithm>

#include "convert/convert.h"
#include "dialogs/file_name_entry.h"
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

constexpr int16_t NotAPicture = 0;
// Names given away meanwhile, one after the other, before an upload gives up.
constexpr int MaxNameTries = 100;

std::string_view Stem(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
    return fileName;
}

// The loader stops at a bad header or a record cut short; an uploaded file must pass it whole.
bool PictureFileLoads(const std::vector<uint8_t>& bytes, int16_t& code) {
    PictureBytes file{bytes};
    PictureRecord record;
    RecordRead read = ReadHeader(file, record, code);
    while (read == RecordRead::Record) read = ReadPixel(file, record, code);
    if (read == RecordRead::NoHeader) code = NotAPicture;
    return read == RecordRead::End;
}

// What the status line says of a refused upload: the converter's bound on a PNG's size, or else
// what the error box's code means.
void TellRefusal(const PageFile& file, int16_t code) {
    std::string error;
    if (!file.isPng || file.width <= 0 ||
        SizeAccepted(static_cast<uint32_t>(file.width), static_cast<uint32_t>(file.height),
                     error)) {
        TellPageFileError(file.fileName, code);
        return;
    }
    TellPage(file.fileName + ": " + std::to_string(file.width) + "x" + std::to_string(file.height) +
             " Bildpunkte sind zu viele; KLECKSO macht Bilder aus h\u00f6chstens " +
             std::to_string(LargestImagePixels / 1'000'000) + " Millionen Bildpunkten.");
}

// The box of the file error, over the main loop waiting; afterwards the drawing defaults that
// every dialog relies on, and the pointer, are as the main loop had them.
void Refuse(int16_t code) {
    ShowFileError(code);
    SetTextJustify(CenterText, CenterText);
    SetFillStyle(SolidFill, PanelColour);
    MouseShow();
}

} // namespace

std::string UploadName(std::string_view fileName) {
    const std::string_view stem = Stem(fileName);
    std::string name;
    std::size_t i = 0;
    while (i < stem.size() && name.size() < MaxNameLength) {
        const std::optional<char32_t> code = DecodeUtf8(stem, i);
        if (!code) continue;
        const std::optional<uint8_t> byte = UnicodeToCp437(*code);
        if (!byte) continue;
        const uint8_t capital = NameCapital(*byte);
        if (NameMayHold(capital)) name.push_back(static_cast<char>(capital));
    }
    return name.empty() ? "BILD" : name;
}

bool UploadedPicture(const PageFile& upload, const Palette& palette, std::string& file,
                     int16_t& code) {
    if (!upload.isPng) {
        if (!PictureFileLoads(upload.bytes, code)) return false;
        file.assign(upload.bytes.begin(), upload.bytes.end());
        return true;
    }
    code = NotAPicture;
    const std::size_t pixels = static_cast<std::size_t>(std::max(upload.width, 0)) *
                               static_cast<std::size_t>(std::max(upload.height, 0));
    if (pixels == 0 || upload.bytes.size() != pixels * 4) return false;
    RgbaImage rgba{upload.width, upload.height, upload.bytes, {}};
    for (const PageText& text : upload.texts) rgba.texts.push_back({text.keyword, text.text});
    IndexImage image;
    std::string error;
    if (!ImageFromRgba(rgba, palette, image, error)) return false;
    file = EncodePicture(image);
    return true;
}

std::string FreePictureName(std::string_view name) {
    std::vector<std::string> taken;
    SearchRec found;
    const std::string pattern = "*" + std::string(PictureExtension);
    for (int16_t result = FindFirst(pattern, faAnyFile, found); result == 0;
         result = FindNext(found)) {
        taken.push_back(found.Name);
    }
    const auto isTaken = [&](const std::string& candidate) {
        const std::string fileName = candidate + std::string(PictureExtension);
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& entry) {
            return SameNameIgnoringCase(entry, fileName);
        });
    };
    // The directory holds fewer names than there are numbers to try.
    std::string candidate(name);
    for (std::size_t number = 1; isTaken(candidate); ++number) {
        const std::string digits = std::to_string(number);
        const std::size_t kept = MaxNameLength - std::min(digits.size(), MaxNameLength);
        candidate = std::string(name.substr(0, kept)) + digits;
    }
    return candidate;
}

int16_t StoreUploadedPicture(std::string_view name, const std::string& file) {
    RecordFile out;
    int16_t result = CreateRecordFile(out, std::string(name) + std::string(PictureExtension));
    PictureBytes in{std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size())};
    PictureRecord record;
    int16_t readResult = ioOk;
    // The picture has passed the loader's rules: its records are written as they stand.
    for (RecordRead read = ReadHeader(in, record, readResult);
         result == ioOk && read == RecordRead::Record; read = ReadPixel(in, record, readResult)) {
        result = WritePictureRecord(out, record);
    }
    if (result == ioOk) return CommitRecordFile(out);
    CloseRecordFile(out);
    return result;
}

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
    // An upload never replaces a picture, the user's own or an earlier upload's, nor one that
    // another tab stored under the name meanwhile: that name then stands in the folder too, and
    // the next free one is taken.
    std::string name;
    for (int tries = 0; tries == 0 || (code == ioFileExists && tries < MaxNameTries); ++tries) {
        name = FreePictureName(UploadName(file.fileName));
        code = StoreUploadedPicture(name, picture);
    }
    if (code != ioOk) {
        Refuse(code);
        return PageFileTaken::Refused;
    }
    storedName = Cp437ToUtf8(name) + std::string(PictureExtension);
    return PageFileTaken::Kept;
}

} // namespace kleckso
