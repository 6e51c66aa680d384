#include "platform/files/storage.h"

namespace kleckso {

// A local file system keeps what a flushed and renamed file holds.
void BringInStoredFile(const std::string&) {}

bool PersistStorage() {
    return true;
}

} // namespace kleckso
