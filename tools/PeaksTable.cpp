// SPDX-License-Identifier: MIT
#include "PeaksTable.h"

#include <qxtools.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qxcli {

namespace {

// Area of a peak of height 1 and FWHM 1: Gaussian sqrt(pi / (4 ln 2)), Lorentzian pi / 2.
constexpr double kGaussArea = 1.0644670194312262;
constexpr double kLorentzArea = 1.5707963267948966;

std::string LibraryText() {
  char text[512] = "";
  int length = sizeof text;
  return QxGetLastErrorText(text, &length) == QxRvSuccess ? std::string(text) : std::string();
}

std::string Hill(const std::string& formula) {
  std::string text(128, '\0');
  int length = static_cast<int>(text.size());
  QxRetVal rv = QxGetHillFormula(formula.c_str(), &text[0], &length);
  if (rv == QxRvValueAdjusted) {
    text.assign(static_cast<size_t>(length), '\0');
    rv = QxGetHillFormula(formula.c_str(), &text[0], &length);
  }
  if (rv != QxRvSuccess) throw std::invalid_argument("'" + formula + "': " + LibraryText());
  return text.c_str();
}

std::string ChargeSuffix(int charge) {
  const std::string sign = charge > 0 ? "+" : "-";
  return std::abs(charge) == 1 ? sign : sign + std::to_string(std::abs(charge));
}

void Require(QxRetVal rv, const std::string& what) {
  if (rv != QxRvSuccess && rv != QxRvValueAdjusted)
    throw std::runtime_error(what + ": " + QxTranslateReturnValue(rv));
}

struct Axis {
  const PeakTableSettings& s;
  int mode;
  std::vector<double> p;
  double Mass(double sample) const {
    if (!s.massAxis.empty()) {
      const auto& m = s.massAxis;
      double i = std::clamp(sample, 0.0, static_cast<double>(m.size() - 1));
      size_t k = std::min(static_cast<size_t>(i), m.size() - 2);
      return m[k] + (i - k) * (m[k + 1] - m[k]);
    }
    return QxTof2Mass(mode, p.data(), sample);
  }
};

// The detected peaks, each refined by a fit of its own stretch or, when it overlaps others, by
// one fit of the whole group; the detection values stay where a fit fails.
void FitPeaks(const std::vector<double>& y, const std::vector<QxFoundPeak>& found, int fitType,
              std::vector<TablePeak>& out) {
  const long n = static_cast<long>(y.size());
  const bool asym = fitType >= 6;
  const int shape = fitType % 3;
  std::vector<double> xs, ys;
  for (size_t k = 0; k < found.size();) {
    size_t end = k + 1;
    while (end < found.size() && found[end - 1].overlaps && found[end].overlaps &&
           found[end - 1].right >= found[end].left - found[end].fwhm)
      ++end;
    const QxFoundPeak& a = found[k];
    const QxFoundPeak& b = found[end - 1];
    long lo = std::max(0L, static_cast<long>(std::floor(a.left - 1.5 * a.fwhm)));
    long hi = std::min(n - 1, static_cast<long>(std::ceil(b.right + 1.5 * b.fwhm)));
    xs.clear();
    ys.clear();
    // Fitted above the detection baseline, a straight line between the group's ends.
    for (long i = lo; i <= hi; ++i) {
      double t = b.apex == a.apex ? 0 : static_cast<double>(i - a.apex) / (b.apex - a.apex);
      xs.push_back(static_cast<double>(i));
      ys.push_back(y[i] - (a.baseline + t * (b.baseline - a.baseline)));
    }
    auto area = [&](double h, double wl, double wr, double mu) {
      return h * 0.5 * (wl + wr) * ((1 - mu) * kGaussArea + mu * kLorentzArea);
    };
    if (end == k + 1 && xs.size() >= 8) {
      double p[7] = {0, 0, 0, 0, 0, 0, 0};
      if (QxFitSinglePeak2(static_cast<int>(xs.size()), ys.data(), xs.data(), fitType, p) ==
              QxRvSuccess &&
          std::fabs(p[5] - a.centre) < a.fwhm && p[2] > 0) {
        TablePeak& t = out[k];
        t.fitted = true;
        t.sample = p[5];
        t.height = p[2];
        t.fwhmSamples = 0.5 * (p[3] + p[4]);
        t.area = area(p[2], p[3], p[4], p[6]);
      }
    } else if (end > k + 1) {
      int m = static_cast<int>(end - k);
      std::vector<double> pos(m), amp(m);
      double width = 0;
      for (int j = 0; j < m; ++j) {
        pos[j] = found[k + j].centre;
        amp[j] = found[k + j].height;
        width += found[k + j].fwhm / m;
      }
      double shared6[6] = {0, 0, width, width, shape == 2 ? 0.5 : 0, 0};
      int options = shape | (asym ? 4 : 0) | 16 | (shape == 2 ? 32 : 0) | 64;
      if (QxMultiPeakFit(static_cast<int>(xs.size()), xs.data(), ys.data(), m, pos.data(),
                         amp.data(), shared6, options) == QxRvSuccess &&
          std::fabs(shared6[5]) < width) {
        for (int j = 0; j < m; ++j) {
          TablePeak& t = out[k + j];
          t.fitted = amp[j] > 0;
          if (!t.fitted) continue;
          t.sample = pos[j] + shared6[5];
          t.height = amp[j];
          t.fwhmSamples = 0.5 * (shared6[2] + shared6[3]);
          t.area = area(amp[j], shared6[2], shared6[3], shared6[4]);
        }
      }
    }
    k = end;
  }
}

double CalibrantMz(const std::string& formula, const IonKind& ion) {
  double m = 0;
  if (QxGetMoleculeMass(formula.c_str(), &m) != QxRvSuccess)
    throw std::invalid_argument("--calibrants: '" + formula + "': " + LibraryText());
  bool charged = !formula.empty() && (formula.back() == '+' || formula.back() == '-');
  return charged ? m : ion.Mz(m);
}

// Matches the calibrants to the nearest peaks within a tolerance (relative), on the given law.
void MatchCalibrants(const std::vector<TablePeak>& peaks, const Axis& axis, double tolerance,
                     std::vector<CalibrantMatch>& cal) {
  for (CalibrantMatch& c : cal) {
    c.found = false;
    double best = tolerance;
    for (const TablePeak& p : peaks) {
      double err = (axis.Mass(p.sample) - c.mz) / c.mz;
      if (std::fabs(err) <= best) {
        best = std::fabs(err);
        c.found = true;
        c.sample = p.sample;
        c.errorPpm = err * 1e6;
      }
    }
  }
}

// The square-root law i = p1 sqrt(m) + p2 that puts most calibrants on peaks. Two calibrants
// set on two peaks fix a law; it is judged by how many of the others then land within half a
// width of a peak (ties: the smaller squared misses in widths). The pairs of calibrants are
// taken from both ends of the mass range, where the law is best determined. Returns the number
// of calibrants matched, 0 when fewer than two calibrants or peaks exist.
int CalibrantPatternLaw(const std::vector<TablePeak>& peaks, const std::vector<CalibrantMatch>& cal,
                        double& p1, double& p2) {
  std::vector<double> roots;
  for (const CalibrantMatch& c : cal)
    if (c.mz > 0) roots.push_back(std::sqrt(c.mz));
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<std::pair<double, double>> at;  // peak centre, half width, by centre
  at.reserve(peaks.size());
  for (const TablePeak& p : peaks) at.push_back({p.sample, std::max(0.5, 0.5 * p.fwhmSamples)});
  std::sort(at.begin(), at.end());
  const size_t nc = roots.size(), np = at.size();
  if (nc < 2 || np < 2) return 0;
  // Distance in half widths from the predicted position to the nearest peak.
  auto miss = [&](double t) {
    auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(t, 0.0));
    double best = INFINITY;
    if (it != at.end()) best = std::fabs(it->first - t) / it->second;
    if (it != at.begin())
      best = std::min(best, std::fabs(std::prev(it)->first - t) / std::prev(it)->second);
    return best;
  };
  const size_t ends = std::min<size_t>(3, nc / 2 + nc % 2);
  int bestCount = 0;
  double bestCost = INFINITY;
  for (size_t a = 0; a < ends; ++a) {
    for (size_t b = nc - 1; b + ends >= nc && b > a; --b) {
      const double span = roots[b] - roots[a];
      for (size_t i = 0; i < np; ++i) {
        for (size_t j = i + 1; j < np; ++j) {
          const double q1 = (at[j].first - at[i].first) / span;
          const double q2 = at[i].first - q1 * roots[a];
          int count = 2, left = static_cast<int>(nc) - 2;
          double cost = 0;
          // Most laws miss the first calibrant tried: stop once the best cannot be reached.
          for (size_t c = 0; c < nc && count + left >= bestCount; ++c) {
            if (c == a || c == b) continue;
            --left;
            const double d = miss(q1 * roots[c] + q2);
            if (d <= 1) {
              ++count;
              cost += d * d;
            }
          }
          if (count > bestCount || (count == bestCount && cost < bestCost)) {
            bestCount = count;
            bestCost = cost;
            p1 = q1;
            p2 = q2;
          }
        }
      }
    }
  }
  return bestCount;
}

