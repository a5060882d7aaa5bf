// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "EncImsTestSupport.h"
#include "encims/EncIms.h"

using enctest::PlainSequence;
using enctest::PrimitiveTaps;
using enctest::RandomProfile;
using enctest::ReferenceCorrelation;

namespace {

// A correlation path under test: a name for messages, the FFT library to load, and whether the
// Hadamard route may be used.
struct Route {
  const char* name;
  const char* library;
  bool hadamard;
};
// The empty library name makes FFTW count as missing, so that engine must do its transforms
// another way, which this list calls kissfft.
const Route kRoutes[] = {
    {"fftw", kFftwLibraryName, false},
    {"kissfft", "", false},
    {"hadamard", kFftwLibraryName, true},
};

// Permission for the Hadamard route is given before the sequence parameters are set. EXPECT is
// used instead of ASSERT because gtest's ASSERT macros can only be used in functions returning
// void.
std::unique_ptr<CEncIms> MakeEngine(const Route& r, int order, int over, int taps, int seed) {
  auto e = std::make_unique<CEncIms>(r.library);
  e->AllowHadamardRoute(r.hadamard);
  EXPECT_TRUE(e->SetSequenceParams(order, over, taps, seed));
  EXPECT_EQ(e->FftwMissing(), std::string(r.library).empty()) << r.name;
  return e;
}

// Compares the largest absolute difference against a single tolerance; the size ASSERT returns
// only from this helper, not from the calling test.
void ExpectNear(const std::vector<float>& got, const std::vector<double>& want, double tol,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double worst = 0;
  for (std::size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::fabs(got[k] - want[k]));
  EXPECT_LE(worst, tol) << what;
}

}  // namespace

// Order 4, taps 3: 8 open chips of 15, so raw magnitudes 120 at lag 0 and 60 elsewhere.
TEST(Correlation, TheSequenceWithItselfPeaksAtZero) {
  for (const Route& r : kRoutes) {
    auto e = MakeEngine(r, 4, 1, 3, 1);
    EXPECT_EQ(e->HadamardRouteActive(), r.hadamard) << r.name;
    std::vector<float> v(15);
    e->GetSequence(v.data());
    // false asks for no edge-artifact correction; EdgeArtifactSearchAndCorrection below compares
    // it with true.
    e->Correlate(v.data(), false);
    // Baseline 60 removed and divided by 15 chips: (120 - 60) / 15 = 4 at lag 0, and (60 - 60) /
    // 15 = 0 elsewhere.
    EXPECT_NEAR(v[0], 4.0f, 1e-4) << r.name;
    for (int k = 1; k < 15; ++k) EXPECT_NEAR(v[k], 0.0f, 1e-4) << r.name << " lag " << k;
  }
}

TEST(Correlation, ADelayedSequencePeaksAtTheDelay) {
  for (const Route& r : kRoutes) {
    auto e = MakeEngine(r, 5, 3, 5, 1);
    const std::vector<float> s = PlainSequence(5, 3, 5, 1);
    const int n = static_cast<int>(s.size());
    for (int d : {1, 2, 7, 50, n - 1}) {
      std::vector<float> v(n);
      // Circular delay by d, so that sample k holds s[k - d] and the lag n - 1 wraps around the
      // end.
      for (int k = 0; k < n; ++k) v[k] = s[(k - d + n) % n];
      e->Correlate(v.data(), false);
      EXPECT_EQ(std::max_element(v.begin(), v.end()) - v.begin(), d) << r.name;
    }
  }
}

// A constant profile gives exactly equal magnitudes on the Hadamard route: no value lies
// strictly within the zero deviation, so there is no baseline and each value is mag / n.
TEST(Correlation, EqualMagnitudesKeepNoBaseline) {
  auto e = MakeEngine(kRoutes[2], 4, 1, 3, 1);
  std::vector<float> v(15, 2.0f);
  e->Correlate(v.data(), false);
  for (float x : v) EXPECT_EQ(x, 16.0f);  // 15 * 8 * 2 / 15
}

