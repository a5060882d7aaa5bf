// SPDX-License-Identifier: MIT
// Results of fixed calibrations in every mode, weighted and unweighted, held against digests
// stored when the fit stages were rewritten to evaluate whole residual vectors: the minimiser
// must take the same path, so any change of a last bit of a parameter or an error shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "masscal/MassCalibrationMultiParam.h"
#include "masscal/MassCalibrationTwoParam.h"
#include "tests/support/BitDigest.h"

namespace {

uint64_t Digest(const std::vector<double>& values) { return qxtest::BitDigest(values); }

std::unique_ptr<MassCalibration> Model(int mode) {
  switch (mode) {
    case 0:
      return std::make_unique<MassCalibration_Std>();
    case 1:
      return std::make_unique<MassCalibration_Inv>();
    case 2:
      return std::make_unique<MassCalibration_3p>();
    case 3:
      return std::make_unique<MassCalibration_4p>();
    case 4:
      return std::make_unique<MassCalibration_5p>();
    default:
      return std::make_unique<MassCalibration_3p2>();
  }
}

TEST(StoredCalibrationResults, EveryModeWeightedAndUnweighted) {
  // Ten points of a square-root law with a small quadratic term and deterministic scatter;
  // mode 1 gets points of its own inverse law.
  std::vector<double> mass, tof, tofInv, weight;
  for (int k = 0; k < 10; ++k) {
    const double m = 15 + 37.3 * k + 0.7 * k * k;
    mass.push_back(m);
    tof.push_back(2000 * std::sqrt(m) + 40 + 1e-3 * m * m + 0.2 * std::sin(3.1 * k));
    tofInv.push_back(40000 + 90000 / std::sqrt(m) + 0.2 * std::sin(2.3 * k));
    weight.push_back(1 + 0.3 * k);
  }
  const uint64_t stored[6][2] = {
      {16484177258126686004ull, 13866319925188028758ull},
      {6611710370785827509ull, 6611710370785827509ull},
      {4125561932224317896ull, 445055667450091932ull},
      {15725781172922404929ull, 10854678015589063178ull},
      {3950383859373927336ull, 1879089107124077696ull},
      {15923503062597099467ull, 8097720410402321202ull},
  };
  for (int mode = 0; mode < 6; ++mode) {
    for (int weighted = 0; weighted < 2; ++weighted) {
      const std::vector<double>& t = mode == 1 ? tofInv : tof;
      const double* w = weighted ? weight.data() : nullptr;
      auto model = Model(mode);
      const bool ok = model->Calibrate(10, mass.data(), t.data(), w);
      std::vector<double> out = model->parameters;
      out.push_back(model->twoParamP1);
      out.push_back(model->twoParamP2);
      out.push_back(ok);
      std::vector<double> err(model->parameters.size());
      double chi2;
      out.push_back(model->ParameterErrors(10, mass.data(), t.data(), w, err.data(), &chi2));
      out.insert(out.end(), err.begin(), err.end());
      out.push_back(chi2);
      EXPECT_EQ(Digest(out), stored[mode][weighted])
          << "mode " << mode << (weighted ? " weighted" : "") << ", ok " << ok << ": "
          << Digest(out) << "ull";
    }
  }
}

}  // namespace
