#pragma once
// Pictures outside the program: a picture file as an image of palette indices, and back.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/png_file.h"
#include "platform/screen_format.h"

namespace kleckso {

// The graphics driver and mode a picture file's header names.
struct PictureHeader {
    uint16_t driver = 0, mode = 0;
};

struct IndexImage {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;        // palette indices 0 to 15, row-major
    std::optional<PictureHeader> header; // the picture file's, when known
};

// A PNG keeps the header of the picture file it was made from in a text chunk of this keyword,
// as the two numbers "DRIVER MODE", so that the way back can name it again.
constexpr std::string_view HeaderKeyword = "KLECKSO header";
std::string HeaderText(const PictureHeader& header);
// False unless the text is two decimal numbers of 16 bits with one space between.
bool ParseHeaderText(std::string_view text, PictureHeader& header);

enum class PictureRead {
    Whole,   // every record laid
    Cut,     // more records than the largest picture holds: read no further (error says so)
    Refused, // a file the program refuses (error says why)
};

// Lays the records of a picture file over a black screen of the header's mode, as the program's
// loader lays them; warning is set when the header names a mode the program does not know. Past
// the records of the largest picture (a full 640x480 screen) it stops, so that no file, however
// large, keeps it reading: image then holds the records laid up to there.
PictureRead PictureToImage(std::istream& in, IndexImage& image, std::string& warning,
                           std::string& error);

// The display's palette, from the driver file the program itself would use. False with a
// message naming the file.
bool LoadPalette(Palette& palette, std::string& error);

// The nearest of the sixteen colours; a fully transparent pixel is black.
uint8_t NearestColour(const uint8_t* rgba, const Palette& palette);

// The most pixels an image to become a picture may have: a photo of a large camera, and no
// more than the memory of a small machine decodes at once.
constexpr uint64_t LargestImagePixels = 100'000'000;
// Its longest side: the pixels of a single row or column.
constexpr uint32_t LargestImageSide = static_cast<uint32_t>(LargestImagePixels);

// False, with a message naming the bound, for an image without pixels or of more than the
// largest number.
bool SizeAccepted(uint32_t width, uint32_t height, std::string& error);

// The image in the 4:3 frame of a 640-pixel-wide screen of these rows, centred on black, as
// large as the frame allows in the image's own proportions (a screen-sized image fills the frame,
// any other has square pixels). Each new pixel is the mean of the image's pixels under it,
// weighted by the area they cover: a shrinking image is averaged, one grown by a whole multiple
// repeats each pixel, and one grown by any other factor repeats each pixel with the seams mixed.
RgbaImage FitToScreen(const RgbaImage& image, int rows);

// A picture in the palette's colours, with the header the PNG keeps, if it keeps a well-formed
// one. An image of a screen's size (640 wide and 200, 350 or 480 high) is taken as it is, unless
// rows names another mode; any other is fitted to the screen of rows rows (0: 480) first.
// Every pixel takes its nearest colour, or with dither the error of each is spread over its
// neighbours, so that a photo keeps its shades. False with a message for a size not accepted.
bool ImageFromRgba(const RgbaImage& rgba, const Palette& palette, IndexImage& image,
                   std::string& error, bool dither = false, int rows = 0);

// Error diffusion to the sixteen colours: row-major indices of the image.
void DitherToPalette(const RgbaImage& rgba, const Palette& palette, std::vector<uint8_t>& indices);

// A preview width pixels wide and three quarters of that high (the 4:3 frame every mode is shown
// in), each pixel the mean colour of the screen pixels it covers.
RgbaImage Thumbnail(const IndexImage& image, const Palette& palette, int width);

// A PNG file as a picture, as ImageFromRgba makes it: only a regular file that starts like a
// PNG, of an accepted size (checked before decoding), read in bounded memory. False with the
// reason.
bool ReadPngPicture(const std::string& path, const Palette& palette, IndexImage& image,
                    std::string& error, bool dither = false, int rows = 0);

// The picture file the program writes for this screen: header, then the non-black pixels column
// by column. The header is the image's own when it is valid and its mode gives the image's
// height; otherwise driver 9 mode 2, driver 3 mode 1 or driver 3 mode 0 by the height.
std::string EncodePicture(const IndexImage& image);

} // namespace kleckso
