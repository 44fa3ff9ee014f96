#pragma once

namespace zestrel::host {

inline constexpr unsigned baseDpi = 96;

// Logical to physical pixels: value * dpi / 96, rounded to the nearest integer with halves
// away from zero, as the system's own MulDiv does, so a 125 % origin of 10 lands on 13, not 12.
int scaleForDpi(int value, unsigned dpi);

} // namespace zestrel::host
