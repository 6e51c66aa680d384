#pragma once
// Inside the platform: a short notice to the person, shown outside the program's screen. On the
// desktop it goes to the desktop's notification service over the session bus, whose library is
// loaded by the first notice; where there is no such service, it is not shown.
#include <string_view>

namespace kleckso {

// text: UTF-8, one line. Waits for the service no longer than a second; safe to call from a
// thread of its own. False when no service took it.
bool ShowNotice(std::string_view text);

} // namespace kleckso
