// Numeric conventions shared by every step of the library.
//
// Comparisons: a value "exceeds" another when their single-precision
// difference, widened to double, is above 1e-6; it is "below" when that
// difference is under -1e-6; a value within +-1e-6 of 0 is "tiny" (not given).
//
// Conversions: every float-to-integer conversion on the frame path goes
// through the saturating helpers, because customised filters and odd frame
// timing can produce NaN or huge values, and a plain cast of those is
// undefined behaviour.  NaN converts to 0, out-of-range values to the nearest
// representable bound.
#ifndef EIS_COMMON_NUMERIC_H
#define EIS_COMMON_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace eis {

constexpr double FLOAT_TOLERANCE = 0.000001;
// Single-precision pi, used wherever the library converts degrees.
constexpr float PI_F = 3.1415925f;
constexpr double PI_F_AS_DOUBLE = 3.141592502593994;

inline bool exceeds(float a, float b) { return static_cast<double>(a - b) > FLOAT_TOLERANCE; }
inline bool is_below(float a, float b) { return static_cast<double>(a - b) < -FLOAT_TOLERANCE; }
inline bool is_tiny(float a) {
    const double d = static_cast<double>(a);
    return d >= -FLOAT_TOLERANCE && d <= FLOAT_TOLERANCE;
}

// Toward zero, saturating, NaN to 0.
template <class Int>
inline Int saturate_trunc(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

inline int32_t trunc_i32(double v) { return saturate_trunc<int32_t>(v); }
inline uint32_t trunc_u32(double v) { return saturate_trunc<uint32_t>(v); }

}  // namespace eis

#endif  // EIS_COMMON_NUMERIC_H