void Recalibrate(Axis& axis, const std::vector<CalibrantMatch>& cal) {
  std::vector<double> mass, sample;
  for (const CalibrantMatch& c : cal) {
    if (!c.found) continue;
    mass.push_back(c.mz);
    sample.push_back(c.sample);
  }
  int nbr = 0;
  QxGetMassCalibInfo(axis.mode, nullptr, &nbr);
  if (static_cast<int>(mass.size()) < std::max(nbr, 2)) return;
  std::vector<double> p(axis.p);
  p.resize(nbr, 0.0);
  QxTof2Mass(axis.mode, p.data(), 0);  // the fit starts from the current law
  int cap = nbr;
  if (QxMassCalibrate(axis.mode, static_cast<int>(mass.size()), mass.data(), sample.data(), nullptr,
                      &cap, p.data(), nullptr, nullptr) == QxRvSuccess)
    axis.p = p;
}

}  // namespace

IonKind::IonKind(const std::string& text) {
  // A charge alone, "+" or "2-", is the molecule with electrons taken off or added.
  const bool signOnly = !text.empty() && (text.back() == '+' || text.back() == '-') &&
                        text.find_first_not_of("0123456789", 0) == text.size() - 1;
  notation_ = signOnly ? (text.size() == 1 ? std::string("M") + text : "[M]" + text) : text;
  bare_ = signOnly;
  double m = 0;
  if (QxIonNeutralMass(notation_.c_str(), 100.0, &m, &charge_) != QxRvSuccess)
    throw std::invalid_argument("--ion " + text + ": " + LibraryText());
}

