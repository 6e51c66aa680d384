#pragma once

namespace kleckso {

void SavePicture();

} // namespace kleckso
