#pragma once
// Angles, distances, ranges and complex numbers for drawing and charts.
//
// Log10 and Pow10 are Ln(x)/Ln(10) and Exp(x Ln(10)) made exact at whole powers of ten
// (Log10(1000) = 3, Pow10(3) = 1000): NiceAxisRange truncates the logarithm, so an axis step of
// exactly 1000 must not come out as 10^2.999... and pick a different round step.

#include <cmath>
#include <complex>
#include <type_traits>

#include "util/types.h"

namespace ohmora::util {

inline constexpr Extended Pi = 3.14159265358979323846264338327950288L;

// Four-quadrant angle in radians, (-pi, pi]: ArcTan(y/x), +-pi/2 by the sign of y when x = 0
// (pi/2 for y = 0), and for x < 0 moved into the second or third quadrant by +-pi. Unlike
// std::atan2, a zero y with x < 0 is always pi, whatever the sign of that zero.
Extended ArcTan2(Extended y, Extended x);
Extended Log10(Extended x);
Extended Pow10(Extended x);

Single Distance(Single x1, Single y1, Single x2, Single y2);
// The point at distance d from (x1, y1) towards (x2, y2), and true; (x1, y1) itself when the two
// points coincide. False, with x and y untouched, when the points are less than d apart.
bool PointAlong(Single x1, Single y1, Single x2, Single y2, Single d, Single& x, Single& y);

// a <= x <= b, with a and b taken in either order.
template <typename T>
constexpr bool Between(T a, std::type_identity_t<T> b, std::type_identity_t<T> x) {
  if (a > b) return b <= x && x <= a;
  return a <= x && x <= b;
}

// hi when v > hi, else the larger of v and lo. Defined for every order of lo and hi (hi wins when
// they cross), and a NaN v comes out as lo.
template <typename T>
constexpr T Clamp(T v, std::type_identity_t<T> lo, std::type_identity_t<T> hi) {
  if (v > hi) return hi;
  return v > lo ? v : lo;
}

// v itself when lo <= v <= hi or hi = lo; otherwise v folded into the interval:
// lo + (hi - lo) f with f the fractional part of (v - lo)/(hi - lo), made non-negative.
// The fraction comes from an exact fmod in Extended, so values many periods outside keep their
// position in the period; a non-finite v has none and gives lo.
template <typename T>
T Wrap(T v, std::type_identity_t<T> lo, std::type_identity_t<T> hi) {
  static_assert(std::is_floating_point_v<T>);
  if ((lo <= v && v <= hi) || hi == lo) return v;
  if (!std::isfinite(v)) return lo;
  const Extended span = static_cast<Extended>(hi) - static_cast<Extended>(lo);
  Extended f = std::fmod(static_cast<Extended>(v) - static_cast<Extended>(lo), span) / span;
  if (f < 0) f += 1;
  return static_cast<T>(static_cast<Extended>(lo) + span * f);
}

// An axis range rounded outward to n intervals of a round step (2, 2.5, 3, 5 or 10 times a power
// of ten):
//   step := (hi - lo)/n (n at least 1, lo and hi taken in order and swapped back at the end);
//   L := Log10(step), E := Trunc(L), Fr := L - E, unit := 10^E. Fr is negative for a step below
//   1, which always picks 2 unit with E rounded towards zero: a step of 0.5 gives a nice step of 2.
//   Fr in [0, .30103) 2, [.30103, .39795) 2.5, [.39794, .47713) 3, [.47713, .699) 5, else 10
//   (log10 of 2, 2.5, 3 and 5; the overlap of the middle two goes to 3);
//   lo' := 0 when lo = 0, else unit Trunc((lo - step)/unit); hi' := hi when hi = 0, else
//   lo' + n nice step.
// An empty or non-finite range is returned as given.
struct TAxisRange {
  Extended Lo = 0;
  Extended Hi = 0;
};
TAxisRange NiceAxisRange(Extended lo, Extended hi, int n);

// The tightest axis of n intervals of a round step (1, 2, 2.5 or 5 times a power of ten) that
// holds lo..hi, its ends on whole steps: a chart fitted to the data it shows. A flat range gets
// a step of about a hundredth of its value (0.01 around 0) on either side; a non-finite one is
// returned as given.
TAxisRange FitAxisRange(Extended lo, Extended hi, int n);

using TComplex = std::complex<Extended>;
void SetComplex(Extended re, Extended im, TComplex& c);
// c := a / b; a zero b gives IEEE infinities or NaNs, which the caller tests for.
void ComplexDiv(const TComplex& a, const TComplex& b, TComplex& c);

}  // namespace ohmora::util
