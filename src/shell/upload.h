#pragma once
// A file that the web page hands in, taken into the picture folder when the program waits.
#include <string>

#include "platform/page.h"

namespace kleckso {

PageFileTaken TakeInUpload(const PageFile& file, std::string& storedName);

} // namespace kleckso
