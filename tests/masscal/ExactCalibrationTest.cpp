// SPDX-License-Identifier: MIT
// Points that lie exactly on a mode's own law: a perfect calibration is a success in every
// mode, whether or not the residuals happen to reach exactly zero on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qxtools.h"

namespace {

// One instrument (i ~ 2000*sqrt(m) + 50) in each mode's law, indexed by mode.
const std::vector<double> kLaw[6] = {{2000, 50},
                                     {-2e5, 30000},
                                     {2000, 50, 0.4999},
                                     {2000, 50, 1e-6, 200},
                                     {2000, 50, -5e-6, 0.001, -0.1},
                                     {2.5e-7, -2.5e-5, 6.25e-4}};

// Several point sets, so that some fits end with the residual at the underflow limit and
// some just below the tolerances.
const std::vector<double> kPointSets[] = {
    {1, 4, 9, 16, 25, 36, 49, 64, 81, 100},
    {2, 14, 18, 28, 32, 40, 44, 78, 130, 200},
    {10, 20, 30, 40, 50},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {12, 28, 44, 69, 131, 219, 264, 414, 502, 614, 1000},
    {100, 200, 300, 400, 500, 600},
};

TEST(ExactCalibration, EveryModeAcceptsPointsOnItsOwnLaw) {
  for (int mode = 0; mode < 6; ++mode) {
    for (const std::vector<double>& mass : kPointSets) {
      std::vector<double> tof;
      tof.reserve(mass.size());
      for (double m : mass) tof.push_back(QxMass2Tof(mode, kLaw[mode].data(), m));
      int capacity = 5;  // room for five parameters: fewer give QxRvValueAdjusted
      double p[5];
      const QxRetVal rv = QxMassCalibrate(mode, static_cast<int>(mass.size()), mass.data(),
                                          tof.data(), nullptr, &capacity, p, nullptr, nullptr);
      const int n = static_cast<int>(kLaw[mode].size());
      const QxRetVal wanted = n == 5 ? QxRvSuccess : QxRvValueAdjusted;
      ASSERT_EQ(rv, wanted) << "mode " << mode << ", " << mass.size() << " points from " << mass[0];
      // The one-stage laws are found again. Modes 3 and 4 fit in stages whose start values
      // keep them near, not on, the law: only their return code matters here.
      if (mode == 3 || mode == 4) continue;
      for (size_t k = 0; k < mass.size(); ++k)
        EXPECT_NEAR(QxMass2Tof(mode, p, mass[k]), tof[k], 1e-6 * std::fabs(tof[k]))
            << "mode " << mode << " mass " << mass[k];
    }
  }
}

}  // namespace
