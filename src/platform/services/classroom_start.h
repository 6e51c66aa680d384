#pragma once
// Inside the platform: the classroom settings read at start (the teacher's file, the user's,
// then the environment) and put into force before anything is shown.
#include <string>

#include "platform/core/settings.h"

namespace kleckso {

// teachersFile, then usersFile (either may be missing), then the environment through
// getValue, into reading (whose platform settings are read already). False with the refusal.
// A user's file that cannot even be looked for (a folder on its way that may not be searched)
// counts as none, and a line on standard error says so.
bool ReadClassroomSettings(const std::string& teachersFile, const std::string& usersFile,
                           const char* (*getValue)(const char* name), SettingsReading& reading,
                           SettingRefusal& refusal);
// $XDG_CONFIG_HOME/kleckso/kleckso.conf, else ~/.config/kleckso/kleckso.conf; empty when
// neither can be named.
std::string UserSettingsFile(const char* (*getValue)(const char* name));

// The seat's credentials from the file wandzugang names: its one line USER:PASSWORD. False with
// the reason, which never quotes the file.
bool ReadWallAccess(const std::string& path, std::string& user, std::string& password,
                    std::string& error);

// The picture folder made (if missing) and entered; false with the reason.
bool EnterPictureFolder(const std::string& folder, std::string& error);

} // namespace kleckso
