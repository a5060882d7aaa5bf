// SPDX-License-Identifier: MIT
// Single-peak, multi-peak and resolution fits and their evaluations on random points, types,
// options and start values (a few dozen points, so one fit stays short).
#include <algorithm>
#include <cmath>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

// Ordinates that look like a peak often enough for the fits to get going, raw ones otherwise.
std::vector<double> Ordinates(FuzzInput& in, int n) {
  // The centre lies between 0 and n and the width between 0.5 and 10; for n at or below zero the
  // vector stays empty.
  std::vector<double> y(n > 0 ? n : 0);
  const double center = in.Double(0.0, n), width = in.Double(0.5, 10.0);
  for (int k = 0; k < n; ++k) {
    const uint8_t kind = in.Byte();
    if (kind < 16)
      y[k] = in.Double(-10.0, 1000.0);
    else
      y[k] = 1000.0 * std::exp(-0.5 * std::pow((k - center) / width, 2)) + (kind & 15);
  }
  return y;
}

std::vector<double> Abscissae(FuzzInput& in, int n) {
  std::vector<double> x(n > 0 ? n : 0);
  double at = in.Double(-100.0, 100.0);
  for (double& v : x) {
    v = at;
    // Most steps are positive, from 0.1 to 0.1 + 255/64; one byte in 32 draws a step from -1 to 1,
    // so abscissae may repeat or fall.
    at += in.Byte() < 8 ? in.Double(-1.0, 1.0) : 0.1 + in.Byte() / 64.0;
  }
  return x;
}

void SinglePeak(FuzzInput& in) {
  const int n = in.Int(-1, 48);
  const std::vector<double> y = Ordinates(in, n);
  const std::vector<double> x = Abscissae(in, n);
  const bool withX = in.Byte() & 1;
  // Types -3 to 13 go past the range of -1 to 11 that the checks below accept when there are
  // points.
  const int type = in.Int(-3, 13);
  double p[7];
  const bool estimate = in.Byte() & 1;
  // With estimate set, all seven start values are zero; otherwise they are random.
  for (double& v : p) v = estimate ? 0.0 : in.Double(-5.0, 50.0);
  // Both variants fill the same seven entries of p, array or pointer by pointer, so the checks
  // that follow apply to either.
  const QxRetVal rv = (in.Byte() & 1)
                          ? QxFitSinglePeak2(n, y.data(), withX ? x.data() : nullptr, type, p)
                          : QxFitSinglePeak(n, y.data(), withX ? x.data() : nullptr, type, &p[0],
                                            &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError || rv == QxRvOutOfBounds);
  if (n < 1) FUZZ_CHECK(rv == QxRvError);
  if (n >= 1 && (type < -1 || type > 11)) FUZZ_CHECK(rv == QxRvOutOfBounds);
  // The !(x < 0) form lets NaN pass; only a negative width-like entry fails.
  if (rv == QxRvSuccess && type >= 0) FUZZ_CHECK(!(p[3] < 0.0) && !(p[4] < 0.0));
  (void)QxEvalSinglePeak(p, in.Double(-100.0, 100.0));
}

void MultiPeak(FuzzInput& in) {
  const int n = in.Int(-1, 48);
  const std::vector<double> y = Ordinates(in, n);
  const std::vector<double> x = Abscissae(in, n);
  const int m = in.Int(-1, 4);
  std::vector<double> positions(m > 0 ? m : 0), amplitudes(positions.size());
  // Positions fall between the first and last abscissa, which may be reversed, or between 0 and 1
  // when there are no points.
  for (double& v : positions)
    v = in.Double(x.empty() ? 0.0 : x.front(), x.empty() ? 1.0 : x.back());
  for (double& v : amplitudes) v = in.Double(0.0, 1000.0);
  double shared[6];
  for (double& v : shared) v = in.Double(0.0, 3.0);
  // The low byte always sets options; one byte in 32 ORs in a full random 32-bit value.
  const int options = in.Raw<uint8_t>() | (in.Byte() < 8 ? in.Raw<int32_t>() : 0);
  const QxRetVal rv = QxMultiPeakFit(n, x.data(), y.data(), m, positions.data(), amplitudes.data(),
                                     shared, options);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError);
  // Fewer than two points, no peaks, or both low option bits set must each give Error.
  if (n < 2 || m < 1 || (options & 3) == 3) FUZZ_CHECK(rv == QxRvError);
  if (rv == QxRvSuccess) FUZZ_CHECK(!(shared[2] < 0.0) && !(shared[3] < 0.0));
  // The evaluation needs at least one peak, so m below 1 skips it.
  if (m >= 1)
    (void)QxEvalMultiPeak(m, positions.data(), amplitudes.data(), shared, in.Double(-100.0, 100.0));
}

void Resolution(FuzzInput& in) {
  const int n = in.Int(-1, 32);
  std::vector<double> mass(n > 0 ? n : 0), resolution(mass.size());
  for (size_t k = 0; k < mass.size(); ++k) {
    mass[k] = in.Double(1.0, 1000.0);
    resolution[k] =
        in.Byte() < 16 ? in.Double(0.0, 1e4) : 5000.0 / (1.0 + std::exp(-(mass[k] - 100.0) / 30.0));
  }
  // r0, m0 and dm serve as start values and receive the fit.
  double r0 = in.Double(100.0, 1e4), m0 = in.Double(0.0, 500.0), dm = in.Double(-50.0, 50.0);
  const QxRetVal rv = QxFitResolution(n, mass.data(), resolution.data(), &r0, &m0, &dm);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError);
  if (n < 3) FUZZ_CHECK(rv == QxRvError);
  (void)QxEvalResolution(r0, m0, dm, in.Double(0.0, 1000.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  FuzzInput in(data, size);
  switch (in.Byte() % 3) {
    case 0:
      SinglePeak(in);
      break;
    case 1:
      MultiPeak(in);
      break;
    default:
      Resolution(in);
      break;
  }
  return 0;
}
