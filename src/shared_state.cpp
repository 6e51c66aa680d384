#include "shared_state.h"

namespace kleckso {

SharedState State;

void ResetSharedState() {
    State = SharedState{};
}

} // namespace kleckso
