#pragma once
// Inside the platform: the seed of the random generator. Start-up seeds it once; a fresh seed
// comes from the clock and the system's random device unless a script or a recording has fixed
// the next one.
#include <cstdint>
#include <optional>

namespace kleckso {

void SetNextSeed(uint32_t seed);
std::optional<uint32_t> PendingSeed();
void ForgetNextSeed();
uint32_t FreshSeed();

} // namespace kleckso
