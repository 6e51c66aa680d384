#pragma once
// Pictures outside the program: a picture file as an image of palette indices, and back.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "../platform/png_file.h"
#include "../platform/screen.h"

struct IndexImage {
    int width = 0, height = 0;
    std::vector<uint8_t> indices; // palette indices 0 to 15, row-major
};

// Lays the records of a picture file over a black screen of the header's mode, as the program's
// loader lays them. False with the reason when the program would refuse the file; warning is set
// when the header names a mode the program does not know.
bool PictureToImage(std::istream& in, IndexImage& image, std::string& warning, std::string& error);

// The nearest of the sixteen colours; a fully transparent pixel is black.
uint8_t NearestColour(const uint8_t* rgba, const Palette& palette);

// A picture is 640 pixels wide and 200, 350 or 480 high. False with a message naming the sizes
// accepted.
bool SizeAccepted(uint32_t width, uint32_t height, std::string& error);

// A 640-pixel-wide image of 200, 350 or 480 rows in the palette's colours. False with a message
// naming the sizes accepted.
bool ImageFromRgba(const RgbaImage& rgba, const Palette& palette, IndexImage& image,
                   std::string& error);

// The picture file the program writes for this screen: header, then the non-black pixels column
// by column.
std::string EncodePicture(const IndexImage& image);
