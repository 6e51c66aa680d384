/*
 * Hands the film's percentage straight on to the page's own JavaScript hook, unchanged and
 * unchecked.
 */
#include <emscripten.h>

#include "platform/devices/film_progress.h"

namespace kleckso {

namespace {

EM_JS(void, JsFilmProgress, (int percent), { Module.kleckso.filmProgress(percent); });

} // namespace

void ShowFilmProgress(int percent) {
    JsFilmProgress(percent);
}

} // namespace kleckso
