#pragma once

namespace kleckso {

void ShowHelpBox();

} // namespace kleckso