// The engine against the plain O(n^2) correlation, on sequences with and without the
// maximal-length property (foreign taps, seeds with bits above the register, seed 0).
TEST(Correlation, MatchesTheDirectCorrelationOnRandomProfiles) {
  struct Case {
    int order, over, taps, seed;
  } cases[] = {
      {3, 1, 3, 1},     {4, 2, 3, 1},       {5, 3, 5, 7},  {6, 1, 3, 1}, {4, 3, 15, 1},
      {5, 2, 0x7ff, 3}, {4, 2, 3, 0x70001}, {6, 2, 3, -5}, {7, 2, 3, 0}, {4, 1, 3 | 0x100, 1},
  };
  for (const Case& c : cases) {
    const std::vector<float> s = PlainSequence(c.order, c.over, c.taps, c.seed);
    const int n = static_cast<int>(s.size());
    // The profile seed is derived from the case, so each case gets its own but repeatable data.
    const std::vector<float> d = RandomProfile(n, 17u + c.order * 31u + c.over);
    double scale = 0;
    // scale, returned alongside, sizes the tolerance to the magnitude of the data.
    const std::vector<double> want = ReferenceCorrelation(s, d, &scale);
    for (const Route& r : kRoutes) {
      auto e = MakeEngine(r, c.order, c.over, c.taps, c.seed);
      const std::string what = std::string(r.name) + " order " + std::to_string(c.order) +
                               " taps " + std::to_string(c.taps) + " seed " +
                               std::to_string(c.seed);
      std::vector<float> one = d;
      e->Correlate(one.data(), false);
      ExpectNear(one, want, 2e-6 * scale + 1e-6, what);
      std::vector<float> many;
      for (int p = 0; p < 3; ++p) many.insert(many.end(), d.begin(), d.end());
      // Three copies of the profile side by side in one float buffer (layout 3) with threshold 0.
      e->MultiCorrelate(many.data(), 3, 3, 2, 0.0f);
      for (int p = 0; p < 3; ++p) {
        // Each copy must match the single correlation bit for bit, not merely within tolerance.
        EXPECT_TRUE(
            std::equal(one.begin(), one.end(), many.begin() + static_cast<std::ptrdiff_t>(p) * n))
            << what;
      }
    }
  }
}

// The Hadamard route against the FFTW route at every register length 3-16, with every
// oversampling 1-8 up to length 12 and oversampling 1 and 2 beyond (kept quick under ASan).
TEST(Correlation, HadamardRouteAgreesWithTheFftRoute) {
  CEncIms viaFft, viaHadamard;
  viaFft.AllowHadamardRoute(false);
  for (int order = 3; order <= 16; ++order) {
    for (int over = 1; over <= 8; ++over) {
      if (order > 12 && over > 2) continue;
      const int taps = PrimitiveTaps(order);
      ASSERT_TRUE(viaFft.SetSequenceParams(order, over, taps, 1));
      ASSERT_TRUE(viaHadamard.SetSequenceParams(order, over, taps, 1));
      ASSERT_TRUE(viaHadamard.HadamardRouteActive()) << order;
      ASSERT_FALSE(viaFft.HadamardRouteActive());
      const int n = viaFft.count;
      std::vector<float> a = RandomProfile(n, order * 8 + over), b = a;
      // The sum of the profile scales both tolerances below.
      const double sum = std::accumulate(a.begin(), a.end(), 0.0);
      viaFft.MultiCorrelate(a.data(), 3, 1, 1, 0.0f);
      viaHadamard.MultiCorrelate(b.data(), 3, 1, 1, 0.0f);
      // A value at the edge of the baseline band may fall on either side in the two routes,
      // which shifts every output alike; the spread of the differences shows the rest.
      double offset = 0;
      // The mean difference is the common shift; worst then measures what remains once that shift
      // is removed.
      for (int k = 0; k < n; ++k) offset += double(a[k]) - b[k];
      offset /= n;
      double worst = 0;
      for (int k = 0; k < n; ++k) worst = std::max(worst, std::fabs(a[k] - b[k] - offset));
      EXPECT_LE(worst, 2e-6 * sum) << "order " << order << " oversampling " << over;
      EXPECT_LE(std::fabs(offset), 1e-5 * sum) << "order " << order << " oversampling " << over;
      // Both routes must find the same artifact lag.
      EXPECT_EQ(viaFft.artifactLag, viaHadamard.artifactLag) << order << " " << over;
    }
  }
}

