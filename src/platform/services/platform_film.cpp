// The film tool's start, beside the program's (platform.cpp), in a file of its own so that only
// the film tool links the film.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/settings.h"
#include "platform/devices/film_display.h"
#include "platform/film.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/services/service_state.h"

namespace kleckso {

bool PlatformStartFilm(const FilmRequest& request, std::string& error) {
    EndOnOutOfMemory();
    SettingsReading reading;
    SettingRefusal refusal;
    const auto adapterAlone = [](const char* name) -> const char* {
        return std::string_view(name) == "KLECKSO_ADAPTER" ? std::getenv(name) : nullptr;
    };
    if (!ReadSettingsVariables(SettingOwner::Platform, adapterAlone, reading, refusal)) {
        error = refusal.message;
        return false;
    }
    Config.adapter = reading.values.adapter;
    FilmCamera* camera = StartFilm(request, error);
    if (camera == nullptr) return false;
    // The program sees no parameters of its own: it starts as a painter's session starts.
    static char programName[] = "kleckso";
    char* parameters[] = {programName};
    SetParameters(1, parameters);
    SetDisplay(MakeFilmDisplay(*camera));
    return true;
}

} // namespace kleckso
