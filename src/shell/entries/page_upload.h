#pragma once
// Files that the web page hands in, taken into the picture folder when the program waits: kept
// only when the program can load them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page.h"
#include "platform/png_file.h"

namespace kleckso {

// The picture name an uploaded file is kept under: code page 437, at most 8 characters that the
// name field would take, as it takes them, without ".KL!"; "BILD" when nothing of the name is
// left.
std::string UploadName(std::string_view fileName);

// The picture file an upload becomes, by the loader's rules for a picture file and the
// converter's for a PNG. False with the file error code the program shows for it: 0 for what is
// no picture, 100 for a record cut short.
bool UploadedPicture(const PageFile& upload, const Palette& palette, std::string& file,
                     int16_t& code);

// The name for an upload that replaces no picture of the current directory: the name itself, or
// else the first that ends in a number in place of its last letters (HAUS1, URLAUBS1, URLAUB10).
std::string FreePictureName(std::string_view name);

// Keeps the picture file in the current directory as name + ".KL!" the way a save writes: an
// earlier picture of that name stays untouched when writing fails. The I/O result.
int16_t StoreUploadedPicture(std::string_view name, const std::string& file);

// The page's file handler: a file the program cannot load gives its file error box; a kept one
// takes a free name, which storedName gives with its extension (UTF-8).
PageFileTaken TakeInUpload(const PageFile& file, std::string& storedName);

} // namespace kleckso