TEST(Correlation, EveryLayoutMatchesLayoutThree) {
  // order 5 and oversampling 2 give n = 31 * 2 = 62 samples per profile, and P = 5 profiles.
  const int order = 5, over = 2, taps = 5, P = 5;
  for (const Route& r : kRoutes) {
    auto e = MakeEngine(r, order, over, taps, 1);
    const int n = e->count;
    const std::vector<float> flat = RandomProfile(n * P, 99);
    std::vector<float> want = flat;
    // The contiguous float result (layout 3) is the reference for all eight layouts.
    e->MultiCorrelate(want.data(), 3, P, 2, 0.0f);
    for (int layout = 0; layout < 8; ++layout) {
      std::vector<float> f(flat.size());
      std::vector<double> g(flat.size());
      std::vector<float*> fp;
      std::vector<double*> gp;
      // Element j of profile i lies at position pos(i, j) of the backing array.
      auto pos = [&](int i, int j) {
        // Layouts whose low two bits are 1 or 2 interleave the profiles, so element j of profile i
        // lies at i + j * P (e.g. i = 2, j = 3 at 17); layouts 0 and 3 keep each profile
        // contiguous at i * n + j.
        return (layout & 3) == 2 || (layout & 3) == 1 ? i + j * P : i * n + j;
      };
      for (int i = 0; i < P; ++i) {
        for (int j = 0; j < n; ++j) {
          f[pos(i, j)] = flat[i * n + j];
          g[pos(i, j)] = flat[i * n + j];
        }
      }
      // For layout 1 the row pointers address n rows of P interleaved values; otherwise they
      // address the P profiles of n values each.
      const int rows = (layout & 3) == 1 ? n : P;
      const int step = (layout & 3) == 1 ? P : n;
      for (int k = 0; k < rows; ++k) {
        fp.push_back(f.data() + static_cast<std::ptrdiff_t>(k) * step);
        gp.push_back(g.data() + static_cast<std::ptrdiff_t>(k) * step);
      }
      void* data = nullptr;
      // Layouts 0, 1, 4 and 5 pass an array of row pointers and the others pass the flat buffer;
      // layouts 0 to 3 hold float data and layouts 4 to 7 hold double data.
      switch (layout) {
        case 0:
        case 1:
          data = fp.data();
          break;
        case 2:
        case 3:
          data = f.data();
          break;
        case 4:
        case 5:
          data = gp.data();
          break;
        default:
          data = g.data();
          break;
      }
      e->MultiCorrelate(data, layout, P, 2, 0.0f);
      for (int i = 0; i < P; ++i) {
        for (int j = 0; j < n; ++j) {
          const double got = layout < 4 ? f[pos(i, j)] : g[pos(i, j)];
          // Even double layouts must equal the float reference exactly.
          ASSERT_EQ(got, double(want[i * n + j])) << r.name << " layout " << layout;
        }
      }
    }
  }
}

TEST(Correlation, ThresholdsDecideWhichProfilesAreCorrelated) {
  CEncIms e;
  ASSERT_TRUE(e.SetSequenceParams(4, 2, 3, 1));
  const int n = e.count;
  // The two profiles are drawn with different bounds; the checks below rely on neg having a
  // negative mean.
  std::vector<float> pos = RandomProfile(n, 5, 0, 1), neg = RandomProfile(n, 6, -1, 0);
  std::vector<float> data = pos;
  // pos comes first and neg second, each n values long, laid out contiguously for layout 3.
  data.insert(data.end(), neg.begin(), neg.end());

  // Threshold 0: the negative-sum profile stays as it is, the other one changes.
  std::vector<float> d0 = data;
  e.MultiCorrelate(d0.data(), 3, 2, 2, 0.0f);
  EXPECT_FALSE(std::equal(pos.begin(), pos.end(), d0.begin()));
  EXPECT_TRUE(std::equal(neg.begin(), neg.end(), d0.begin() + n));

  // A threshold above every mean, or NaN, changes nothing.
  for (float threshold : {0.99f, NAN}) {
    std::vector<float> d1 = data;
    e.MultiCorrelate(d1.data(), 3, 2, 2, threshold);
    EXPECT_EQ(d1, data);
  }

  // Double data below the threshold comes back rounded to single precision.
  std::vector<double> g(n);
  for (int j = 0; j < n; ++j) g[j] = 0.1 + j / 3.0;
  // Layout 6 is flat double data; at a threshold of 1e6 no profile is correlated.
  e.MultiCorrelate(g.data(), 6, 1, 1, 1e6f);
  // Exact equality with the float-rounded value, not merely a near one.
  for (int j = 0; j < n; ++j) EXPECT_EQ(g[j], double(float(0.1 + j / 3.0)));
}

