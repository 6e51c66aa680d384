#pragma once
// The arrow pointer that the displays draw over the screen, hot spot at the tip: X outline,
// o white.
#include <array>
#include <string_view>

namespace kleckso {

constexpr int PointerSize = 16;
constexpr std::array<std::string_view, PointerSize> PointerShape{{
    "X               ",
    "XX              ",
    "XoX             ",
    "XooX            ",
    "XoooX           ",
    "XooooX          ",
    "XoooooX         ",
    "XooooooX        ",
    "XoooooooX       ",
    "XooooooooX      ",
    "XoooooXXXXX     ",
    "XooXooX         ",
    "XoX XooX        ",
    "XX  XooX        ",
    "X    XooX       ",
    "     XXXX       ",
}};

} // namespace kleckso
