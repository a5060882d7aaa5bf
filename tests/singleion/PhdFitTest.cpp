#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qxtools.h"
#include "singleion/SingleIon.h"
#include "tests/peakfit/ConcurrentRuns.h"

namespace {

TEST(SingleIonPhd, FunctionValues) {
  struct Case {
    const char* name;
    double p[4];
    double x, value;
  };
  const Case cases[] = {
      {"unit parameters at the median", {1, 1, 1, 0}, 1, 1 / 2.506628274631},
      {"shifted, at the median", {2, 0.5, 2, 1}, 3, 2 / (0.5 * 2.506628274631 * 2)},
      {"off the median",
       {1, 0.5, 2, 1},
       4,
       1 / (0.5 * 2.506628274631 * 3) * std::exp(-std::log(1.5) * std::log(1.5) / 0.5)},
      {"at the offset", {1, 0.5, 2, 1}, 1, 0},
      {"below the offset", {1, 0.5, 2, 1}, -4, 0},
      {"width 0", {1, 0, 2, 1}, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(QxSiEvalPhd(c.p, c.x), c.value, 1e-14) << c.name;
  }
  const double nanWidth[4] = {1, std::nan(""), 2, 1};
  EXPECT_TRUE(std::isnan(QxSiEvalPhd(nanWidth, 3)));
  EXPECT_TRUE(std::isnan(QxSiEvalPhd(nullptr, 3)));
}

struct PhdData {
  std::vector<double> x, y;
  explicit PhdData(const double* p) {
    for (int i = 0; i < 160; ++i) {
      x.push_back(1.05 + 0.05 * i);
      y.push_back(CSingleIon::PhdFunction(x.back(), p));
    }
  }
  int size() const { return static_cast<int>(x.size()); }
};

TEST(SingleIonPhd, FitRecoversKnownParameters) {
  const double truth[4] = {1, 0.5, 2, 1};
  PhdData d(truth);
  double fwhm = 0, peakPos = 0, p[4] = {0, 0, 0, 0};
  ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, p), QxRvSuccess);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], truth[i], 1e-6) << i;
  EXPECT_NEAR(peakPos, 2.5576015661, 1e-6);
  EXPECT_NEAR(fwhm, 1.9417188609, 1e-6);
  // The parameter output is optional.
  ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, nullptr), QxRvSuccess);
}

TEST(SingleIonPhd, RefusalsLeaveTheOutputs) {
  const double truth[4] = {1, 0.5, 2, 1};
  PhdData d(truth);
  std::vector<double> falling(d.y.begin() + 40, d.y.end());  // maximum on the first point
  std::vector<double> fallingX(d.x.begin() + 40, d.x.end());
  double fwhm = -1, peakPos = -1, p[4] = {-1, -1, -1, -1};
  struct Case {
    const char* name;
    int n;
    const double *x, *y;
    double *fwhm, *peakPos;
  };
  const Case cases[] = {
      {"gate fails", static_cast<int>(falling.size()), fallingX.data(), falling.data(), &fwhm,
       &peakPos},
      {"no points", 0, d.x.data(), d.y.data(), &fwhm, &peakPos},
      {"null counts", d.size(), d.x.data(), nullptr, &fwhm, &peakPos},
      {"null intensity", d.size(), nullptr, d.y.data(), &fwhm, &peakPos},
      {"null fwhm", d.size(), d.x.data(), d.y.data(), nullptr, &peakPos},
      {"null peak position", d.size(), d.x.data(), d.y.data(), &fwhm, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QxSiFitPhd(c.n, c.x, c.y, c.fwhm, c.peakPos, p), QxRvError) << c.name;
    EXPECT_EQ(fwhm, -1) << c.name;
    EXPECT_EQ(peakPos, -1) << c.name;
    EXPECT_EQ(p[0], -1) << c.name;
  }
}

// The pulse-height fit keeps no state: fits on two threads give the serial result.
TEST(SingleIonPhd, ConcurrentFitsEqualSerialOnes) {
  const double truth[4] = {1, 0.4, 3, 0.5};
  const PhdData d(truth);
  ExpectConcurrentRunsEqualSerial([&d](std::vector<double>* out) {
    for (int k = 0; k < 5; ++k) {
      double p[4], fwhm, peakPos;
      ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, p), QxRvSuccess);
      out->insert(out->end(), p, p + 4);
      out->push_back(fwhm);
      out->push_back(peakPos);
    }
  });
}

}  // namespace