double IonKind::Mz(double formulaMass) const {
  double mz = 0;
  QxIonMassToCharge(notation_.c_str(), formulaMass, &mz);
  return mz;
}

double IonKind::FormulaMass(double mz) const {
  double m = 0;
  QxIonNeutralMass(notation_.c_str(), mz, &m, nullptr);
  return m;
}

std::string IonKind::Label(const std::string& formula) const {
  const std::string suffix = ChargeSuffix(charge_);
  if (bare_ || notation_.front() != '[') return Hill(formula) + suffix;
  // "[" count "M" then signed adducts, "]" and the charge, as the library has read it already.
  const size_t close = notation_.find(']');
  const std::string inside = notation_.substr(1, close - 1);
  const size_t m = inside.find('M');
  const std::string count = inside.substr(0, m), adducts = inside.substr(m + 1);
  if (adducts.find('-') != std::string::npos)
    return "[" + count + Hill(formula) + adducts + "]" + notation_.substr(close + 1);
  std::string all = count.empty() ? formula : "(" + formula + ")" + count;
  for (size_t start = 0; start < adducts.size();) {
    size_t end = adducts.find('+', start + 1);
    std::string term = adducts.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    const size_t letter = term.find_first_not_of("0123456789");
    all += letter == 0 ? term : "(" + term.substr(letter) + ")" + term.substr(0, letter);
    start = end == std::string::npos ? adducts.size() : end;
  }
  return Hill(all) + suffix;
}

