#include "shared_state.h"

SharedState State;

void ResetSharedState() {
    State = SharedState{};
}
