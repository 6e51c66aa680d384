#pragma once

namespace kleckso {

void PickColour();

} // namespace kleckso
