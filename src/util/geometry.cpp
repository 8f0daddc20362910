#include "util/geometry.h"

#include <algorithm>

#include <utility>

namespace ohmora::util {

Extended ArcTan2(Extended y, Extended x) {
  if (x == 0) return y >= 0 ? Pi / 2 : -Pi / 2;
  Extended a = std::atan(y / x);
  if (x < 0) a += y >= 0 ? Pi : -Pi;
  return a;
}

Extended Log10(Extended x) {
  // The x87 log10l is off by an ulp at some powers of ten (10^3, 10^6); an exact power gets its
  // exact logarithm, since NiceAxisRange truncates it.
  const Extended l = std::log10(x);
  const Extended whole = std::round(l);
  if (std::fabs(l - whole) < 1e-15L && Pow10(whole) == x) return whole;
  return l;
}

Extended Pow10(Extended x) {
  return std::pow(10.0L, x);
}

Single Distance(Single x1, Single y1, Single x2, Single y2) {
  return static_cast<Single>(
      std::hypot(static_cast<Extended>(x2) - x1, static_cast<Extended>(y2) - y1));
}

bool PointAlong(Single x1, Single y1, Single x2, Single y2, Single d, Single& x, Single& y) {
  const Extended dx = static_cast<Extended>(x2) - x1;
  const Extended dy = static_cast<Extended>(y2) - y1;
  const Extended dist = std::hypot(dx, dy);
  if (dist < d) return false;
  if (dist == 0) {
    x = x1;
    y = y1;
    return true;
  }
  x = static_cast<Single>(x1 + dx * d / dist);
  y = static_cast<Single>(y1 + dy * d / dist);
  return true;
}

TAxisRange NiceAxisRange(Extended lo, Extended hi, int n) {
  if (n < 1) n = 1;
  const bool swapped = lo > hi;
  if (swapped) std::swap(lo, hi);
  const Extended step = (hi - lo) / n;
  TAxisRange out{lo, hi};
  if (!(step > 0) || !std::isfinite(step)) {
    if (swapped) std::swap(out.Lo, out.Hi);
    return out;
  }
  const Extended l = Log10(step);
  const Extended e = std::trunc(l);
  const Extended fr = l - e;
  const Extended unit = Pow10(e);

  // The tests run in order and a later one that holds wins, so [0.39794, 0.39795) is 3.
  Extended nice = unit * 2;
  if (fr >= 0.30103L && fr < 0.39795L) nice = unit * 2.5L;
  if (fr >= 0.39794L && fr < 0.47713L) nice = unit * 3;
  if (fr >= 0.47713L && fr < 0.699L) nice = unit * 5;
  if (fr >= 0.699L) nice = unit * 10;

  out.Lo = lo == 0 ? 0 : unit * std::trunc((lo - step) / unit);
  out.Hi = hi == 0 ? hi : out.Lo + n * nice;
  if (swapped) std::swap(out.Lo, out.Hi);
  return out;
}

TAxisRange FitAxisRange(Extended lo, Extended hi, int n) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {lo, hi};
  if (n < 1) n = 1;
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo <= 1e-9L * std::max(std::fabs(lo), std::fabs(hi))) {
    const Extended pad = lo != 0 ? std::fabs(lo) / 100 : 0.01L;
    lo -= pad;
    hi += pad;
  }
  const Extended raw = (hi - lo) / n;
  Extended decade = Pow10(std::floor(Log10(raw)));
  for (int tries = 0; tries < 8; ++tries, decade *= 10) {
    for (const Extended m : {1.0L, 2.0L, 2.5L, 5.0L}) {
      const Extended step = m * decade;
      const Extended first = std::floor(lo / step + 1e-9L) * step;
      if (first + n * step >= hi * (1 - 1e-12L) - 1e-12L) return {first, first + n * step};
    }
  }
  return {lo, hi};
}

void SetComplex(Extended re, Extended im, TComplex& c) {
  c = TComplex(re, im);
}

void ComplexDiv(const TComplex& a, const TComplex& b, TComplex& c) {
  c = a / b;
}

}  // namespace ohmora::util
