// SPDX-License-Identifier: MIT
// Every family's whole life cycle, several rounds, cleanups included. Run under LeakSanitizer
// (the sanitizer build) and valgrind memcheck (tests.cmake): no block may be lost.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/ModuleObjects.h"
#include "masscal/CurrentCalibration.h"
#include "qxtools.h"

namespace {

// One round of the calibration family: every mode 0 to 5 is queried and used for conversions and
// calibrations, then brute-force calibration and integration run, and a refused mode must leave
// CurrentCalibration::Current() null, so the next round starts from no model.
void CalibrationRound() {
  double p[5] = {1000, 50, 0.5, 1e-6, 1};
  // The conversion results are not checked, and the second conversion passes no parameters; the
  // loop only has to complete for each mode.
  for (int mode = 0; mode <= 5; ++mode) {
    char text[64];
    int n = 0;
    // A zero length is passed with the buffer, and the call must still report success for every
    // mode.
    ASSERT_EQ(QxGetMassCalibInfo(mode, text, &n), QxRvSuccess);
    (void)QxTof2Mass(mode, p, 20000.0);
    (void)QxMass2Tof(mode, nullptr, 100.0);
  }
  const double mass[6] = {18, 28, 40, 78, 130, 200};
  double tof[6];
  // Synthetic flight times for the six masses, e.g. mass 18 gives 1000 * 4.24264 + 50 + 0.324 =
  // 4292.97.
  for (int k = 0; k < 6; ++k) tof[k] = 1000 * std::sqrt(mass[k]) + 50 + 1e-3 * mass[k] * mass[k];
  for (int mode = 0; mode <= 5; ++mode) {
    // n starts at 5, the size of q; the return value of the calibration is ignored because not
    // every mode needs to fit these points.
    int n = 5;
    double q[5];
    (void)QxMassCalibrate(mode, 6, mass, tof, nullptr, &n, q, nullptr, nullptr);
  }
  // Peaks of height 100 sit at 1000 * sqrt(m) + 1000, e.g. m = 40 gives 6324 + 1000 = 7324, well
  // inside the 20000 samples.
  std::vector<double> spectrum(20000, 0.0);
  for (double m : {1.0, 2.0, 4.0, 12.0, 14.0, 16.0, 18.0, 28.0, 32.0, 40.0})
    spectrum[static_cast<int>(1000 * std::sqrt(m)) + 1000] = 100;
  double p1 = 0, p2 = 0;
  EXPECT_EQ(QxBruteForceCalibrate(20000, spectrum.data(), 5, 0, 0, 0, 1.0, &p1, &p2), QxRvSuccess);
  // Integration converts its windows through the current model too.
  std::vector<float> a(5000, 1.0f), b(5000, 2.0f);
  float* spectra[2] = {a.data(), b.data()};
  // Zero-initialised, so only the masses set below differ from the defaults.
  IntegrationWindow w[2] = {};
  w[0].loMass = 1;
  w[0].hiMass = 2;
  // This window has its low mass above its high mass; the integration must still succeed.
  w[1].loMass = 9;
  w[1].hiMass = 4;
  float r0[2], r1[2];
  float* results[2] = {r0, r1};
  // The calibration parameters p from the first loop are reused here.
  EXPECT_EQ(QxIntegrateTofSpectra(spectra, 5000, 2, 0, p, 2, 1.0f, w, results, 1, nullptr),
            QxRvSuccess);
  // An invalid mode releases the model.
  EXPECT_EQ(QxGetMassCalibInfo(6, nullptr, nullptr), QxRvOutOfBounds);
  EXPECT_EQ(qx::CurrentCalibration::Current(), nullptr);
}

// For each formula, the mass is read first. Then both pattern functions are called twice: once
// with null arrays to learn the size, and once with arrays of that size.
void MoleculeRound() {
  for (const char* f : {"H2O", "C6H12O6", "[13C]H4", "Fe2(SO4)3", "NH4+"}) {
    double m = 0;
    ASSERT_EQ(QxGetMoleculeMass(f, &m), QxRvSuccess) << f;
    for (auto pattern : {QxGetIsotopePattern, QxGetIsotopePattern2}) {
      int n = 0;
      // A size query with null arrays answers QxRvValueAdjusted, not success.
      ASSERT_EQ(pattern(f, 1e-6, &n, nullptr, nullptr), QxRvValueAdjusted) << f;
      std::vector<double> mass(n), abundance(n);
      ASSERT_EQ(pattern(f, 1e-6, &n, mass.data(), abundance.data()), QxRvSuccess) << f;
    }
  }
  int n = 0;
  EXPECT_EQ(QxGetIsotopePattern("C100", 0.5, &n, nullptr, nullptr), QxRvError);
  // A rejected formula releases the molecule.
  EXPECT_EQ(QxGetIsotopePattern2("C1000000000000", 0.0, &n, nullptr, nullptr),
            QxRvInvalidParameter);
  EXPECT_EQ(pMolecule, nullptr);
}

// Three target masses are decomposed over five elements with two filters. Every composition found
// is then read back by its index.
void DecompositionRound() {
  const double chnos[5] = {12.0, 1.00782503223, 14.0030740048, 15.9949146196, 31.97207100};
  const int fc[2] = {1, 2}, fr[2] = {0, -1};
  const double fmin[2] = {0.5, 0}, fmax[2] = {3, 4};
  for (double target : {46.0418648, 180.0633881, 300.1}) {
    int n = 0;
    // The element names are packed into one string, separated by null characters, one per mass in
    // chnos.
    ASSERT_EQ(QxDecomposeMass(target, 0.005, 5, chnos, "C\0H\0N\0O\0S", 2, fc, fr, fmin, fmax, &n),
              QxRvSuccess);
    for (int k = 0; k < n; ++k) {
      char f[64];
      // len is reset to the buffer size for each composition because it is passed by pointer.
      int len = sizeof f;
      double m, e;
      ASSERT_EQ(QxGetComposition(k, f, &len, &m, &e), QxRvSuccess);
    }
  }
}

void CorrelationRound() {
  const int seq[2] = {6 | 2 << 5 | 3 << 11, 5};
  const int count = 2 * 63;
  // Six profiles of count = 126 values each, stored back to back.
  std::vector<float> flat(static_cast<size_t>(count) * 6);
  // Deterministic values from 0 to 12, so every round sees the same input.
  for (size_t k = 0; k < flat.size(); ++k) flat[k] = static_cast<float>((k * 7919) % 13);
  std::vector<float> one(flat.begin(), flat.begin() + count);
  ASSERT_EQ(QxEncImsCorrelateProfile(one.data(), 2, seq), QxRvSuccess);
  for (int threads : {1, 2, 0}) {
    // A fresh copy for each worker count, since the call correlates in place.
    std::vector<float> v = flat;
    ASSERT_EQ(QxEncImsCorrelateMultiProfiles(v.data(), 3, 6, threads, 2, seq, 0.0f), QxRvSuccess);
  }
  std::vector<double> d(flat.begin(), flat.end());
  std::vector<double*> rows;
  rows.reserve(6);
  for (int i = 0; i < 6; ++i) rows.push_back(&d[static_cast<size_t>(i) * count]);
  // The same data as rows of doubles reached through pointers, passed with layout argument 4
  // instead of 3.
  ASSERT_EQ(QxEncImsCorrelateMultiProfiles(rows.data(), 4, 6, 2, 2, seq, 0.0f), QxRvSuccess);
  // Another sequence length rebuilds the transforms.
  const int other[2] = {5 | 1 << 5 | 5 << 11, 1};
  std::vector<float> v(31, 1.0f);
  // One profile of 31 values.
  ASSERT_EQ(QxEncImsCorrelateMultiProfiles(v.data(), 3, 1, 2, 2, other, 0.0f), QxRvSuccess);
  EXPECT_EQ(QxEncImsCleanup(), QxRvSuccess);
  EXPECT_EQ(encIms, nullptr);
}

// One round of the single-ion family: three histograms are set up and 20 waveforms are processed
// under each baseline source 0 to 2. Then every histogram is read, a pulse-height distribution and
// a rate are fitted, and cleanup must leave singleIon null.
void SingleIonRound() {
  const double lo[3] = {10, 50, 90}, hi[3] = {20, 60, 100};
  const int types[3] = {0, 1, 0};
  ASSERT_EQ(QxSiInitializeHistograms(3, lo, hi, types), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibMode", 0, -1), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam1", 100, -1), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam2", 0, -1), QxRvSuccess);
  for (int from = 0; from <= 2; ++from) {
    ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdFromData", from, 0), QxRvSuccess);
    for (int w = 0; w < 20; ++w) {
      std::vector<float> wave(1200);
      // Low noise from 0 to 0.004. Three peaks of 0.05 * (1 + w % 4) are added, e.g. w = 5 gives
      // 0.1 at samples 355, 730 and 960.
      for (size_t k = 0; k < wave.size(); ++k) wave[k] = 0.001f * ((k * 7 + w) % 5);
      for (int at : {350 + w, 720 + 2 * w, 960}) wave[at] += 0.05f * (1 + w % 4);
      float baseline = 0, threshold = 0;
      // The third argument alternates between 0 and 1, the two types given to the histograms.
      ASSERT_EQ(QxSiProcessSpectrum(wave.data(), 1200, w % 2, &baseline, &threshold), QxRvSuccess);
    }
  }
  for (auto get : {QxSiGetHistogram, QxSiGetHistogramAmp}) {
    for (int h = 0; h < 3; ++h) {
      uint32_t n = 0, spectra = 0;
      double mean = 0;
      get(h, nullptr, nullptr, &n, &spectra, &mean);
      std::vector<float> intensity(n);
      std::vector<uint32_t> counts(n);
      ASSERT_EQ(get(h, intensity.data(), counts.data(), &n, &spectra, &mean), QxRvSuccess);
    }
  }
  uint32_t n = 0;
  QxSiGetSumHistogram(0, nullptr, nullptr, &n, nullptr, nullptr, 0, 1000, 0, 1);
  EXPECT_EQ(QxSiResetHistograms(), QxRvSuccess);
  const double phd[4] = {1000, 0.4, 2.0, 0.0};
  std::vector<double> x, c;
  for (int k = 0; k < 60; ++k) {
    x.push_back(0.1 + 0.1 * k);
    // Counts are the model density times the bin width of 0.1 over heights 0.1 to 6.0.
    c.push_back(QxSiEvalPhd(phd, x.back()) * 0.1);
  }
  double fwhm = 0, position = 0, param[4];
  ASSERT_EQ(QxSiFitPhd(60, x.data(), c.data(), &fwhm, &position, param), QxRvSuccess);
  double rate = 0;
  std::vector<double> fit(60), one(60), two(60);
  double* curves[2] = {one.data(), two.data()};
  int nbrCurves = 2;
  const QxRetVal rv =
      QxSiFitRateFromPhd(60, x.data(), c.data(), param, &rate, fit.data(), &nbrCurves, curves);
  // Pure single-ion data leave the rate undetermined (it runs towards 0): the fit may end at
  // its call limit. Here only the life cycle around the call matters.
  EXPECT_TRUE(rv == QxRvSuccess || rv == QxRvValueAdjusted || rv == QxRvError) << rv;
  EXPECT_EQ(QxSiCleanup(), QxRvSuccess);
  EXPECT_EQ(singleIon, nullptr);
}

TEST(LifeCycle, EveryFamilyFromCreationToCleanup) {
  for (int round = 0; round < 3; ++round) {
    CalibrationRound();
    MoleculeRound();
    DecompositionRound();
    CorrelationRound();
    SingleIonRound();
  }
}

}  // namespace
