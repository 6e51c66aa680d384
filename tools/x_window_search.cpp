/*
 * Looks for a title by a depth-first walk of the window tree, one call for each window visited.
 */
#include "x_window_search.h"

#include <X11/Xutil.h>

namespace kleckso {

Window FindWindowByTitle(::Display* display, Window window, std::string_view title) {
    char* name = nullptr;
    // XFetchName reads WM_NAME; the title must equal all of it, and a window is tried before its
    // children.
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        found = FindWindowByTitle(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

} // namespace kleckso
