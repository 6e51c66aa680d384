#include <emscripten.h>

#include "platform/files/storage.h"

namespace kleckso {

namespace {

// The page copies what changed in the picture folder into the browser's database and answers
// whether the database took it.
EM_ASYNC_JS(int, JsPersist, (), { return await Module.kleckso.persist(); });

} // namespace

bool PersistStorage() {
    return JsPersist() != 0;
}

} // namespace kleckso
