/*
 * Defines both shared objects and resets them by assigning freshly defaulted ones.
 */
#include "shared_state.h"

namespace kleckso {

SharedState State;
FileListState FileList;

void ResetSharedState() {
    State = SharedState{};
    FileList = FileListState{};
}

} // namespace kleckso
