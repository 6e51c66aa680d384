#pragma once
// Inside the platform: a library that only a setting needs is loaded when it is first asked for
// (dlopen), and its calls are found by name.
#include <dlfcn.h>

namespace kleckso {

// The call of that name in the loaded library, of the type the library's header gives it.
template <typename Call> bool FindCall(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

} // namespace kleckso
