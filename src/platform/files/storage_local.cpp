#include "platform/files/storage.h"

#include "platform/core/io_result.h"

namespace kleckso {

// A local directory holds its names from the start.
void AwaitStoredNames(const std::string&) {}

// A local file system keeps what a flushed and renamed file holds.
void BringInStoredFile(const std::string&) {}

int16_t PersistStorage() {
    return ioOk;
}

} // namespace kleckso
