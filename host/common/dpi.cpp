/*
 * Scales logical pixels to physical ones in integer arithmetic.
 */
#include "dpi.h"

namespace zestrel::host {

int scaleForDpi(int value, unsigned dpi) {
    // Widened before multiplying, so the product cannot overflow an int.
    const long long numerator = static_cast<long long>(value) * dpi;
    const long long half = baseDpi / 2;
    // Division truncates toward zero, so a negative value is rounded as its positive mirror: -10
    // at 120 dpi gives -(1248 / 96) = -13.
    const long long rounded =
        numerator >= 0 ? (numerator + half) / baseDpi : -((-numerator + half) / baseDpi);
    return static_cast<int>(rounded);
}

} // namespace zestrel::host
