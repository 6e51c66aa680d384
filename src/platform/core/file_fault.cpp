/*
 * Holds the latest file failure in one slot until it is collected, and words a failure as a German
 * sentence. A failure noted before the last one was taken replaces it, and taking empties the
 * slot, so each is handed out at most once. The wording depends only on the fault passed in, not
 * on the slot.
 */
#include "platform/core/file_fault.h"

#include <cerrno>
#include <utility>

#include "platform/core/io_result.h"

namespace kleckso {

namespace {

std::optional<FileFault> Noted;

// The system's errors first, as standard error gives them; then the results that no system
// call stood behind (a refused file, a record cut short, a store that the browser refused).
std::string Reason(int16_t result, int error) {
    // The errno counts only if it maps to this result for reading or writing; both are tried
    // because EIO gives 161 or 160. With result 100 and a leftover ENOENT, which maps to 2, the
    // words come from the result instead.
    const bool behind = IoResultFromErrno(error, IoDirection::Reading) == result ||
                        IoResultFromErrno(error, IoDirection::Writing) == result;
    switch (behind ? error : 0) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Kein Platz mehr";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "Zugriff verweigert";
    case EROFS:
        return "Der Speicher ist schreibgesch\u00fctzt";
    case ENOENT:
        return "Nicht gefunden";
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    default:
        break;
    }
    switch (result) {
    case 0:
        return "Kein Bild";
    case ioFileNotFound:
    case ioPathNotFound:
        return "Nicht gefunden";
    case ioTooManyOpenFiles:
        return "Zu viele offene Dateien";
    case ioAccessDenied:
        return "Zugriff verweigert";
    case ioReadPartly:
        return "Die Datei endet mitten in einem Eintrag";
    case ioWritePartly:
        return "Kein Platz mehr";
    case ioReadOnlyFileSystem:
        return "Der Speicher ist schreibgesch\u00fctzt";
    case ioFileExists:
        return "Den Namen hat inzwischen eine andere Datei";
    case ioStorageGone:
        return "Der Speicher ist nicht mehr da";
    default:
        return "Ein- und Ausgabefehler " + std::to_string(result);
    }
}

} // namespace

void NoteFileFault(const std::string& path, int16_t result, int error) {
    Noted = FileFault{path, result, error};
}

std::optional<FileFault> TakeFileFault() {
    return std::exchange(Noted, std::nullopt);
}

std::string FileFaultWords(const FileFault& fault) {
    const std::size_t slash = fault.path.find_last_of('/');
    const std::string name = slash == std::string::npos ? fault.path : fault.path.substr(slash + 1);
    const std::string reason = Reason(fault.result, fault.error);
    // A path ending in a slash leaves no name, so the reason stands alone; "a/b" gives "b: Nicht
    // gefunden."
    return name.empty() ? reason + "." : name + ": " + reason + ".";
}

} // namespace kleckso
