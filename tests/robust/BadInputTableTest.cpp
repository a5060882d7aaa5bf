// SPDX-License-Identifier: MIT
// Every exported function called with null pointers, counts below their minimum, selectors out
// of range, NaN and infinite values and huge sizes: each call must end in its documented code
// (or NaN) and a refusal in a text that names what was refused, and the module-level objects
// must serve good calls afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../encims/EncImsTestSupport.h"
#include "chem/MassDecomp.h"
#include "frame/ModuleObjects.h"
#include "peakfit/lmcurve.h"
#include "qxtools.h"

namespace {

// Quiet NaN, used both as an input and as the expected value of rows that must return NaN. NaN
// never equals itself, so the test body checks such rows with std::isnan instead of equality.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Positive infinity. Rows negate it where they need minus infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table: a label, a closure that makes a single call, the value that call must
// produce and a rule for the error text it leaves. Rows run in table order against shared module
// objects, so a row may depend on the state the rows before it left.
struct Case {
  const char* call;             // what the row does, for the failure message
  std::function<double()> run;  // the call; return codes come back as doubles
  double expected;              // a return code, or NaN for "returns NaN"
  // What the last error text must contain afterwards; null: the word the row's name spoils
  // (the first word inside its parentheses) for a refusal, nothing for a success. "" demands
  // an empty text, kAnyText skips the check.
  const char* text = nullptr;
};

// ExpectedText compares this by address, not by content, so a row must pass this constant itself.
// A separately written "*" literal need not share the address, and would then be searched for as
// text.
const char* const kAnyText = "*";

// Reads the module's last error text into a 512-byte buffer, with the buffer size passed in
// through length. Any result other than success becomes "<too long>", which fails an empty-text
// check, so an unreadable text cannot slip through as empty.
std::string LastText() {
  char text[512];
  int length = sizeof text;
  if (QxGetLastErrorText(text, &length) != QxRvSuccess) return "<too long>";
  return text;
}

std::string Lower(std::string s) {
  // std::tolower needs a value that fits unsigned char (or EOF). Casting first keeps bytes above
  // 127 in a signed char from being passed as negative numbers.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The text a row expects, or null for none to check.
const char* ExpectedText(const Case& c, std::string& derived) {
  // An explicit text wins. kAnyText switches the check off, which the TranslateReturnValue rows
  // use because they compare their result with strcmp instead.
  if (c.text != nullptr) return c.text == kAnyText ? nullptr : c.text;
  // Success and QxRvValueAdjusted must leave an empty text. A good call therefore has to clear any
  // text left by the refusal in the row before it.
  if (c.expected == QxRvSuccess || c.expected == QxRvValueAdjusted) return "";
  // Otherwise the word is cut from the label, from just after the first '(' up to the next space,
  // comma or ')'. "FitSinglePeak(y NULL, n INT_MAX)" gives "y", "MassCalibrate(all masses equal,
  // mode 5)" gives "all", and "EncImsCorrelateProfile(nbrSeqParams 1)" gives "nbrSeqParams".
  const std::string name = c.call;
  const size_t open = name.find('(');
  const size_t end = name.find_first_of(" ,)", open + 1);
  derived = name.substr(open + 1, end - open - 1);
  // The pointer points into derived, which the caller owns, so it stays valid only as long as that
  // string lives.
  return derived.c_str();
}

// A text that contains want, ignoring case; for want "" a text that is empty.
void ExpectText(const Case& c) {
  // Keeps the cut-out word alive while the pointer from ExpectedText is in use.
  std::string derived;
  const char* want = ExpectedText(c, derived);
  if (want == nullptr) return;
  const std::string got = LastText();
  // An empty want means the text must be exactly empty. A substring search would accept any text,
  // because every string contains "".
  if (*want == '\0') {
    EXPECT_EQ(got, "") << c.call;
  } else {
    // Both sides are lowered, so "FitResolution(mass NULL)" also accepts a text that says "Mass".
    EXPECT_NE(Lower(got).find(Lower(want)), std::string::npos)
        << c.call << ": text \"" << got << "\" does not name " << want;
  }
}

// Adapts a callable that returns a return code to the table's double-returning type, so code rows
// and value rows share one Case. f is copied into the closure together with everything it captured
// by value.
template <class F>
std::function<double()> Rv(F f) {
  return [f] { return static_cast<double>(f()); };
}

// Inputs that make good calls, so that each row spoils exactly one argument.
struct Inputs {
  // Filled in the constructor. Rows keep pointers into these vectors, so the Inputs object must
  // outlive every call to a row's run.
  std::vector<double> y, x, mass, tof, resolution, spectrum;
  // peak is only read, as the const parameters of EvalSinglePeak. p receives outputs and is reused
  // across families as a seven-double scratch array: fit results, calibration parameters, isotope
  // arrays and standard errors.
  double peak[7] = {0};
  double p[7] = {0};
  // Six shared values for the multi-peak calls. The two positions 20 and 30 lie inside x's range
  // 0..49.
  double shared[6] = {0, 0, 2, 2, 0, 0};
  double positions[2] = {20, 30}, amplitudes[2] = {1, 1};
  // out is the one double behind Table's o. A call that takes several outputs gets them all
  // aliased to it, and the rows never read it back.
  double out = 0, out2 = 0;
  int count = 0;
  // A 64-char buffer. The composition rows announce exactly this length.
  char text[64] = {0};
  std::vector<float> profile;
  // The packing shows in the table's own rows: the low five bits hold an order whose chip count is
  // 2^order - 1 (order 4 gives 15), and the next six bits hold the oversampling. profile below has
  // exactly 15 × 1 values.
  int seq[2] = {4 | 1 << 5 | 3 << 11, 1};  // 15 chips, one sample each
  // Component masses for the labels C, H and O. 2 × 12 + 6 × 1.00782503223 + 15.9949146196 =
  // 46.0418648..., the C2H6O target the test searches for.
  const double cho[3] = {12.0, 1.00782503223, 15.9949146196};
  // One filter: component 0, reference -1, minimum 0, maximum 5. Rows replace a single one of
  // these arrays so that each spoils one part.
  const int fComp[1] = {0}, fRef[1] = {-1};
  const double fMin[1] = {0}, fMax[1] = {5};

  // A 2×2 image. pixels has room for the 12 bytes a 2×2 call writes in ExpectFamiliesWork, and rgb
  // holds one palette colour.
  float image[4] = {0, 1, 2, 3};
  unsigned char pixels[16] = {0}, rgb[3] = {0};
  std::vector<float> spectrum100 = std::vector<float>(100, 1.0f);
  // Set to spectrum100's data in the constructor. spectra is the array of spectrum pointers the
  // integration rows pass.
  float* spectra[1] = {nullptr};
  float result = 0;
  // The one result pointer, aimed at result. Rows that must not write through it substitute their
  // own arrays.
  float* results[1] = {&result};
  const double calib[2] = {10, 0};  // sample = 10 sqrt(mass)
  // Set in the constructor to masses 4..9. With calib these map to samples 10 × 2 = 20 and 10 × 3
  // = 30.
  IntegrationWindow window{};

  // One histogram window from 1 to 1000, the processor the test body creates before the rows run.
  const double siLo[1] = {1}, siHi[1] = {1000};
  // A 1000-sample waveform, all zero, used as good input for SiProcessSpectrum.
  std::vector<float> wave = std::vector<float>(1000, 0.0f);
  std::vector<double> phdX, phdY;
  const double phdParam[4] = {1000, 0.4, 2.0, 0.0};  // area, log width, median, offset

  Inputs() {
    spectra[0] = spectrum100.data();
    // 40 intensities from 0.1 to 0.1 + 0.15 × 39 = 5.95. Each count is the density at that point
    // times the step 0.15, which makes them approximate a histogram of the distribution given by
    // phdParam.
    for (int k = 0; k < 40; ++k) {
      phdX.push_back(0.1 + 0.15 * k);
      phdY.push_back(QxSiEvalPhd(phdParam, phdX.back()) * 0.15);
    }
    window.loMass = 4;
    window.hiMass = 9;
    // A Gaussian of height 100 centred at 25.3 with variance 4 on x = 0..49. The maximum lies
    // between samples 25 and 26, so a fit has to interpolate it.
    for (int k = 0; k < 50; ++k) {
      x.push_back(k);
      y.push_back(100 * std::exp(-0.5 * (k - 25.3) * (k - 25.3) / 4.0));
    }
    // Five calibration points with tof = 1000 sqrt(m) + 50; for example m = 40 gives about 6374.6.
    // Resolution follows a logistic step of height 4000 centred at 40 with width 20, so it is
    // exactly 2000 at mass 40.
    for (double m : {18.0, 28.0, 40.0, 78.0, 130.0}) {
      mass.push_back(m);
      tof.push_back(1000 * std::sqrt(m) + 50);
      resolution.push_back(4000 / (1 + std::exp(-(m - 40) / 20)));
    }
    // 20000 samples. The brute-force rows' bound of samples/10 is therefore 2000 peaks.
    spectrum.assign(20000, 1.0);
    // 15 values, chips times oversampling for seq.
    profile.assign(15, 1.0f);
  }
};

// Builds every row. Closures copy the local pointers and this function's own vectors ([=]), so
// those survive the return. They take the Inputs by reference, so the caller must keep that object
// alive while the rows run.
std::vector<Case> Table(Inputs& a) {
  // The shared output pointer for all rows that pass o. See Inputs::out.
  double* o = &a.out;
  const double* y = a.y.data();
  const double* x = a.x.data();
  // 50 NaN or infinite values to stand in for y. Every closure that names these gets its own copy.
  const std::vector<double> nanY(50, kNaN), infY(50, kInf);
  const double* pN = a.peak;
  double* p = a.p;
  // Three labels in one literal, separated by NUL bytes, one for each of the three masses in cho.
  // The literal has static storage, so the pointer stays valid inside the closures.
  const char* L = "C\0H\0O";
  // 15 NaN values, one for each chip of seq. Rows correlate a copy, never this vector.
  const std::vector<float> nanProfile(15, std::nanf(""));
  return {
      // ---- frame: any code has a text that fits the buffer
      {"TranslateReturnValue(INT_MIN)",
       [] {
         // The text for an unknown code must spell out its value, here the most negative int.
         // strcmp returns 0 only on an exact match, which is the value the row expects.
         return std::strcmp(QxTranslateReturnValue(INT_MIN), "unknown QxRetVal (-2147483648)");
       },
       0, kAnyText},
      {"TranslateReturnValue(13)",
       [] { return std::strcmp(QxTranslateReturnValue(13), "unknown QxRetVal (13)"); }, 0,
       kAnyText},

      // ---- peak shapes and fits
      {"EvalSinglePeak(NULL)", [] { return QxEvalSinglePeak(nullptr, 1.0); }, kNaN},
      {"EvalSinglePeak(x NaN)", [pN] { return QxEvalSinglePeak(pN, kNaN); }, kNaN, ""},
      {"FitSinglePeak(n 0)",
       Rv([=, &a] { return QxFitSinglePeak(0, y, x, 0, o, o, o, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(n -1)",
       Rv([=, &a] { return QxFitSinglePeak(-1, y, x, 0, o, o, o, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(n INT_MIN)",
       Rv([=, &a] { return QxFitSinglePeak(INT_MIN, y, x, 0, o, o, o, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(y NULL, n INT_MAX)",
       Rv([=, &a] { return QxFitSinglePeak(INT_MAX, nullptr, x, 0, o, o, o, o, o, o, o); }),
       QxRvError},
      {"FitSinglePeak(blOffset NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, nullptr, o, o, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(blSlope NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, nullptr, o, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(amplitude NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, o, nullptr, o, o, o, o); }), QxRvError},
      {"FitSinglePeak(fwhmLo NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, o, o, nullptr, o, o, o); }), QxRvError},
      {"FitSinglePeak(fwhmHi NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, o, o, o, nullptr, o, o); }), QxRvError},
      {"FitSinglePeak(position NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, o, o, o, o, nullptr, o); }), QxRvError},
      {"FitSinglePeak(mu NULL)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 0, o, o, o, o, o, o, nullptr); }), QxRvError},
      {"FitSinglePeak(type 12)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, 12, o, o, o, o, o, o, o); }), QxRvOutOfBounds},
      {"FitSinglePeak(type -2)",
       Rv([=, &a] { return QxFitSinglePeak(50, y, x, -2, o, o, o, o, o, o, o); }), QxRvOutOfBounds},
      {"FitSinglePeak2(peak7 NULL)", Rv([=, &a] { return QxFitSinglePeak2(50, y, x, 0, nullptr); }),
       QxRvError},
      {"FitSinglePeak2(type INT_MIN)",
       Rv([=, &a] { return QxFitSinglePeak2(50, y, x, INT_MIN, p); }), QxRvOutOfBounds},
      {"FitSinglePeak2(type INT_MAX)",
       Rv([=, &a] { return QxFitSinglePeak2(50, y, x, INT_MAX, p); }), QxRvOutOfBounds},
      {"FitSinglePeak2(y all NaN)", Rv([=, &a] {
         // Every y is NaN, so there is nothing to fit. The refusal text must name the derived word
         // "y". The row below does the same with infinite values.
         double q[7] = {0};
         return QxFitSinglePeak2(50, nanY.data(), x, 0, q);
       }),
       QxRvError},
      {"FitSinglePeak2(y all infinite)", Rv([=, &a] {
         double q[7] = {0};
         return QxFitSinglePeak2(50, infY.data(), x, 0, q);
       }),
       QxRvError},
      {"FitSinglePeak2(start values NaN)", Rv([=, &a] {
         // Only start value index 2 is NaN. The call must refuse with a convergence text that
         // names peak type 0, rather than return NaN parameters.
         double q[7] = {0, 0, kNaN, 2, 2, 25, 0};
         return QxFitSinglePeak2(50, y, x, 0, q);
       }),
       QxRvError, "fit did not converge for peak type 0"},
      {"MultiPeakFit(n 1)",
       Rv([=, &a] { return QxMultiPeakFit(1, x, y, 2, a.positions, a.amplitudes, a.shared, 16); }),
       QxRvError},
      {"MultiPeakFit(n INT_MIN)", Rv([=, &a] {
         // INT_MIN points must be refused like 1 and 0 before any array is touched.
         return QxMultiPeakFit(INT_MIN, x, y, 2, a.positions, a.amplitudes, a.shared, 16);
       }),
       QxRvError},
      {"MultiPeakFit(m 0)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 0, a.positions, a.amplitudes, a.shared, 16); }),
       QxRvError},
      {"MultiPeakFit(m -1)", Rv([=, &a] {
         // A peak count of -1 is refused, just as 0 is in the row above.
         return QxMultiPeakFit(50, x, y, -1, a.positions, a.amplitudes, a.shared, 16);
       }),
       QxRvError},
      {"MultiPeakFit(x NULL)", Rv([=, &a] {
         return QxMultiPeakFit(50, nullptr, y, 2, a.positions, a.amplitudes, a.shared, 16);
       }),
       QxRvError},
      {"MultiPeakFit(y NULL)", Rv([=, &a] {
         return QxMultiPeakFit(50, x, nullptr, 2, a.positions, a.amplitudes, a.shared, 16);
       }),
       QxRvError},
      {"MultiPeakFit(positions NULL)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 2, nullptr, a.amplitudes, a.shared, 16); }),
       QxRvError},
      {"MultiPeakFit(amplitudes NULL)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 2, a.positions, nullptr, a.shared, 16); }),
       QxRvError},
      {"MultiPeakFit(shared6 NULL)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 2, a.positions, a.amplitudes, nullptr, 16); }),
       QxRvError},
      {"MultiPeakFit(shape bits 3)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 2, a.positions, a.amplitudes, a.shared, 3); }),
       QxRvError},
      {"MultiPeakFit(options -1)",
       Rv([=, &a] { return QxMultiPeakFit(50, x, y, 2, a.positions, a.amplitudes, a.shared, -1); }),
       QxRvError},
      {"EvalMultiPeak(positions NULL)",
       [=, &a] { return QxEvalMultiPeak(2, nullptr, a.amplitudes, a.shared, 1.0); }, kNaN},
      {"EvalMultiPeak(amplitudes NULL)",
       [=, &a] { return QxEvalMultiPeak(2, a.positions, nullptr, a.shared, 1.0); }, kNaN},
      {"EvalMultiPeak(shared6 NULL)",
       [=, &a] { return QxEvalMultiPeak(2, a.positions, a.amplitudes, nullptr, 1.0); }, kNaN},
      {"FitResolution(n 2)",
       Rv([=, &a] { return QxFitResolution(2, a.mass.data(), a.resolution.data(), o, o, o); }),
       QxRvError},
      {"FitResolution(n INT_MIN)", Rv([=, &a] {
         // Counts 2 and INT_MIN are refused, while the other rows' 5 points are accepted.
         return QxFitResolution(INT_MIN, a.mass.data(), a.resolution.data(), o, o, o);
       }),
       QxRvError},
      {"FitResolution(mass NULL)",
       Rv([=, &a] { return QxFitResolution(5, nullptr, a.resolution.data(), o, o, o); }),
       QxRvError},
      {"FitResolution(resolution NULL)",
       Rv([=, &a] { return QxFitResolution(5, a.mass.data(), nullptr, o, o, o); }), QxRvError},
      {"FitResolution(r0 NULL)", Rv([=, &a] {
         // Each of the three outputs is spoiled on its own. The derived word is its name.
         return QxFitResolution(5, a.mass.data(), a.resolution.data(), nullptr, o, o);
       }),
       QxRvError},
      {"FitResolution(m0 NULL)", Rv([=, &a] {
         return QxFitResolution(5, a.mass.data(), a.resolution.data(), o, nullptr, o);
       }),
       QxRvError},
      {"FitResolution(dm NULL)", Rv([=, &a] {
         return QxFitResolution(5, a.mass.data(), a.resolution.data(), o, o, nullptr);
       }),
       QxRvError},
      {"FitResolution(masses NaN)", Rv([=, &a] {
         // All masses NaN, starting from the values that generated the resolutions (4000, 40, 20).
         // The fit must report non-convergence with the text below.
         const double m[5] = {kNaN, kNaN, kNaN, kNaN, kNaN};
         double r0 = 4000, m0 = 40, dm = 20;
         return QxFitResolution(5, m, a.resolution.data(), &r0, &m0, &dm);
       }),
       QxRvError, "resolution fit did not converge"},
      {"EvalResolution(mass NaN)", [] { return QxEvalResolution(4000, 40, 20, kNaN); }, kNaN, ""},

      // ---- mass calibration
      {"Tof2Mass(mode 6)", [=, &a] { return QxTof2Mass(6, a.p, 100.0); }, -1.0},
      {"Tof2Mass(mode -1)", [=, &a] { return QxTof2Mass(-1, a.p, 100.0); }, -1.0},
      {"Tof2Mass(mode INT_MIN)", [=, &a] { return QxTof2Mass(INT_MIN, nullptr, 100.0); }, -1.0},
      {"Tof2Mass(tof NaN)",
       [] {
         // The mode rows above return -1.0 even when p is NULL, so the mode is checked before p is
         // used. q = {1000, 50} matches the form that built tof, and a NaN time must come back as
         // NaN with an empty text, not as a refusal.
         const double q[2] = {1000, 50};
         return QxTof2Mass(0, q, kNaN);
       },
       kNaN, ""},
      {"Mass2Tof(mode 6)", [=, &a] { return QxMass2Tof(6, a.p, 100.0); }, -1.0},
      {"Mass2Tof(mode INT_MAX)", [=, &a] { return QxMass2Tof(INT_MAX, nullptr, 100.0); }, -1.0},
      {"Mass2Tof(mass NaN)",
       [] {
         // Same in reverse: a NaN mass gives NaN and no refusal.
         const double q[2] = {1000, 50};
         return QxMass2Tof(0, q, kNaN);
       },
       kNaN, ""},
      {"MassCalibrate(mode 6)", Rv([=, &a] {
         // n is the capacity of p. Mode 6 is refused because the calibration modes run 0..5, as
         // the integration rows' texts state.
         int n = 5;
         return QxMassCalibrate(6, 5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvOutOfBounds},
      {"MassCalibrate(mode -1)", Rv([=, &a] {
         int n = 5;
         return QxMassCalibrate(-1, 5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvOutOfBounds},
      {"MassCalibrate(points -1)", Rv([=, &a] {
         // -1 points is refused with QxRvError, not QxRvOutOfBounds; only bad modes get that code.
         int n = 5;
         return QxMassCalibrate(0, -1, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(mass NULL)", Rv([=, &a] {
         int n = 5;
         return QxMassCalibrate(0, 5, nullptr, a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(tof NULL)", Rv([=, &a] {
         int n = 5;
         return QxMassCalibrate(0, 5, a.mass.data(), nullptr, nullptr, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(nbrParams NULL)", Rv([=, &a] {
         // nbrParams itself is NULL, so the call has no capacity to read.
         return QxMassCalibrate(0, 5, a.mass.data(), a.tof.data(), nullptr, nullptr, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(p NULL)", Rv([=, &a] {
         int n = 5;
         return QxMassCalibrate(0, 5, a.mass.data(), a.tof.data(), nullptr, &n, nullptr, o, o);
       }),
       QxRvError},
      {"MassCalibrate(weight negative)", Rv([=, &a] {
         // Mode 2 with a weight array in which one entry is negative. The derived word is
         // "weight".
         int n = 5;
         const double w[5] = {1, 1, -1, 1, 1};
         return QxMassCalibrate(2, 5, a.mass.data(), a.tof.data(), w, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(weight NaN)", Rv([=, &a] {
         // A NaN weight in the same place is refused as well.
         int n = 5;
         const double w[5] = {1, 1, kNaN, 1, 1};
         return QxMassCalibrate(2, 5, a.mass.data(), a.tof.data(), w, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibrate(capacity below count)", Rv([=, &a] {
         // Mode 4 needs 5 parameters, so a capacity of 1 is refused, and the text carries both
         // numbers.
         int n = 1;
         return QxMassCalibrate(4, 5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "*nbrParams 1 below the 5 parameters of mode 4"},
      {"MassCalibrate(capacity INT_MIN)", Rv([=, &a] {
         // An INT_MIN capacity must be printed as its exact value, -2147483648.
         int n = INT_MIN;
         return QxMassCalibrate(0, 5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "*nbrParams -2147483648 below"},
      {"MassCalibrate(too few points, mode 4)", Rv([=, &a] {
         // Four points cannot determine the 5 parameters of mode 4. The text names nbrPoints, and
         // a later row repeats this call with the same text.
         int n = 5;
         return QxMassCalibrate(4, 4, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "nbrPoints 4 below the 5 parameters of mode 4"},
      {"MassCalibrate(masses NaN)", Rv([=, &a] {
         // NaN masses in mode 0 must end as a non-converged fit, not as NaN parameters.
         int n = 5;
         const double m[5] = {kNaN, kNaN, kNaN, kNaN, kNaN};
         return QxMassCalibrate(0, 5, m, a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "fit of mode 0 did not converge"},
      {"MassCalibrate(tofs infinite, mode 2)", Rv([=, &a] {
         // Infinite times in mode 2 let the fit finish, but with a non-finite parameter. That
         // result is refused.
         int n = 5;
         const double t[5] = {kInf, kInf, kInf, kInf, kInf};
         return QxMassCalibrate(2, 5, a.mass.data(), t, nullptr, &n, p, o, o);
       }),
       QxRvError, "fit of mode 2 left a parameter that is not finite"},
      {"MassCalibrate(all masses equal, mode 5)", Rv([=, &a] {
         // Five equal masses in mode 5 are refused. The refusal text must contain the derived word
         // "all".
         int n = 5;
         const double m[5] = {40, 40, 40, 40, 40};
         return QxMassCalibrate(5, 5, m, a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError},
      {"GetMassCalibInfo(mode 6)", Rv([=, &a] { return QxGetMassCalibInfo(6, a.text, &a.count); }),
       QxRvOutOfBounds},
      {"GetMassCalibInfo(mode INT_MIN)",
       Rv([=, &a] { return QxGetMassCalibInfo(INT_MIN, a.text, &a.count); }), QxRvOutOfBounds},
      {"GetMassCalibInfo(outputs NULL)", Rv([] { return QxGetMassCalibInfo(3, nullptr, nullptr); }),
       QxRvSuccess},
      {"BruteForceCalibrate(spectrum NULL)",
       Rv([=, &a] { return QxBruteForceCalibrate(20000, nullptr, 5, 0, 0, 0, 1.0, o, o); }),
       QxRvError},
      {"BruteForceCalibrate(p1 NULL)", Rv([=, &a] {
         // The brute-force rows use 20000 flat samples with 5 peaks and interval 1.0 as good
         // values, and spoil one of them per row.
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 5, 0, 0, 0, 1.0, nullptr, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(p2 NULL)", Rv([=, &a] {
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 5, 0, 0, 0, 1.0, o, nullptr);
       }),
       QxRvError},
      {"BruteForceCalibrate(peaks 1)", Rv([=, &a] {
         // A single peak is too few, so 1 is refused.
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 1, 0, 0, 0, 1.0, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(peaks above samples/10)", Rv([=, &a] {
         // 2001 is one above 20000/10 = 2000.
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 2001, 0, 0, 0, 1.0, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(peaks INT_MAX)", Rv([=, &a] {
         // INT_MAX peaks must be refused by the same bound, without allocating for them.
         return QxBruteForceCalibrate(20000, a.spectrum.data(), INT_MAX, 0, 0, 0, 1.0, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(samples INT_MIN)", Rv([=, &a] {
         // A negative sample count is refused.
         return QxBruteForceCalibrate(INT_MIN, a.spectrum.data(), 5, 0, 0, 0, 1.0, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(interval 0.001)", Rv([=, &a] {
         // An interval of 0.001 is refused while 1.0 passes, as is NaN or infinity in the next two
         // rows.
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 5, 0, 0, 0, 0.001, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(interval NaN)", Rv([=, &a] {
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 5, 0, 0, 0, kNaN, o, o);
       }),
       QxRvError},
      {"BruteForceCalibrate(interval infinite)", Rv([=, &a] {
         return QxBruteForceCalibrate(20000, a.spectrum.data(), 5, 0, 0, 0, kInf, o, o);
       }),
       QxRvError},

      // ---- molecules and isotope patterns
      {"GetMoleculeMass(molecule NULL)", Rv([=, &a] { return QxGetMoleculeMass(nullptr, o); }),
       QxRvError},
      {"GetMoleculeMass(mass NULL)", Rv([] { return QxGetMoleculeMass("H2O", nullptr); }),
       QxRvError},
      {"GetMoleculeMass(unknown element)", Rv([=, &a] { return QxGetMoleculeMass("Xx2", o); }),
       QxRvInvalidParameter, "Xx is not recognized"},
      {"GetMoleculeMass(open group)", Rv([=, &a] { return QxGetMoleculeMass("(CH3", o); }),
       QxRvInvalidParameter, "molecule expansion"},
      {"GetMoleculeMass(count beyond 32 bits)",
       Rv([=, &a] { return QxGetMoleculeMass("C99999999999", o); }), QxRvInvalidParameter,
       "C99999999999 is not recognized"},
      {"GetMoleculeMass(expansion beyond the limit)",
       Rv([=, &a] { return QxGetMoleculeMass("((((H2O)1000)1000)1000)1000", o); }),
       QxRvInvalidParameter},
      {"GetMoleculeMass(unknown isotope)", Rv([=, &a] { return QxGetMoleculeMass("[99C]H4", o); }),
       QxRvInvalidParameter, "[99C] is not recognized"},
      {"GetIsotopePattern(molecule NULL)", Rv([=, &a] {
         // The isotope rows use "H2O", limit 0 and capacity 0 with NULL arrays as the good call.
         // ExpectFamiliesWork shows that this is a count query answered with QxRvValueAdjusted.
         int n = 0;
         return QxGetIsotopePattern(nullptr, 0.0, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern(nbrPeaks NULL)",
       Rv([] { return QxGetIsotopePattern("H2O", 0.0, nullptr, nullptr, nullptr); }), QxRvError},
      {"GetIsotopePattern(arrays NULL, capacity 5)", Rv([] {
         // A positive capacity with NULL arrays is refused, because there would be nowhere to
         // write.
         int n = 5;
         return QxGetIsotopePattern("H2O", 0.0, &n, nullptr, nullptr);
       }),
       QxRvError, "peakMass or peakAbundance is NULL"},
      {"GetIsotopePattern(arrays NULL, capacity -1)", Rv([] {
         // A negative capacity with NULL arrays gets the same refusal and the same text.
         int n = -1;
         return QxGetIsotopePattern("H2O", 0.0, &n, nullptr, nullptr);
       }),
       QxRvError, "peakMass or peakAbundance is NULL"},
      {"GetIsotopePattern(capacity INT_MIN)", Rv([=, &a] {
         // An INT_MIN capacity with real arrays is adjusted rather than refused, so the text must
         // stay empty.
         int n = INT_MIN;
         return QxGetIsotopePattern("H2O", 0.0, &n, p, p);
       }),
       QxRvValueAdjusted},
      {"GetIsotopePattern(limit NaN)", Rv([] {
         // NaN, 2 and infinity are refused as limits, while 0 is accepted. The derived word is
         // "limit".
         int n = 0;
         return QxGetIsotopePattern("H2O", kNaN, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern(limit 2)", Rv([] {
         int n = 0;
         return QxGetIsotopePattern("H2O", 2.0, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern(limit infinite)", Rv([] {
         int n = 0;
         return QxGetIsotopePattern("H2O", kInf, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern(bad formula)", Rv([] {
         int n = 0;
         // The unmatched ')' makes the expansion of the formula fail.
         return QxGetIsotopePattern("H2O)", 0.0, &n, nullptr, nullptr);
       }),
       QxRvInvalidParameter, "molecule expansion"},
      {"GetIsotopePattern2(molecule NULL)", Rv([=, &a] {
         // The second pattern function gets the same NULL checks as the first.
         int n = 0;
         return QxGetIsotopePattern2(nullptr, 0.0, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern2(nbrPeaks NULL)",
       Rv([] { return QxGetIsotopePattern2("H2O", 0.0, nullptr, nullptr, nullptr); }), QxRvError},
      {"GetIsotopePattern2(arrays NULL, capacity 5)", Rv([] {
         int n = 5;
         return QxGetIsotopePattern2("H2O", 0.0, &n, nullptr, nullptr);
       }),
       QxRvError, "peakMass or peakAbundance is NULL"},
      {"GetIsotopePattern2(limit NaN)", Rv([] {
         int n = 0;
         return QxGetIsotopePattern2("H2O", kNaN, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern2(limit -infinite, too many lines)", Rv([] {
         // Minus infinity as the limit on a large formula is refused. The text must contain the
         // derived word "limit".
         int n = 0;
         return QxGetIsotopePattern2("C2000H4000O1000N500S50", -kInf, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"GetIsotopePattern2(bad formula)", Rv([] {
         int n = 0;
         // "[13]" is an isotope bracket with no element, and the text must quote it.
         return QxGetIsotopePattern2("[13]C", 0.0, &n, nullptr, nullptr);
       }),
       QxRvInvalidParameter, "[13] is not recognized"},

      // ---- mass decomposition (a refused call keeps the previous search)
      {"DecomposeMass(componentMass NULL)", Rv([=, &a] {
         // Target 46 with tolerance 0.01, three components and no filters is the good call, and
         // each row spoils one argument. None of these refusals may replace the search the test
         // body made before the table.
         return QxDecomposeMass(46, 0.01, 3, nullptr, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(labels NULL)", Rv([=, &a] {
         return QxDecomposeMass(46, 0.01, 3, a.cho, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(nbrResults NULL)", Rv([=, &a] {
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
       }),
       QxRvError},
      {"DecomposeMass(components 0)", Rv([=, &a] {
         // Zero and INT_MIN component counts are refused. The derived word is "components".
         return QxDecomposeMass(46, 0.01, 0, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(components INT_MIN)", Rv([=, &a] {
         return QxDecomposeMass(46, 0.01, INT_MIN, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(component mass 0.4)", Rv([=, &a] {
         // A component of mass 0.4 is refused, while 1.0078 for H is accepted in cho.
         const double m[3] = {12, 0.4, 16};
         return QxDecomposeMass(46, 0.01, 3, m, L, 0, nullptr, nullptr, nullptr, nullptr, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(component mass NaN)", Rv([=, &a] {
         // NaN, infinity and 100001 as a component mass are refused like 0.4.
         const double m[3] = {12, kNaN, 16};
         return QxDecomposeMass(46, 0.01, 3, m, L, 0, nullptr, nullptr, nullptr, nullptr, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(component mass infinite)", Rv([=, &a] {
         const double m[3] = {12, kInf, 16};
         return QxDecomposeMass(46, 0.01, 3, m, L, 0, nullptr, nullptr, nullptr, nullptr, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(component mass 100001)", Rv([=, &a] {
         const double m[3] = {12, 1, 100001};
         return QxDecomposeMass(46, 0.01, 3, m, L, 0, nullptr, nullptr, nullptr, nullptr, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(target NaN)", Rv([=, &a] {
         // The target must be finite and not negative. NaN, -1 and infinity are each refused.
         return QxDecomposeMass(kNaN, 0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(target -1)", Rv([=, &a] {
         return QxDecomposeMass(-1, 0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(target infinite)", Rv([=, &a] {
         return QxDecomposeMass(kInf, 0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(tolerance NaN)", Rv([=, &a] {
         // The tolerance must not be NaN or negative.
         return QxDecomposeMass(46, kNaN, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(tolerance -0.01)", Rv([=, &a] {
         return QxDecomposeMass(46, -0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(window of 1e7 masses)", Rv([=, &a] {
         // Target 5e6 with tolerance 5e6 spans 0 to 1e7. A window that wide is refused.
         return QxDecomposeMass(5e6, 5e6, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(target 1e300)", Rv([=, &a] {
         // At 1e300 the window cannot be handled either, and the text must say "search window".
         return QxDecomposeMass(1e300, 0.01, 3, a.cho, L, 0, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError, "search window"},
      {"DecomposeMass(filter arrays NULL)", Rv([=, &a] {
         // One filter is announced but none of its arrays is given.
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 1, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(filter arrays NULL, -1 filters)", Rv([=, &a] {
         // A filter count of -1 is refused even though there are no arrays to read.
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, -1, nullptr, nullptr, nullptr, nullptr,
                                &a.count);
       }),
       QxRvError},
      {"DecomposeMass(filter component 3)", Rv([=, &a] {
         // Index 3 lies past the last of the three components, 0..2.
         const int c[1] = {3};
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 1, c, a.fRef, a.fMin, a.fMax, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(filter component -1)", Rv([=, &a] {
         const int c[1] = {-1};
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 1, c, a.fRef, a.fMin, a.fMax, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(filter reference -2)", Rv([=, &a] {
         // References -2 and 3 are refused. The other filter rows pass -1 in fRef as the good
         // value.
         const int r[1] = {-2};
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 1, a.fComp, r, a.fMin, a.fMax, &a.count);
       }),
       QxRvError},
      {"DecomposeMass(filter reference 3)", Rv([=, &a] {
         const int r[1] = {3};
         return QxDecomposeMass(46, 0.01, 3, a.cho, L, 1, a.fComp, r, a.fMin, a.fMax, &a.count);
       }),
       QxRvError},
      {"GetComposition(index -1)", Rv([=, &a] {
         // The search made before the table has at least one result, so index 0 is good, and -1
         // and INT_MAX are out of range.
         int len = 64;
         return QxGetComposition(-1, a.text, &len, o, o);
       }),
       QxRvOutOfBounds},
      {"GetComposition(index INT_MAX)", Rv([=, &a] {
         int len = 64;
         return QxGetComposition(INT_MAX, a.text, &len, o, o);
       }),
       QxRvOutOfBounds},
      {"GetComposition(sumFormula NULL)", Rv([=, &a] {
         // Each of the four outputs is spoiled on its own, with length 64 where it is needed.
         int len = 64;
         return QxGetComposition(0, nullptr, &len, o, o);
       }),
       QxRvError},
      {"GetComposition(length NULL)",
       Rv([=, &a] { return QxGetComposition(0, a.text, nullptr, o, o); }), QxRvError},
      {"GetComposition(mass NULL)", Rv([=, &a] {
         int len = 64;
         return QxGetComposition(0, a.text, &len, nullptr, o);
       }),
       QxRvError},
      {"GetComposition(massError NULL)", Rv([=, &a] {
         int len = 64;
         return QxGetComposition(0, a.text, &len, o, nullptr);
       }),
       QxRvError},
      {"GetComposition(length INT_MIN)", Rv([=, &a] {
         // An INT_MIN length is adjusted rather than refused, so the text must stay empty.
         int len = INT_MIN;
         return QxGetComposition(0, a.text, &len, o, o);
       }),
       QxRvValueAdjusted},

      // ---- encoded ion mobility
      {"EncImsCorrelateProfile(profile NULL)",
       Rv([=, &a] { return QxEncImsCorrelateProfile(nullptr, 2, a.seq); }), QxRvError},
      {"EncImsCorrelateProfile(seqParams NULL)",
       Rv([=, &a] { return QxEncImsCorrelateProfile(a.profile.data(), 2, nullptr); }), QxRvError},
      {"EncImsCorrelateProfile(nbrSeqParams 1)",
       Rv([=, &a] { return QxEncImsCorrelateProfile(a.profile.data(), 1, a.seq); }),
       QxRvOutOfBounds},
      {"EncImsCorrelateProfile(nbrSeqParams -1)",
       Rv([=, &a] { return QxEncImsCorrelateProfile(a.profile.data(), -1, a.seq); }),
       QxRvOutOfBounds},
      {"EncImsCorrelateProfile(nbrSeqParams 3)",
       Rv([=, &a] { return QxEncImsCorrelateProfile(a.profile.data(), 3, a.seq); }),
       QxRvOutOfBounds},
      {"EncImsCorrelateProfile(count 0)", Rv([=, &a] {
         // Order 0 gives 2^0 - 1 = 0 chips, below the allowed 1..2^26.
         const int s[2] = {0 | 1 << 5, 1};
         return QxEncImsCorrelateProfile(a.profile.data(), 2, s);
       }),
       QxRvOutOfBounds, "(2^0 - 1) chips outside 1..2^26"},
      {"EncImsCorrelateProfile(oversampling 0)", Rv([=, &a] {
         // Order 4 with oversampling 0 is refused. The derived word is "oversampling".
         const int s[2] = {4 | 0 << 5 | 3 << 11, 1};
         return QxEncImsCorrelateProfile(a.profile.data(), 2, s);
       }),
       QxRvOutOfBounds},
      {"EncImsCorrelateProfile(count above 2^26)", Rv([=, &a] {
         // Order 27 gives 2^27 - 1 = 134217727 chips, above 2^26 = 67108864.
         const int s[2] = {27 | 1 << 5 | 9 << 11, 1};
         return QxEncImsCorrelateProfile(a.profile.data(), 2, s);
       }),
       QxRvOutOfBounds, "(2^27 - 1) chips outside 1..2^26"},
      {"EncImsCorrelateProfile(order 31, oversampling 63)", Rv([=, &a] {
         // Order 31 with oversampling 63. The text must show the product in this form,
         // "oversampling 63 x (2^31 - 1)".
         const int s[2] = {31 | 63 << 5, 1};
         return QxEncImsCorrelateProfile(a.profile.data(), 2, s);
       }),
       QxRvOutOfBounds, "oversampling 63 x (2^31 - 1)"},
      {"EncImsCorrelateProfile(NaN values)", Rv([=, &a] {
         // NaN samples are not refused, and the call succeeds. It works on a copy, so the shared
         // profile stays intact for later rows.
         std::vector<float> v = nanProfile;
         return QxEncImsCorrelateProfile(v.data(), 2, a.seq);
       }),
       QxRvSuccess},
      {"EncImsCorrelateMultiProfiles(profiles -1)", Rv([=, &a] {
         // -1 and INT_MIN profiles are refused. The derived word is "profiles".
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, -1, 1, 2, a.seq, 0.0f);
       }),
       QxRvError},
      {"EncImsCorrelateMultiProfiles(profiles INT_MIN)", Rv([=, &a] {
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, INT_MIN, 1, 2, a.seq, 0.0f);
       }),
       QxRvError},
      {"EncImsCorrelateMultiProfiles(threads -1)", Rv([=, &a] {
         // -1 threads is refused, while INT_MAX in a later row is accepted.
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, 1, -1, 2, a.seq, 0.0f);
       }),
       QxRvError},
      {"EncImsCorrelateMultiProfiles(data NULL)",
       Rv([=, &a] { return QxEncImsCorrelateMultiProfiles(nullptr, 3, 1, 1, 2, a.seq, 0.0f); }),
       QxRvError},
      {"EncImsCorrelateMultiProfiles(seqParams NULL)", Rv([=, &a] {
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, 1, 1, 2, nullptr, 0.0f);
       }),
       QxRvError},
      {"EncImsCorrelateMultiProfiles(nbrSeqParams 0)", Rv([=, &a] {
         // Zero sequence parameters are refused with QxRvOutOfBounds, as 1, -1 and 3 are for the
         // single-profile call.
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, 1, 1, 0, a.seq, 0.0f);
       }),
       QxRvOutOfBounds},
      {"EncImsCorrelateMultiProfiles(count 0)", Rv([=, &a] {
         // 5 sets order 5 but leaves the oversampling bits at 0, so the text reports oversampling
         // 0 even though the row's label speaks of the count.
         const int s[2] = {5, 1};
         return QxEncImsCorrelateMultiProfiles(a.profile.data(), 3, 1, 1, 2, s, 0.0f);
       }),
       QxRvOutOfBounds, "oversampling 0 x"},
      {"EncImsCorrelateMultiProfiles(layout 8, untouched)", Rv([=, &a] {
         // Layout 8 is not refused. The call must succeed and leave the data exactly as given, and
         // any change turns the result into QxRvError.
         std::vector<float> v = a.profile;
         const QxRetVal rv = QxEncImsCorrelateMultiProfiles(v.data(), 8, 1, 1, 2, a.seq, 0.0f);
         return v == a.profile ? rv : QxRvError;
       }),
       QxRvSuccess},
      {"EncImsCorrelateMultiProfiles(layout -1, untouched)", Rv([=, &a] {
         // Layout -1 must likewise succeed and leave the copy unchanged.
         std::vector<float> v = a.profile;
         const QxRetVal rv = QxEncImsCorrelateMultiProfiles(v.data(), -1, 1, 1, 2, a.seq, 0.0f);
         return v == a.profile ? rv : QxRvError;
       }),
       QxRvSuccess},
      {"EncImsCorrelateMultiProfiles(threads INT_MAX)", Rv([=, &a] {
         // INT_MAX threads must be accepted. The data is a copy because the call writes its result
         // into the array, as the lag-0 check in ExpectFamiliesWork relies on.
         std::vector<float> v = a.profile;
         return QxEncImsCorrelateMultiProfiles(v.data(), 3, 1, INT_MAX, 2, a.seq, 0.0f);
       }),
       QxRvSuccess},
      {"EncImsCorrelateMultiProfiles(threshold NaN)", Rv([=, &a] {
         // A NaN threshold is accepted.
         std::vector<float> v = a.profile;
         return QxEncImsCorrelateMultiProfiles(v.data(), 3, 1, 1, 2, a.seq, std::nanf(""));
       }),
       QxRvSuccess},

      // ---- single-ion processing (a processor with one window of type 0 exists)
      {"SiInitializeHistograms(while one exists)",
       Rv([=, &a] { return QxSiInitializeHistograms(1, a.siLo, a.siHi, nullptr); }), QxRvError,
       "a single-ion processor exists"},
      {"SiSetProcessingOptions(option NULL)",
       Rv([] { return QxSiSetProcessingOptions(nullptr, 1, 0); }), QxRvError},
      {"SiSetProcessingOptions(type -2)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", 8, -2); }), QxRvOutOfBounds},
      {"SiSetProcessingOptions(type INT_MIN)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", 8, INT_MIN); }), QxRvOutOfBounds},
      {"SiSetProcessingOptions(type without histograms)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", 8, 5); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(unknown key)",
       Rv([] { return QxSiSetProcessingOptions("nbrbits", 8, 0); }), QxRvInvalidValue,
       R"(option "nbrbits" is not known)"},
      {"SiSetProcessingOptions(empty key)", Rv([] { return QxSiSetProcessingOptions("", 8, 0); }),
       QxRvInvalidValue, R"(option "" is not known)"},
      {"SiSetProcessingOptions(NbrBits 31)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", 31, 0); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(NbrBits NaN)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", kNaN, 0); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(NbrBits 1e300)",
       Rv([] { return QxSiSetProcessingOptions("NbrBits", 1e300, -1); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(PreSamples -1)",
       Rv([] { return QxSiSetProcessingOptions("PreSamples", -1, 0); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(NbrStdDevs -1)",
       Rv([] { return QxSiSetProcessingOptions("NbrStdDevs", -1, 0); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(MassCalibParam9 in mode 0)",
       Rv([] { return QxSiSetProcessingOptions("MassCalibParam9", 1, 0); }), QxRvInvalidValue},
      {"SiSetProcessingOptions(MassCalibParam0)",
       Rv([] { return QxSiSetProcessingOptions("MassCalibParam0", 1, 0); }), QxRvInvalidValue},
      {"SiProcessSpectrum(spectrum NULL)",
       Rv([] { return QxSiProcessSpectrum(nullptr, 100, 0, nullptr, nullptr); }), QxRvError},
      {"SiProcessSpectrum(samples 0)",
       Rv([=, &a] { return QxSiProcessSpectrum(a.wave.data(), 0, 0, nullptr, nullptr); }),
       QxRvError},
      {"SiProcessSpectrum(samples INT_MIN)",
       Rv([=, &a] { return QxSiProcessSpectrum(a.wave.data(), INT_MIN, 0, nullptr, nullptr); }),
       QxRvError},
      {"SiProcessSpectrum(type without histograms)",
       Rv([=, &a] { return QxSiProcessSpectrum(a.wave.data(), 1000, 3, nullptr, nullptr); }),
       QxRvOutOfBounds},
      {"SiProcessSpectrum(type -1)",
       Rv([=, &a] { return QxSiProcessSpectrum(a.wave.data(), 1000, -1, nullptr, nullptr); }),
       QxRvOutOfBounds},
      {"SiGetHistogram(arrayLength NULL)",
       Rv([] { return QxSiGetHistogram(0, nullptr, nullptr, nullptr, nullptr, nullptr); }),
       QxRvError},
      {"SiGetHistogram(index -1)", Rv([] {
         // Index -1 is refused even with a valid length pointer.
         uint32_t n = 0;
         return QxSiGetHistogram(-1, nullptr, nullptr, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"SiGetHistogram(index 1)", Rv([] {
         // Index 1 is refused because the processor made before the table has one window, index 0.
         uint32_t n = 0;
         return QxSiGetHistogram(1, nullptr, nullptr, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"SiGetHistogramAmp(index INT_MAX)", Rv([] {
         // The amplitude histogram refuses INT_MAX the same way.
         uint32_t n = 0;
         return QxSiGetHistogramAmp(INT_MAX, nullptr, nullptr, &n, nullptr, nullptr);
       }),
       QxRvError},
      {"SiGetHistogramAmp(arrayLength NULL)",
       Rv([] { return QxSiGetHistogramAmp(0, nullptr, nullptr, nullptr, nullptr, nullptr); }),
       QxRvError},
      {"SiGetSumHistogram(arrayLength NULL)", Rv([] {
         // Here only arrayLength is spoiled. The last four numbers are good bounds for the sum.
         return QxSiGetSumHistogram(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1e3, 0, 1);
       }),
       QxRvError},
      {"SiGetSumHistogramAmp(arrayLength NULL)", Rv([] {
         return QxSiGetSumHistogramAmp(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1e3, 0,
                                       1);
       }),
       QxRvError},
      {"SiGetSumHistogram(NaN bounds: empty sum)", Rv([] {
         // n starts at 7 so the row can tell whether it was written. NaN bounds must give an empty
         // sum, length 0 and QxRvValueAdjusted; any other length turns the result into QxRvError.
         uint32_t n = 7;
         const QxRetVal rv =
             QxSiGetSumHistogram(0, nullptr, nullptr, &n, nullptr, nullptr, kNaN, kNaN, kNaN, kNaN);
         return n == 0 ? rv : QxRvError;
       }),
       QxRvValueAdjusted},
      {"SiFitPhd(intensity NULL)",
       Rv([=, &a] { return QxSiFitPhd(40, nullptr, a.phdY.data(), o, o, nullptr); }), QxRvError},
      {"SiFitPhd(counts NULL)",
       Rv([=, &a] { return QxSiFitPhd(40, a.phdX.data(), nullptr, o, o, nullptr); }), QxRvError},
      {"SiFitPhd(fwhm NULL)",
       Rv([=, &a] { return QxSiFitPhd(40, a.phdX.data(), a.phdY.data(), nullptr, o, nullptr); }),
       QxRvError},
      {"SiFitPhd(peakPos NULL)",
       Rv([=, &a] { return QxSiFitPhd(40, a.phdX.data(), a.phdY.data(), o, nullptr, nullptr); }),
       QxRvError},
      {"SiFitPhd(points 0)",
       Rv([=, &a] { return QxSiFitPhd(0, a.phdX.data(), a.phdY.data(), o, o, nullptr); }),
       QxRvError},
      {"SiFitPhd(points INT_MIN)",
       Rv([=, &a] { return QxSiFitPhd(INT_MIN, a.phdX.data(), a.phdY.data(), o, o, nullptr); }),
       QxRvError},
      {"SiFitPhd(counts NaN)", Rv([=, &a] {
         // 40 NaN counts are refused by the pulse-height fit.
         const std::vector<double> c(40, kNaN);
         return QxSiFitPhd(40, a.phdX.data(), c.data(), o, o, nullptr);
       }),
       QxRvError},
      {"SiEvalPhd(param NULL)", [] { return QxSiEvalPhd(nullptr, 1.0); }, kNaN},
      {"SiFitRateFromPhd(intensity NULL)", Rv([=, &a] {
         // The rate rows spoil one argument at a time on the same 40 points and phdParam.
         return QxSiFitRateFromPhd(40, nullptr, a.phdY.data(), a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(counts NULL)", Rv([=, &a] {
         return QxSiFitRateFromPhd(40, a.phdX.data(), nullptr, a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(phdParam NULL)", Rv([=, &a] {
         return QxSiFitRateFromPhd(40, a.phdX.data(), a.phdY.data(), nullptr, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(rate NULL)", Rv([=, &a] {
         return QxSiFitRateFromPhd(40, a.phdX.data(), a.phdY.data(), a.phdParam, nullptr, nullptr,
                                   nullptr, nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(points 0)", Rv([=, &a] {
         return QxSiFitRateFromPhd(0, a.phdX.data(), a.phdY.data(), a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(all counts 0)", Rv([=, &a] {
         // All-zero counts give a sum of 0, which is refused with the text below.
         const std::vector<double> c(40, 0.0);
         return QxSiFitRateFromPhd(40, a.phdX.data(), c.data(), a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError, "counts sum to 0"},
      {"SiFitRateFromPhd(counts infinite)", Rv([=, &a] {
         // Infinite counts are refused as well.
         const std::vector<double> c(40, kInf);
         return QxSiFitRateFromPhd(40, a.phdX.data(), c.data(), a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(intensity NaN)", Rv([=, &a] {
         // Copies the intensities and spoils one of them, index 3. This local x hides Table's x
         // inside the row only.
         std::vector<double> x = a.phdX;
         x[3] = kNaN;
         return QxSiFitRateFromPhd(40, x.data(), a.phdY.data(), a.phdParam, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(phdParam NaN)", Rv([=, &a] {
         // A parameter set that is entirely NaN is refused.
         const double q[4] = {kNaN, kNaN, kNaN, kNaN};
         return QxSiFitRateFromPhd(40, a.phdX.data(), a.phdY.data(), q, o, nullptr, nullptr,
                                   nullptr);
       }),
       QxRvError},
      {"SiFitRateFromPhd(an ion curve NULL)", Rv([=, &a] {
         // n = 1 announces one ion curve, but its pointer is NULL.
         double* curves[1] = {nullptr};
         int n = 1;
         return QxSiFitRateFromPhd(40, a.phdX.data(), a.phdY.data(), a.phdParam, o, nullptr, &n,
                                   curves);
       }),
       QxRvError},

      // ---- fit uncertainties, ion rate, peak detection and version (texts named per row)
      {"FitSinglePeak2(n 2 below the type's parameters)", Rv([=, &a] {
         // Starting at sample 24 leaves the two points x = 24 and 25. Type 6 needs at least 4,
         // which the text must state.
         double q[7] = {0, 0, 50, 2, 2, 25, 0};
         return QxFitSinglePeak2(2, y + 24, x + 24, 6, q);
       }),
       QxRvError, "n 2 below the minimum of 4 for peak type 6"},
      {"FitSinglePeak2(y rising: no maximum)", Rv([=, &a] {
         // y is given x = 0..19, which rises throughout, and x is NULL. The largest y is the last
         // sample, so no start values can be found.
         double q[7] = {0};
         return QxFitSinglePeak2(20, x, nullptr, 0, q);
       }),
       QxRvError,
       "no start values: no maximum of y inside the data (it is at an end, or no y is finite)"},
      {"FitSinglePeakErrors(type -1)",
       Rv([=, &a] { return QxFitSinglePeakErrors(50, y, x, -1, p, p, o); }), QxRvOutOfBounds,
       "peakType -1 only estimates: it has no uncertainties"},
      {"FitSinglePeakErrors(stdErr7 NULL)",
       Rv([=, &a] { return QxFitSinglePeakErrors(50, y, x, 0, p, nullptr, o); }), QxRvError},
      {"FitSinglePeakErrors(reducedChi2 NULL)",
       Rv([=, &a] { return QxFitSinglePeakErrors(50, y, x, 0, p, p, nullptr); }), QxRvError},
      {"FitSinglePeakErrors(type 12)",
       Rv([=, &a] { return QxFitSinglePeakErrors(50, y, x, 12, p, p, o); }), QxRvOutOfBounds,
       "peakType 12 outside -1..11"},
      {"MassCalibErrors(current calibration none)", Rv([=, &a] {
         // From here on the order of rows matters. This row leaves no current calibration, the
         // next one calibrates in mode 0, and the row after relies on that mode-0 calibration when
         // its text names 2 parameters.
         int n = 5;
         QxGetMassCalibInfo(6, nullptr, nullptr);  // selects no model
         return QxMassCalibErrors(5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError},
      {"MassCalibErrors(stdErr NULL)", Rv([=, &a] {
         int n = 5;
         // Calibrating first makes a model current, so the refusal can only come from the NULL
         // standard-error array.
         QxMassCalibrate(0, 5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
         return QxMassCalibErrors(5, a.mass.data(), a.tof.data(), nullptr, &n, nullptr, o, o);
       }),
       QxRvError},
      {"MassCalibErrors(capacity 1 of 2)", Rv([=, &a] {
         // Mode 0, left current by the row above, has 2 parameters. A capacity of 1 is refused.
         int n = 1;
         return QxMassCalibErrors(5, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "*nbrParams 1 below the 2 parameters of mode 0"},
      {"MassCalibErrors(weight NaN)", Rv([=, &a] {
         // The text must name the bad entry by its index, weight[2].
         int n = 5;
         const double w[5] = {1, 1, kNaN, 1, 1};
         return QxMassCalibErrors(5, a.mass.data(), a.tof.data(), w, &n, p, o, o);
       }),
       QxRvError, "weight[2]"},
      {"MassCalibrate(too few points: the text)", Rv([=, &a] {
         // Repeats the earlier too-few-points row, this time for the text.
         int n = 5;
         return QxMassCalibrate(4, 4, a.mass.data(), a.tof.data(), nullptr, &n, p, o, o);
       }),
       QxRvError, "nbrPoints 4 below the 5 parameters of mode 4"},
      {"SiFitPhdErrors(stdErr4 NULL)", Rv([=, &a] {
         // Standard errors are refused when stdErr4 is NULL, and in the next row when counts is
         // NULL.
         return QxSiFitPhdErrors(40, a.phdX.data(), a.phdY.data(), o, o, p, nullptr, o);
       }),
       QxRvError},
      {"SiFitPhdErrors(counts NULL)",
       Rv([=, &a] { return QxSiFitPhdErrors(40, a.phdX.data(), nullptr, o, o, p, p, o); }),
       QxRvError},
      {"SiIonRate(extractions 0)", Rv([=, &a] {
         // Zero extractions are refused before any fitting.
         int method = 0;
         return QxSiIonRate(40, a.phdX.data(), a.phdY.data(), 0, a.phdParam, o, o, &method,
                            nullptr);
       }),
       QxRvError, "nbrExtractions is 0"},
      {"SiIonRate(method NULL)", Rv([=, &a] {
         // A NULL method pointer is refused.
         return QxSiIonRate(40, a.phdX.data(), a.phdY.data(), 100, a.phdParam, o, o, nullptr,
                            nullptr);
       }),
       QxRvError},
      {"SiIonRate(counts all 0)", Rv([=, &a] {
         // All-zero counts make the text print the sum with six decimals.
         int method = 0;
         const std::vector<double> c(40, 0.0);
         return QxSiIonRate(40, a.phdX.data(), c.data(), 100, a.phdParam, o, o, &method, nullptr);
       }),
       QxRvError, "counts sum to 0.000000, not a positive number"},
      {"SiSetProcessingOptions(MassCalibMode 9)",
       Rv([] { return QxSiSetProcessingOptions("MassCalibMode", 9, 0); }), QxRvInvalidValue,
       "MassCalibMode 9 outside 0..5"},
      {"FindPeaks(samples 2)", Rv([=, &a] {
         // Two samples are below the minimum of 3.
         int n = 0;
         return QxFindPeaks(2, a.spectrum.data(), 5, 2, 1, 0, nullptr, &n, nullptr);
       }),
       QxRvError, "nbrSamples 2 below 3"},
      {"FindPeaks(nbrPeaks NULL)", Rv([=, &a] {
         return QxFindPeaks(100, a.spectrum.data(), 5, 2, 1, 0, nullptr, nullptr, nullptr);
       }),
       QxRvError},
      {"FindPeaks(peaks NULL, capacity 3)", Rv([=, &a] {
         // A capacity of 3 with no peak array is refused. The flat-spectrum row shows that
         // capacity 0 with NULL is accepted.
         int n = 3;
         return QxFindPeaks(100, a.spectrum.data(), 5, 2, 1, 0, nullptr, &n, nullptr);
       }),
       QxRvError},
      {"FindPeaksFloat(spectrum NaN)", Rv([=, &a] {
         // A single NaN in a float spectrum is refused. The derived word is "spectrum".
         std::vector<float> v(100, 1.0f);
         v[50] = std::nanf("");
         int n = 0;
         return QxFindPeaksFloat(100, v.data(), 5, 2, 1, 0, nullptr, &n, nullptr);
       }),
       QxRvError},
      {"FindPeaks(flat spectrum)", Rv([=, &a] {
         // A flat spectrum has no peaks but is valid input, so the call succeeds and leaves the
         // text empty.
         int n = 0;
         return QxFindPeaks(100, a.spectrum.data(), 5, 2, 1, 0, nullptr, &n, nullptr);
       }),
       QxRvSuccess},
      {"GetVersionString(length NULL)", Rv([] { return QxGetVersionString(nullptr, nullptr); }),
       QxRvError},
      {"GetVersionString(length -1)", Rv([] {
         // A negative length is refused even when there is no buffer.
         int n = -1;
         return QxGetVersionString(nullptr, &n);
       }),
       QxRvError},
      {"lmcurve_fit(n_par 0) reports in its status only",
       [] {
         // Fits no parameters to two points with the library's default control. The row reads the
         // outcome from status.info, expects 10, and requires the module's last text to be empty
         // afterwards.
         double par[1] = {0};
         const double t[2] = {0, 1};
         lm_status_struct status;
         lmcurve_fit(0, par, 2, t, t, nullptr, &lm_control_double, &status);
         return static_cast<double>(status.info);
       },
       10, ""},

      // ---- image data and spectra integration
      {"GenerateImageData(data NULL)", Rv([=, &a] {
         // The image rows use a 2×2 image with mode 0 as the good call.
         return QxGenerateImageData(2, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    a.pixels);
       }),
       QxRvError},
      {"GenerateImageData(pixels NULL)", Rv([=, &a] {
         return QxGenerateImageData(2, 2, a.image, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
       }),
       QxRvError},
      {"GenerateImageData(dim1 -1)", Rv([=, &a] {
         // Negative sizes are refused. The derived words are "dim1" and "dim2".
         return QxGenerateImageData(-1, 2, a.image, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    a.pixels);
       }),
       QxRvError},
      {"GenerateImageData(dim2 INT_MIN)", Rv([=, &a] {
         return QxGenerateImageData(2, INT_MIN, a.image, 0, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, a.pixels);
       }),
       QxRvError},
      {"GenerateImageData(mode 7)", Rv([=, &a] {
         // Modes 7, -3 and INT_MIN are out of range. Other rows accept -2, -1, 0 and 5.
         return QxGenerateImageData(2, 2, a.image, 7, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(mode -3)", Rv([=, &a] {
         return QxGenerateImageData(2, 2, a.image, -3, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(mode INT_MIN)", Rv([=, &a] {
         return QxGenerateImageData(2, 2, a.image, INT_MIN, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(gamma 0)", Rv([=, &a] {
         // A first gamma of 0 is out of range.
         const float g[4] = {0, 1, 1, 1};
         return QxGenerateImageData(2, 2, a.image, 0, nullptr, nullptr, nullptr, g, nullptr,
                                    a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(gamma NaN, plane 3)", Rv([=, &a] {
         // A 1×1 image in mode -1 together with a NaN gamma at index 2, the plane 3 of the label.
         // The refusal names "gamma".
         const float g[4] = {1, 1, std::nanf(""), 1};
         return QxGenerateImageData(1, 1, a.image, -1, nullptr, nullptr, nullptr, g, nullptr,
                                    a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(gamma -infinite, plane 4)", Rv([=, &a] {
         // Mode -2 together with minus infinity as the fourth gamma, plane 4, is refused the same
         // way.
         const float g[4] = {1, 1, 1, -HUGE_VALF};
         return QxGenerateImageData(1, 1, a.image, -2, nullptr, nullptr, nullptr, g, nullptr,
                                    a.pixels);
       }),
       QxRvOutOfBounds},
      {"GenerateImageData(NaN data and range)", Rv([=, &a] {
         // NaN and infinite data together with a NaN or infinite range are accepted in mode 5. The
         // call must succeed and leave the text empty.
         const float d[4] = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 1};
         const float r[2] = {std::nanf(""), HUGE_VALF};
         return QxGenerateImageData(2, 2, d, 5, nullptr, nullptr, r, nullptr, nullptr, a.pixels);
       }),
       QxRvSuccess},
      {"ImageValue2PaletteOffset(value NaN)",
       [] { return QxImageValue2PaletteOffset(kNaN, 0, 1, 1); }, 0, ""},
      {"ImageValue2PaletteOffset(gamma NaN)",
       [] { return QxImageValue2PaletteOffset(0.5, 0, 1, kNaN); }, 0, ""},
      {"ImageValue2PaletteOffset(range infinite)",
       [] { return QxImageValue2PaletteOffset(0.5, -kInf, kInf, 1); }, 0, ""},
      {"ImagePaletteOffset2Value(minimum NaN)",
       [] { return QxImagePaletteOffset2Value(10, kNaN, 1, 1); }, kNaN, ""},
      {"ImagePaletteOffset2Value(gamma NaN)",
       [] { return QxImagePaletteOffset2Value(10, 0, 1, kNaN); }, kNaN, ""},
      {"ImageGetPaletteRGB(palette 7)",
       Rv([=, &a] { return QxImageGetPaletteRGB(7, 0, 0, false, a.rgb); }), QxRvOutOfBounds},
      {"ImageGetPaletteRGB(palette -1)",
       Rv([=, &a] { return QxImageGetPaletteRGB(-1, 0, 0, false, a.rgb); }), QxRvOutOfBounds},
      {"ImageGetPaletteRGB(palette INT_MIN)",
       Rv([=, &a] { return QxImageGetPaletteRGB(INT_MIN, 0, 0, false, a.rgb); }), QxRvOutOfBounds},
      {"ImageGetPaletteRGB(rgb NULL)",
       Rv([] { return QxImageGetPaletteRGB(3, 0, 0, false, nullptr); }), QxRvError},
      {"IntegrateTofSpectra(spectra NULL)", Rv([=, &a] {
         // The integration rows use one 100-sample spectrum, calibration mode 0 with calib, one
         // window and integration mode 0 as good values.
         return QxIntegrateTofSpectra(nullptr, 100, 1, 0, a.calib, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(a spectrum NULL)", Rv([=, &a] {
         // The outer array is present, but its only spectrum pointer is NULL.
         float* none[1] = {nullptr};
         return QxIntegrateTofSpectra(none, 100, 1, 0, a.calib, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(p NULL)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, nullptr, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(windows NULL)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, nullptr, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(results NULL)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &a.window, nullptr, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(a result NULL)", Rv([=, &a] {
         // The only result pointer is NULL, and the text must name it by index.
         float* none[1] = {nullptr};
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &a.window, none, 0,
                                      nullptr);
       }),
       QxRvError, "results[0] is NULL"},
      {"IntegrateTofSpectra(samples 0)", Rv([=, &a] {
         // 0 and INT_MIN samples are refused.
         return QxIntegrateTofSpectra(a.spectra, 0, 1, 0, a.calib, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(samples INT_MIN)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, INT_MIN, 1, 0, a.calib, 1, 1, &a.window, a.results,
                                      0, nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(windows 0)", Rv([=, &a] {
         // Zero windows are refused.
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 0, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(integration mode 2)", Rv([=, &a] {
         // Integration modes 2 and -1 are refused. Modes 0 and 1 are used as good values
         // elsewhere.
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &a.window, a.results, 2,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(integration mode -1)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &a.window, a.results, -1,
                                      nullptr);
       }),
       QxRvError},
      {"IntegrateTofSpectra(calibration mode 6)", Rv([=, &a] {
         // Calibration modes outside 0..5 get QxRvOutOfBounds, and the mode is printed in the
         // text.
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 6, a.calib, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvOutOfBounds, "massCalibMode 6 outside 0..5"},
      {"IntegrateTofSpectra(calibration mode -1)", Rv([=, &a] {
         return QxIntegrateTofSpectra(a.spectra, 100, 1, -1, a.calib, 1, 1, &a.window, a.results, 0,
                                      nullptr);
       }),
       QxRvOutOfBounds, "massCalibMode -1 outside 0..5"},
      {"IntegrateTofSpectra(NaN window gives NaN)",
       [=, &a] {
         // A NaN upper mass in integration mode 1 must succeed and yield NaN. A refusal returns
         // -1.0 instead, so it can never pass as NaN.
         IntegrationWindow w = a.window;
         w.hiMass = std::nanf("");
         float r = 0;
         float* rows[1] = {&r};
         const QxRetVal rv =
             QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &w, rows, 1, nullptr);
         return rv == QxRvSuccess ? static_cast<double>(r) : -1.0;
       },
       kNaN, ""},
      {"IntegrateTofSpectra(infinite window)", Rv([=, &a] {
         // A window from minus to plus infinity is accepted.
         IntegrationWindow w = a.window;
         w.loMass = -HUGE_VALF;
         w.hiMass = HUGE_VALF;
         float r = 0;
         float* rows[1] = {&r};
         return QxIntegrateTofSpectra(a.spectra, 100, 1, 0, a.calib, 1, 1, &w, rows, 0, nullptr);
       }),
       QxRvSuccess},
  };
}

// Good calls of every family: what the module-level objects must still do after the table.
void ExpectFamiliesWork() {
  // Calibration: fit, then convert both ways with the held parameters.
  const double mass[3] = {18, 40, 130};
  // Three exact points of tof = 1000 sqrt(m) + 50. Mode 0 fits them and keeps the result, which
  // the NULL parameter pointers below then use.
  double tof[3];
  for (int k = 0; k < 3; ++k) tof[k] = 1000 * std::sqrt(mass[k]) + 50;
  // Exactly the two parameters of mode 0, as a later row's text states.
  int nbrParams = 2;
  double p[2];
  EXPECT_EQ(QxMassCalibrate(0, 3, mass, tof, nullptr, &nbrParams, p, nullptr, nullptr),
            QxRvSuccess);
  // tof[1] = 1000 sqrt(40) + 50, about 6374.6, must map back to 40 through the kept calibration.
  EXPECT_NEAR(QxTof2Mass(0, nullptr, tof[1]), 40.0, 1e-9);
  EXPECT_NEAR(QxMass2Tof(0, nullptr, 130.0), tof[2], 1e-6);

  // Molecule: mass and both patterns.
  double m = 0;
  // The monoisotopic mass of water must be found to within 1e-6.
  EXPECT_EQ(QxGetMoleculeMass("H2O", &m), QxRvSuccess);
  EXPECT_NEAR(m, 18.0105646863, 1e-6);
  int n = 0;
  // Capacity 0 with NULL arrays asks only for the count. The answer is QxRvValueAdjusted with n =
  // 3 lines for Cl2.
  EXPECT_EQ(QxGetIsotopePattern("Cl2", 0.0, &n, nullptr, nullptr), QxRvValueAdjusted);
  EXPECT_EQ(n, 3);
  n = 0;
  // n was reset to 0 so this is again a pure count query, answered with 3 for "C".
  EXPECT_EQ(QxGetIsotopePattern2("C", 0.0, &n, nullptr, nullptr), QxRvValueAdjusted);
  EXPECT_EQ(n, 3);

  // Decomposition: C2H6O found and readable.
  const double cho[3] = {12.0, 1.00782503223, 15.9949146196};
  int results = 0;
  // 46.0418648 matches 2 × 12 + 6 × 1.00782503223 + 15.9949146196 = 46.04186481..., well within
  // 0.001. This search replaces whatever decomposition existed before.
  EXPECT_EQ(QxDecomposeMass(46.0418648, 0.001, 3, cho, "C\0H\0O", 0, nullptr, nullptr, nullptr,
                            nullptr, &results),
            QxRvSuccess);
  EXPECT_GE(results, 1);
  char formula[32];
  int len = sizeof formula;
  double cm = 0, err = 0;
  // The first result must read back as C2H6O within the 32-char buffer.
  EXPECT_EQ(QxGetComposition(0, formula, &len, &cm, &err), QxRvSuccess);
  EXPECT_STREQ(formula, "C2H6O");

  // Correlation: the gate sequence itself peaks at lag 0.
  const int seq[2] = {enctest::Packed(4, 1, 3), 1};
  // Correlated in place. The largest value must then sit at index 0.
  std::vector<float> profile = enctest::PlainSequence(4, 1, 3, 1);
  EXPECT_EQ(QxEncImsCorrelateMultiProfiles(profile.data(), 3, 1, 2, 2, seq, 0.0f), QxRvSuccess);
  EXPECT_EQ(std::max_element(profile.begin(), profile.end()) - profile.begin(), 0);

  // Stateless families.
  double peak[7] = {0};
  std::vector<double> y(40);
  for (int k = 0; k < 40; ++k) y[k] = 50 * std::exp(-0.5 * (k - 20.2) * (k - 20.2) / 9.0);
  // With x NULL the fit works in sample indices, so the position, index 5, must land at the
  // Gaussian's centre 20.2.
  EXPECT_EQ(QxFitSinglePeak2(40, y.data(), nullptr, 0, peak), QxRvSuccess);
  EXPECT_NEAR(peak[5], 20.2, 1e-6);
  const float image[4] = {0, 1, 2, 3};
  // A 2×2 image in mode 0 writes 12 bytes, three per pixel. Byte 0 belongs to the value 0 and byte
  // 9 to the fourth pixel, value 3, which are the minimum and the maximum of the data.
  unsigned char pixels[12];
  EXPECT_EQ(
      QxGenerateImageData(2, 2, image, 0, nullptr, nullptr, nullptr, nullptr, nullptr, pixels),
      QxRvSuccess);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[9], 255);

  // Integration through the calibration: samples 20..30 of a flat spectrum.
  std::vector<float> spectrum(100, 1.0f);
  // calib {10, 0} maps masses 4 and 9 to samples 20 and 30. Summing 1.0 over samples 20..30
  // inclusive gives exactly 11.
  float* spectra[1] = {spectrum.data()};
  float sum = 0;
  float* sums[1] = {&sum};
  IntegrationWindow w{};
  w.loMass = 4;
  w.hiMass = 9;
  const double calib[2] = {10, 0};
  EXPECT_EQ(QxIntegrateTofSpectra(spectra, 100, 1, 0, calib, 1, 1, &w, sums, 0, nullptr),
            QxRvSuccess);
  EXPECT_EQ(sum, 11.0f);

  // Single ion: a fresh processor counts a waveform and reads it back; the pulse-height fit
  // finds the distribution it is given.
  QxSiCleanup();
  const double lo[1] = {1}, hi[1] = {1000};
  // ASSERT returns from this helper on failure, so a refused creation skips the single-ion checks
  // but not the caller's. The cleanup just before ensures no processor is left over to refuse it.
  ASSERT_EQ(QxSiInitializeHistograms(1, lo, hi, nullptr), QxRvSuccess);
  std::vector<float> wave(1000, 0.0f);
  // A waveform of zeros is still counted as one processed spectrum.
  EXPECT_EQ(QxSiProcessSpectrum(wave.data(), 1000, 0, nullptr, nullptr), QxRvSuccess);
  uint32_t length = 0, spectraCount = 0;
  const QxRetVal rv = QxSiGetHistogram(0, nullptr, nullptr, &length, &spectraCount, nullptr);
  // Both codes are accepted here. The check that matters is that exactly one spectrum was counted.
  EXPECT_TRUE(rv == QxRvSuccess || rv == QxRvValueAdjusted) << rv;
  EXPECT_EQ(spectraCount, 1u);
  // Ending the processor here is why the caller's QxSiCleanup afterwards is refused.
  EXPECT_EQ(QxSiCleanup(), QxRvSuccess);
  // The same pulse-height distribution that Inputs builds, sampled at 40 points. Its fit must
  // succeed with a positive width.
  const double phd[4] = {1000, 0.4, 2.0, 0.0};
  std::vector<double> x, c;
  for (int k = 0; k < 40; ++k) {
    x.push_back(0.1 + 0.15 * k);
    c.push_back(QxSiEvalPhd(phd, x.back()) * 0.15);
  }
  double fwhm = 0, position = 0;
  EXPECT_EQ(QxSiFitPhd(40, x.data(), c.data(), &fwhm, &position, nullptr), QxRvSuccess);
  EXPECT_GT(fwhm, 0.0);
}

TEST(BadInputTable, EveryRowGetsItsDocumentedCode) {
  // Built before the table, because the rows point into it and run while it is in scope.
  Inputs inputs;
  // A search to keep: refused decompositions must leave it readable.
  const double cho[3] = {12.0, 1.00782503223, 15.9949146196};
  int results = 0;
  // The search that the refused decompositions must leave readable. Its result count is used after
  // the loop.
  ASSERT_EQ(QxDecomposeMass(46.0418648, 0.001, 3, cho, "C\0H\0O", 0, nullptr, nullptr, nullptr,
                            nullptr, &results),
            QxRvSuccess);
  // Clears any processor left from an earlier test, then creates the one-window processor of type
  // 0 that the single-ion rows assume.
  QxSiCleanup();
  ASSERT_EQ(QxSiInitializeHistograms(1, inputs.siLo, inputs.siHi, nullptr), QxRvSuccess);
  // Built only after the processor exists. The rows then run strictly in table order.
  const std::vector<Case> table = Table(inputs);
  for (const Case& c : table) {
    const double got = c.run();
    // NaN never compares equal, so NaN rows are checked by kind.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.call << " gave " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.call;
    }
    // Checked right after each row, because the next row overwrites the last text.
    ExpectText(c);
  }
  std::printf("bad-input table: %zu rows\n", table.size());
  char formula[32];
  int len = sizeof formula;
  double m = 0, e = 0;
  // results - 1 is the last result of the search made before the table. It must still be readable
  // after all the refused decompositions.
  EXPECT_EQ(QxGetComposition(results - 1, formula, &len, &m, &e), QxRvSuccess);
  ExpectFamiliesWork();
  // Cleanups of the families that have one, twice.
  EXPECT_EQ(QxEncImsCleanup(), QxRvSuccess);
  // The first cleanup succeeded because the correlation calls had created an object, so a second
  // one finds nothing. The single-ion processor was already ended inside ExpectFamiliesWork.
  EXPECT_EQ(QxEncImsCleanup(), QxRvError);
  EXPECT_EQ(QxSiCleanup(), QxRvError);  // the families' check made and ended its own
  // A second pass shows that every family can create its objects again after cleanup. Its
  // correlation leaves a new object for the final cleanup.
  ExpectFamiliesWork();
  EXPECT_EQ(QxEncImsCleanup(), QxRvSuccess);
}

// Calls that need an object while none exists.
TEST(BadInputTable, CallsWithoutTheirObject) {
  // Deletes the module's decomposition object directly and nulls the pointer, so this test starts
  // without one whichever test ran first. Leaving the pointer set would let later calls reach
  // freed memory.
  delete pMassDecomp;
  pMassDecomp = nullptr;
  // The result is ignored because there may be no object to end.
  QxEncImsCleanup();
  char formula[32];
  int len = sizeof formula;
  double m = 0, e = 0;
  // With no search held, reading any composition is refused.
  EXPECT_EQ(QxGetComposition(0, formula, &len, &m, &e), QxRvError);
  EXPECT_EQ(QxEncImsCleanup(), QxRvError);
  // After this cleanup no processor exists, so every single-ion call below is refused with
  // QxRvError.
  QxSiCleanup();
  EXPECT_EQ(QxSiCleanup(), QxRvError);
  EXPECT_EQ(QxSiResetHistograms(), QxRvError);
  EXPECT_EQ(QxSiSetProcessingOptions("NbrBits", 8, 0), QxRvError);
  const float wave[4] = {0, 0, 0, 0};
  EXPECT_EQ(QxSiProcessSpectrum(wave, 4, 0, nullptr, nullptr), QxRvError);
  uint32_t length = 0;
  EXPECT_EQ(QxSiGetHistogram(0, nullptr, nullptr, &length, nullptr, nullptr), QxRvError);
  EXPECT_EQ(QxSiGetSumHistogramAmp(0, nullptr, nullptr, &length, nullptr, nullptr, 0, 1e3, 0, 1),
            QxRvError);
  // A refused creation creates nothing.
  const double lo[2] = {1, 5}, hi[2] = {2, 6};
  // Each creation spoils one argument: a count of -1, NULL lows, NULL highs, or -1 as the second
  // window's type. The refused cleanup afterwards shows none of them left a processor.
  const int badType[2] = {0, -1};
  EXPECT_EQ(QxSiInitializeHistograms(-1, lo, hi, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(2, nullptr, hi, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(2, lo, nullptr, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(2, lo, hi, badType), QxRvError);
  EXPECT_EQ(QxSiCleanup(), QxRvError);
  // A refused decomposition creates nothing.
  const double cho[3] = {12.0, 1.00782503223, 15.9949146196};
  int n = 0;
  // A NaN target is refused without creating a decomposition object, so the read that follows is
  // still refused.
  EXPECT_EQ(
      QxDecomposeMass(kNaN, 0.001, 3, cho, "C\0H\0O", 0, nullptr, nullptr, nullptr, nullptr, &n),
      QxRvError);
  EXPECT_EQ(QxGetComposition(0, formula, &len, &m, &e), QxRvError);
  // Every family must work when started from this empty state.
  ExpectFamiliesWork();
}

}  // namespace