bool IonKind::Plausible(const std::string& formula) const {
  int broken = 0;
  double rdbe = 0;
  if (QxCheckFormulaRules(formula.c_str(), bare_ ? 0 : QxRulesAll, &broken, &rdbe) != QxRvSuccess)
    return false;
  return bare_ ? rdbe >= -0.5 : broken == 0;
}

PeakTable BuildPeakTable(const std::vector<double>& y, const PeakTableSettings& s) {
  PeakTable table;
  if (y.size() < 3) throw std::invalid_argument("a spectrum needs at least 3 samples");
  if (y.size() > 2147483647u) throw std::invalid_argument("more than 2^31 - 1 samples");
  const int n = static_cast<int>(y.size());
  int count = 0;
  std::vector<QxFoundPeak> found;
  QxRetVal rv = QxFindPeaks(n, y.data(), s.threshold, 0, 0, 0, nullptr, &count, &table.noise);
  if (rv != QxRvSuccess && rv != QxRvValueAdjusted)
    throw std::invalid_argument("the spectrum holds values that are not finite");
  found.resize(count);
  if (count > 0)
    Require(QxFindPeaks(n, y.data(), s.threshold, 0, 0, 0, found.data(), &count, &table.noise),
            "peak detection");
  if (count == 0) {
    bool constant = std::all_of(y.begin(), y.end(), [&](double v) { return v == y[0]; });
    throw std::invalid_argument(constant ? "the spectrum is constant: no peaks"
                                         : "no peak stands " + std::to_string(s.threshold) +
                                               " times the noise above the baseline");
  }
  table.peaks.resize(count);
  for (int k = 0; k < count; ++k) {
    TablePeak& t = table.peaks[k];
    t.sample = found[k].centre;
    t.height = found[k].height;
    t.area = found[k].area;
    t.fwhmSamples = found[k].fwhm;
    t.snr = found[k].snr;
    t.overlaps = found[k].overlaps != 0;
  }
  FitPeaks(y, found, s.fitType, table.peaks);
  for (TablePeak& t : table.peaks) t.snr = table.noise > 0 ? t.height / table.noise : t.snr;

  Axis axis{s, s.mode, s.params};
  const IonKind ion(s.ion);
  for (const std::string& f : s.calibrants) table.calibrants.push_back({f, CalibrantMz(f, ion)});
  if (s.massAxis.empty() && s.autocal) {
    // With three or more calibrants their pattern among the peaks gives the start. The search
    // for whole masses is the start without them, and the other candidate when the pattern's
    // law keeps fewer than half the calibrants: for ions of large mass defect (organic ions
    // beyond 100 u) wrong laws put the strongest peaks closer to whole masses than the true
    // one does, while weak or crowded calibrants can mislead the pattern.
    // Refined as the demo does: match within a wide window first, then ever closer.
    auto refine = [&](double p1, double p2, Axis& out, std::vector<CalibrantMatch>& cal) {
      out.mode = 0;
      out.p = {p1, p2};
      const double tolerances[] = {2000e-6, 300e-6, 50e-6, s.calibrantPpm * 1e-6};
      for (double tol : tolerances) {
        MatchCalibrants(table.peaks, out, tol, cal);
        Recalibrate(out, cal);
      }
      MatchCalibrants(table.peaks, out, s.calibrantPpm * 1e-6, cal);
      return static_cast<int>(
          std::count_if(cal.begin(), cal.end(), [](const CalibrantMatch& c) { return c.found; }));
    };
    double p1 = 0, p2 = 0;
    int matched = -1;
    if (table.calibrants.size() >= 3 &&
        CalibrantPatternLaw(table.peaks, table.calibrants, p1, p2) >= 3)
      matched = refine(p1, p2, axis, table.calibrants);
    if (2 * matched < static_cast<int>(table.calibrants.size())) {
      int strongest = std::max(2, std::min(10, std::min(count, n / 10)));
      Require(QxBruteForceCalibrate(n, y.data(), strongest, s.wideSearch ? 1 : 0,
                                    static_cast<int>(s.startDelay),
                                    static_cast<int>(s.blankingTime), s.sampleInterval, &p1, &p2),
              "calibration without calibration points");
      Axis other{s, 0, {}};
      std::vector<CalibrantMatch> cal = table.calibrants;
      if (refine(p1, p2, other, cal) > matched) {
        axis.mode = other.mode;
        axis.p = other.p;
        table.calibrants = cal;
      }
    }
  }
  table.calibrated = !s.massAxis.empty() || !axis.p.empty();
  table.mode = axis.mode;
  table.params = axis.p;
  if (table.calibrated) {
    if (!table.calibrants.empty()) {
      MatchCalibrants(table.peaks, axis, s.calibrantPpm * 1e-6, table.calibrants);
      double sum = 0;
      int matched = 0;
      for (const auto& c : table.calibrants) {
        if (!c.found) continue;
        sum += c.errorPpm * c.errorPpm;
        ++matched;
      }
      table.rmsPpm = matched > 0 ? std::sqrt(sum / matched) : 0;
      int nbr = static_cast<int>(axis.p.size());
      if (s.autocal && matched < nbr + 1)
        table.warnings.push_back(std::to_string(matched) + " calibrants matched, fewer than the " +
                                 std::to_string(nbr) + " parameters plus one");
      if (table.rmsPpm > 5)
        table.warnings.push_back("calibration RMS " + std::to_string(table.rmsPpm) +
                                 " ppm is above 5 ppm");
    } else if (s.autocal) {
      table.warnings.push_back("no --calibrants: the calibration is the whole-number search only");
    }
    for (TablePeak& t : table.peaks) {
      t.mz = axis.Mass(t.sample);
      t.fwhmMass =
          axis.Mass(t.sample + 0.5 * t.fwhmSamples) - axis.Mass(t.sample - 0.5 * t.fwhmSamples);
      t.resolution = t.fwhmMass > 0 ? t.mz / t.fwhmMass : 0;
    }
  }
  if (table.calibrated && s.ppm > 0 && !s.elements.empty()) {
    std::vector<double> masses;
    std::string labels;
    for (const std::string& e : s.elements) {
      double m = 0;
      if (QxGetMoleculeMass(e.c_str(), &m) != QxRvSuccess)
        throw std::invalid_argument("--elements: '" + e + "' is not an element");
      masses.push_back(m);
      labels += e;
      labels += '\0';
    }
    for (TablePeak& t : table.peaks) {
      if (!(t.mz > 0.5)) continue;
      const double mass = ion.FormulaMass(t.mz);
      const double perMz = std::fabs(ion.FormulaMass(t.mz + 1.0) - mass);
      if (!(mass > 0.5)) continue;
      int results = 0;
      QxRetVal d = QxDecomposeMass(mass, t.mz * s.ppm * 1e-6 * perMz,
                                   static_cast<int>(masses.size()), masses.data(), labels.c_str(),
                                   0, nullptr, nullptr, nullptr, nullptr, &results);
      if (d != QxRvSuccess && d != QxRvOperationAborted) continue;
      // The closest candidate that is a plausible molecule (or ion) of this kind.
      for (int r = 0; r < results; ++r) {
        char formula[256];
        int len = sizeof formula;
        double candidate = 0, err = 0;
        if (QxGetComposition(r, formula, &len, &candidate, &err) != QxRvSuccess) continue;
        if (s.rules && !ion.Plausible(formula)) continue;
        const double ionMz = ion.Mz(candidate);
        t.formula = ion.Label(formula);
        t.errorPpm = (t.mz - ionMz) / ionMz * 1e6;
        break;
      }
    }
  }
  return table;
}

}  // namespace qxcli
