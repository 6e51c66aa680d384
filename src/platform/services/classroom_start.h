#pragma once
// Inside the platform: the classroom settings read at start (the files, then the environment)
// and put into force before anything is shown.
#include <string>

#include "platform/core/classroom.h"

namespace kleckso {

// systemFile, then userFile (either may be missing), then the environment through getValue.
// False with "FILE line N: ..." or "KLECKSO_NAME=VALUE: ..." in error.
bool ReadClassroomSettings(const std::string& systemFile, const std::string& userFile,
                           const char* (*getValue)(const char* name), ClassroomReading& reading,
                           std::string& error);
// $XDG_CONFIG_HOME/kleckso/kleckso.conf, else ~/.config/kleckso/kleckso.conf; empty when
// neither can be named.
std::string UserSettingsFile(const char* (*getValue)(const char* name));

// The picture folder made (if missing) and entered; false with the reason.
bool EnterPictureFolder(const std::string& folder, std::string& error);

} // namespace kleckso
