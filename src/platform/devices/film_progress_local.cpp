#include "platform/devices/film_progress.h"

namespace kleckso {

// A film on the desktop is made in a moment; nothing waits to be told how far it is.
void ShowFilmProgress(int) {}

} // namespace kleckso