TEST(Correlation, FftwAndKissfftAgree) {
  // 3 x 63 samples: an odd length with several prime factors.
  auto fftw = MakeEngine(kRoutes[0], 6, 3, 3, 1);
  auto kiss = MakeEngine(kRoutes[1], 6, 3, 3, 1);
  // b is an identical copy, so any difference comes from the FFT library alone.
  std::vector<float> a = RandomProfile(fftw->count, 4), b = a;
  fftw->Correlate(a.data(), false);
  kiss->Correlate(b.data(), false);
  const double top = *std::max_element(a.begin(), a.end());
  // The tolerance grows with both the peak and the length of the output.
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 2e-6 * top * a.size());
  EXPECT_EQ(fftw->artifactLag, kiss->artifactLag);
}

TEST(Correlation, ArrayStats) {
  const float nan = NAN;
  const float v[3] = {nan, 2, 1};
  float mean, mn, mx, sd, mad;
  int mnIdx, mxIdx;
  // The NaN is skipped, but the indices still refer to the full array: min 1 at index 2 and max 2
  // at index 1. The mean of 2 and 1 is 1.5; the squared deviations 0.25 + 0.25 over n - 1 = 1 give
  // sd = sqrt(0.5).
  CEncIms::ArrayStats(v, 3, &mean, &mn, &mnIdx, &mx, &mxIdx, &sd, &mad);
  EXPECT_FLOAT_EQ(mean, 1.5f);
  EXPECT_EQ(mn, 1.0f);
  EXPECT_EQ(mnIdx, 2);
  EXPECT_EQ(mx, 2.0f);
  EXPECT_EQ(mxIdx, 1);
  EXPECT_FLOAT_EQ(sd, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(mad, 0.5f);
  // With only the NaN counted, the mean and sd come out 0 and the index -1; a null pointer skips
  // an output that is not wanted.
  CEncIms::ArrayStats(v, 1, &mean, &mn, &mnIdx, nullptr, nullptr, &sd, nullptr);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(mnIdx, -1);
  EXPECT_EQ(sd, 0.0f);
}

// The artifact lag follows the softened-edge rule on every route, and the correction uses it.
TEST(Correlation, EdgeArtifactSearchAndCorrection) {
  struct Case {
    int order, over, taps;
  } cases[] = {{4, 2, 3}, {5, 4, 5}, {6, 3, 3}, {5, 2, 0x1d}};
  for (const Case& c : cases) {
    std::vector<float> s = PlainSequence(c.order, c.over, c.taps, 1);
    const int n = static_cast<int>(s.size());
    std::vector<float> soft = s;
    float prev = s[n - 1];
    // Every rising edge (a positive chip after a zero, with the last chip wrapping around before
    // the first) is lowered to 0.5.
    for (int k = 0; k < n; ++k) {
      if (soft[k] > 0 && prev == 0) soft[k] = 0.5f;
      prev = soft[k];
    }
    const std::vector<double> ref = ReferenceCorrelation(s, soft);
    const double lowest = *std::min_element(ref.begin(), ref.end());
    // The expected lag is the first at which the reference falls below half of its lowest value.
    const int wantLag = static_cast<int>(
        std::find_if(ref.begin(), ref.end(), [&](double x) { return x < 0.5 * lowest; }) -
        ref.begin());
    for (const Route& r : kRoutes) {
      auto e = MakeEngine(r, c.order, c.over, c.taps, 1);
      EXPECT_EQ(e->artifactLag, wantLag) << r.name << " order " << c.order;

      // A delayed sequence on a noisy floor: corrected = plain result with step 8 applied.
      std::vector<float> d = RandomProfile(n, 3, 0, 0.2f);
      for (int k = 0; k < n; ++k) d[k] += s[(k - 3 + n) % n];
      std::vector<float> plain = d, corrected = d;
      e->Correlate(plain.data(), false);
      e->Correlate(corrected.data(), true);
      double m = 0, m2 = 0;
      for (float x : plain) m += x;
      m /= n;
      for (float x : plain) m2 += (x - m) * (x - m);
      // Three standard deviations of the plain result, the sample form with n - 1.
      const double limit = 3 * std::sqrt(m2 / (n - 1));
      std::vector<float> want = plain;
      int folded = 0;
      // want is changed in place in rising k, so a later peak sees the zero written by an earlier
      // fold; the correction must follow the same order.
      for (int k = 0; k < n; ++k) {
        if (want[k] > limit) {
          const int j = (e->artifactLag + k) % n;
          want[k] -= want[j];
          want[j] = 0;
          ++folded;
        }
      }
      // At least one peak must cross the limit, or the case would test nothing.
      EXPECT_GT(folded, 0);
      for (int k = 0; k < n; ++k) EXPECT_NEAR(corrected[k], want[k], 1e-4) << r.name << k;
    }
  }
}

TEST(Correlation, FftwIsLoadedOnlyWhenComplete) {
  struct Case {
    const char* library;
    bool missing;
  } cases[] = {
      {kFftwLibraryName, false}, {"libm.so.6", true}, {"libqx-none.so.9", true}, {nullptr, true}};
  const std::vector<float> s = PlainSequence(4, 3, 3, 1);
  const std::vector<float> d = RandomProfile(45, 8);
  double scale = 0;
  const std::vector<double> want = ReferenceCorrelation(s, d, &scale);
  for (const Case& c : cases) {
    CEncIms e(c.library);
    e.AllowHadamardRoute(false);
    EXPECT_EQ(e.FftwMissing(), c.missing) << (c.library ? c.library : "null");
    ASSERT_TRUE(e.SetSequenceParams(4, 3, 3, 1));
    std::vector<float> v = d;
    e.Correlate(v.data(), false);
    ExpectNear(v, want, 2e-6 * scale, c.library ? c.library : "null");
  }
}

// Releasing one FFTW engine must not invalidate the plans of another one still in use.
TEST(Correlation, OneFftwEngineOutlivesAnother) {
  auto keep = MakeEngine(kRoutes[0], 5, 2, 5, 1);
  // The second engine is built and destroyed while keep still exists.
  MakeEngine(kRoutes[0], 6, 2, 3, 1).reset();
  const std::vector<float> d = RandomProfile(keep->count, 2);
  double scale = 0;
  const std::vector<double> want = ReferenceCorrelation(PlainSequence(5, 2, 5, 1), d, &scale);
  std::vector<float> v = d;
  keep->Correlate(v.data(), false);
  ExpectNear(v, want, 2e-6 * scale, "after another engine was released");
}

// The results in their last bits, on the route that is our own code alone (the FFT libraries
// may pick other kernels on other processors): the sums run in one fixed order on every build.
TEST(Correlation, StoredResultsOfTheHadamardRoute) {
  struct Case {
    int order, over;
    bool correct;
    std::vector<float> want;
  } cases[] = {
      {3,
       2,
       false,
       {0x1.def84ap-4f, -0x1.0bed0ap+0f, -0x1.849ddcp-2f, 0x1.3d552ep-1f, 0x1.f97454p-1f,
        -0x1.148e58p+0f, -0x1.6f496ep+0f, -0x1.44868p+0f, -0x1.b954dcp-4f, 0x1.1caccep+0f,
        -0x1.6c8282p-2f, -0x1.9fe3a6p-2f, 0x1.067854p-1f, 0x1.686258p+0f}},
      {4,
       1,
       true,
       {0x1.8ad456p-1f, 0x1.cfad56p-2f, -0x1.800002p-9f, -0x1.3d008ap-2f, -0x1.5b0864p+1f,
        0x1.1462acp-2f, 0x1.ce4d7ap-2f, 0x1.43a2acp-4f, -0x1.c0a156p-3f, -0x1.240a68p+1f,
        -0x1.a47978p-1f, 0x1.961ccep-5f, 0x1.a0b5ep-4f, -0x1.a79778p-5f, -0x1.6a66ccp+1f}},
  };
  for (const Case& c : cases) {
    // Only the Hadamard route runs here, with primitive taps.
    auto e = MakeEngine(kRoutes[2], c.order, c.over, PrimitiveTaps(c.order), 1);
    std::vector<float> v = RandomProfile(e->count, 40 + c.order);
    // Every fifth sample is raised by 1, which gives the correction in the second case peaks to
    // work on.
    for (int k = 0; k < e->count; k += 5) v[k] += 1.0f;
    e->Correlate(v.data(), c.correct);
    // Whole-vector equality: every value must match the stored one to the last bit.
    EXPECT_EQ(v, c.want) << "order " << c.order;
  }
}
