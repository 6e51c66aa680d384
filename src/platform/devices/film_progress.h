#pragma once
// Inside the platform: how far a film has come, for a page that shows it while it works.

namespace kleckso {

// The share of the recording replayed, 0 to 100; called when it grows.
void ShowFilmProgress(int percent);

} // namespace kleckso
