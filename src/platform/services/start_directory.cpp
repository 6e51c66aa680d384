#include "platform/services/start_directory.h"

#include <unistd.h>

#include "platform/files/file_names.h"

namespace kleckso {

void EnterPictureDirectory(std::string& picture) {
    const std::size_t slash = picture.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    // A file the desktop hands over keeps its whole path, which names it as it is on disk.
    if (chdir(picture.substr(0, slash).c_str()) == 0 && !IsHandedFile(picture))
        picture.erase(0, slash + 1);
}

} // namespace kleckso
