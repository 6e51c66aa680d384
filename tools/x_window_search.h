#pragma once
// The X window of a title, searched for through the whole tree below a window: for the tools and
// tests that act on the program's window as another X client.
#include <X11/Xlib.h>

#include <string_view>

namespace kleckso {

// 0 when there is none.
Window FindWindowByTitle(::Display* display, Window top, std::string_view title);

} // namespace kleckso
