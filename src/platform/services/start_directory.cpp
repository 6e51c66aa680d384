#include "platform/services/start_directory.h"

#include <unistd.h>

#include "platform/files/file_names.h"

namespace kleckso {

void EnterPictureDirectory(std::vector<std::string>& parameters) {
    for (std::size_t i = parameters.size(); i-- > 1;) {
        std::string& parameter = parameters[i];
        // A "/" after the first character: a directory and a name, not a switch.
        if (parameter.find('/', 1) == std::string::npos) continue;
        const std::size_t slash = parameter.rfind('/');
        const std::string directory = parameter.substr(0, slash);
        // A file the desktop hands over keeps its whole path, which names it as it is on disk.
        if (chdir(directory.c_str()) == 0 && !IsHandedFile(parameter))
            parameter.erase(0, slash + 1);
        return;
    }
}

} // namespace kleckso
