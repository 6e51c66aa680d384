#include <emscripten.h>

#include "platform/files/storage.h"

#include <cerrno>

#include "platform/core/io_result.h"

namespace kleckso {

namespace {

// The page copies what changed in the picture folder into the browser's database and answers
// whether the database took it: 1 it did, 0 it refused, 2 a new file's name was taken there,
// 3 the database is gone.
EM_ASYNC_JS(int, JsPersist, (), { return await Module.kleckso.persist(); });
// Whether the file at path is one whose bytes are still in the database only; reading them
// waits for the database. A failed read leaves the file as it was, and the open then fails.
EM_JS(int, JsStoredOnly, (const char* path),
      { return Module.kleckso.storedOnly(UTF8ToString(path)); });
EM_ASYNC_JS(void, JsReadStored, (const char* path), {
    try {
        await Module.kleckso.readStored(UTF8ToString(path));
    } catch (error) {
        console.warn(error);
    }
});

// Whether path lies in the picture folder while its names are still on their way from the
// database; the wait ends when they stand in the folder.
EM_JS(int, JsFolderWaiting, (const char* path),
      { return Module.kleckso.folderWaiting(UTF8ToString(path)); });
EM_ASYNC_JS(void, JsAwaitFolder, (), { await Module.kleckso.awaitFolder(); });

} // namespace

void AwaitStoredNames(const std::string& path) {
    if (JsFolderWaiting(path.c_str()) != 0) JsAwaitFolder();
}

void BringInStoredFile(const std::string& path) {
    if (JsStoredOnly(path.c_str()) != 0) JsReadStored(path.c_str());
}

int16_t PersistStorage() {
    const int kept = JsPersist();
    // No system call stands behind the answer.
    if (kept != 1) errno = 0;
    switch (kept) {
    case 1:
        return ioOk;
    case 2:
        return ioFileExists;
    case 3:
        return ioStorageGone;
    default:
        return ioWritePartly;
    }
}

} // namespace kleckso
