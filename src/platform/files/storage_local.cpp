#include "platform/files/storage.h"

namespace kleckso {

// A local directory holds its names from the start.
void AwaitStoredNames(const std::string&) {}

// A local file system keeps what a flushed and renamed file holds.
void BringInStoredFile(const std::string&) {}

bool PersistStorage() {
    return true;
}

} // namespace kleckso
