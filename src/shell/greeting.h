/*
 * Each call shows one random phrase and waits; only the greeting leaves the pointer visible.
 */
#pragma once
#include <array>
#include <string_view>

namespace kleckso {

extern const std::array<std::string_view, 10> GreetingPhrases; // code page 437
extern const std::array<std::string_view, 11> FarewellPhrases;

void ShowGreeting();
void ShowFarewell();

} // namespace kleckso
