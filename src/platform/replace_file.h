#pragma once
// Writing a whole file of the host's (a UTF-8 path, not a picture name): through a temporary file
// beside the target, flushed to disk and renamed over it, so that a failure leaves no partial
// output and an earlier file of that name stays whole.
#include <functional>
#include <string>

namespace kleckso {

// write fills the file at the temporary path it is given; false with a message in error.
using FileWriter = std::function<bool(const std::string& temp, std::string& error)>;

// False with a message when the target exists and may not be written, or when writing fails.
bool WriteFileReplacing(const std::string& target, const FileWriter& write, std::string& error);

} // namespace kleckso
