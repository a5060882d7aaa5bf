// SPDX-License-Identifier: MIT
#include "DemoData.h"

#include <algorithm>
#include <cmath>

namespace qxcli {

namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kPi = 3.14159265358979323846;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)

}  // namespace

DemoRandom::DemoRandom(uint64_t seed) {
  for (auto& s : s_) s = SplitMix(seed);
}

uint64_t DemoRandom::Next() {
  uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

double DemoRandom::Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }

double DemoRandom::Normal() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u = 1.0 - Uniform(), v = Uniform();
  double r = std::sqrt(-2.0 * std::log(u));
  spare_ = r * std::sin(2 * kPi * v);
  haveSpare_ = true;
  return r * std::cos(2 * kPi * v);
}

int DemoRandom::Poisson(double mean) {
  // Multiplication method: exact, and quick for the small means of the simulation; large means
  // (mobility counts) use the normal approximation.
  if (mean <= 0) return 0;
  if (mean > 50)
    return std::max(0, static_cast<int>(std::lround(mean + std::sqrt(mean) * Normal())));
  double limit = std::exp(-mean), p = 1.0;
  int k = 0;
  while (true) {
    p *= Uniform();
    if (p <= limit) return k;
    ++k;
  }
}

double DemoInstrument::SampleOf(double mz) const {
  return (flightP1 * std::sqrt(mz) + flightT0) / sampleInterval;
}

double DemoInstrument::Mv(int code) const { return code * fullScale / (1 << nbrBits); }

DemoMeasurement::DemoMeasurement(const DemoInstrument& instrument, std::vector<DemoSpecies> species,
                                 std::vector<DemoLine> lines)
    : inst_(instrument), species_(std::move(species)), lines_(std::move(lines)) {
  DemoRandom rng(inst_.seed);
  noise_.resize(1 << 20);
  for (auto& v : noise_) v = static_cast<float>(inst_.noise * rng.Normal());
  // Ringing of the extraction pulse: a damped oscillation over the first microsecond.
  int n = std::min(inst_.nbrSamples, static_cast<int>(1000.0 / inst_.sampleInterval));
  ringing_.resize(n);
  for (int i = 0; i < n; ++i) {
    double t = i * inst_.sampleInterval;
    ringing_[i] =
        static_cast<float>(inst_.ringing * std::exp(-t / 150.0) * std::sin(2 * kPi * t / 40.0));
  }
}

void DemoMeasurement::Waveform(int index, std::vector<float>& mv) const {
  const DemoInstrument& I = inst_;
  DemoRandom rng(I.seed * 1000003ULL + static_cast<uint64_t>(index) + 1);
  std::vector<double> v(I.nbrSamples);
  size_t offset = rng.Next() & (noise_.size() - 1);
  double base = I.Mv(I.baselineCode);
  for (int i = 0; i < I.nbrSamples; ++i) {
    v[i] = base + noise_[(offset + i) & (noise_.size() - 1)];
  }
  for (size_t i = 0; i < ringing_.size(); ++i) v[i] += ringing_[i];
  double pulseSigma = I.pulseFwhm / kFwhmPerSigma / I.sampleInterval;  // in samples
  for (const DemoLine& line : lines_) {
    int ions = rng.Poisson(species_[line.species].rate * line.probability);
    double centre = I.SampleOf(line.mz);
    double spread = centre / (2 * I.resolvingPower) / kFwhmPerSigma;  // time spread, samples
    for (int k = 0; k < ions; ++k) {
      double t = centre + spread * rng.Normal();
      double a = I.pulseMedian * std::exp(I.pulseLogSigma * rng.Normal());
      int from = std::max(0, static_cast<int>(t - 5 * pulseSigma));
      int to = std::min(I.nbrSamples - 1, static_cast<int>(t + 5 * pulseSigma) + 1);
      for (int i = from; i <= to; ++i) {
        double d = (i - t) / pulseSigma;
        v[i] += a * std::exp(-0.5 * d * d);
      }
    }
  }
  // The digitizer: whole codes within its range.
  double codesPerMv = (1 << I.nbrBits) / I.fullScale;
  int top = (1 << I.nbrBits) - 1;
  mv.resize(I.nbrSamples);
  for (int i = 0; i < I.nbrSamples; ++i) {
    int code = static_cast<int>(std::lround(v[i] * codesPerMv));
    mv[i] = static_cast<float>(I.Mv(std::clamp(code, 0, top)));
  }
}

void DemoMeasurement::Accumulate(const std::vector<float>& mv, std::vector<double>& sum) const {
  double codesPerMv = (1 << inst_.nbrBits) / inst_.fullScale;
  sum.resize(mv.size(), 0.0);
  for (size_t i = 0; i < mv.size(); ++i) {
    sum[i] += std::lround(mv[i] * codesPerMv) - inst_.baselineCode;
  }
}

double DemoMeasurement::TrueAreaMedian() const {
  // Area of a Gaussian pulse of the median amplitude, amplitude x FWHM x sqrt(pi / (4 ln 2)),
  // over the load.
  return inst_.pulseMedian * inst_.pulseFwhm * std::sqrt(kPi / (4 * std::log(2.0))) /
         inst_.impedance;
}

double DemoMeasurement::TrueAreaMode() const {
  double s = inst_.pulseLogSigma;
  return TrueAreaMedian() * std::exp(-s * s);
}

double DemoMeasurement::TrueAreaFwhm() const {
  // The log-normal density falls to half its peak at log distances +-s sqrt(2 ln 2) from the
  // log of the mode.
  double s = inst_.pulseLogSigma, h = s * std::sqrt(2 * std::log(2.0));
  return TrueAreaMode() * (std::exp(h) - std::exp(-h));
}

double DemoMeasurement::ExpectedIons(const DemoLine& line) const {
  return species_[line.species].rate * line.probability * inst_.waveforms;
}

double DemoMeasurement::PeakSigma(const DemoLine& line) const {
  double centre = inst_.SampleOf(line.mz);
  double spread = centre / (2 * inst_.resolvingPower) / kFwhmPerSigma;
  double pulse = inst_.pulseFwhm / kFwhmPerSigma / inst_.sampleInterval;
  return std::sqrt(spread * spread + pulse * pulse);
}

double DemoMeasurement::MeanIonSignal() const {
  double s = inst_.pulseLogSigma;
  double amplitude = inst_.pulseMedian * std::exp(0.5 * s * s);  // mean of the log-normal, mV
  double pulse = inst_.pulseFwhm / kFwhmPerSigma / inst_.sampleInterval;
  return amplitude * pulse * std::sqrt(2 * kPi) / inst_.Mv(1);
}

double DemoMeasurement::PulseHeightSpread() const {
  double s = inst_.pulseLogSigma;
  return std::exp(s * s);
}

double DemoMeasurement::TrueRate(double lo, double hi) const {
  double r = 0;
  for (const DemoLine& line : lines_) {
    if (line.mz >= lo && line.mz <= hi) r += species_[line.species].rate * line.probability;
  }
  return r;
}

DemoMobility MakeDemoMobility(uint64_t seed) {
  DemoMobility m;
  m.peaks = {
      {"H3O+", 6, 118.0, 5.0, 60000},   {"N2+", 12, 161.0, 5.5, 90000},
      {"O2+", 14, 172.5, 5.5, 50000},   {"CO2+", 20, 203.0, 6.0, 30000},
      {"C6H6+", 34, 262.0, 7.0, 20000}, {"C7H8+", 40, 287.5, 7.5, 40000},
  };
  int n = m.Count();
  // The gate controller: a shift register that emits its lowest bit and feeds the parity of the
  // tapped bits back into its top bit, each chip held for `oversampling` samples.
  m.gate.assign(n, 0.0f);
  uint32_t f = static_cast<uint32_t>(m.seed);
  for (int c = 0; c < (1 << m.order) - 1; ++c) {
    for (int k = 0; k < m.oversampling; ++k)
      m.gate[c * m.oversampling + k] = static_cast<float>(f & 1);
    uint32_t b = __builtin_parity(static_cast<uint32_t>(m.taps) & f);
    f = (f | (b << m.order)) >> 1;
  }
  double open = 0;
  for (float g : m.gate) open += g;
  m.truth.assign(static_cast<size_t>(m.channels) * n, 0.0f);
  for (const auto& p : m.peaks) {
    // A drift peak per ion, spread over its channel and a little into the neighbours.
    for (int dc = -1; dc <= 1; ++dc) {
      int ch = p.channel + dc;
      if (ch < 0 || ch >= m.channels) continue;
      double share = dc == 0 ? 0.7 : 0.15;
      double norm = p.counts * share / (p.width * std::sqrt(2 * kPi));
      for (int j = 0; j < n; ++j) {
        double d = (j - p.driftTime) / p.width;
        m.truth[static_cast<size_t>(ch) * n + j] +=
            static_cast<float>(norm * std::exp(-0.5 * d * d));
      }
    }
  }
  // Ions enter the drift tube while the gate is open; each opening releases a copy of the
  // drift profile, so the detector sees the circular convolution of gate and profile. The
  // truth is scaled to the ions of one open sample; counting noise is Poisson.
  DemoRandom rng(seed);
  m.encoded.assign(m.truth.size(), 0.0f);
  for (int ch = 0; ch < m.channels; ++ch) {
    const float* t = &m.truth[static_cast<size_t>(ch) * n];
    float* e = &m.encoded[static_cast<size_t>(ch) * n];
    for (int k = 0; k < n; ++k) {
      double s = 0;
      for (int j = 0; j < n; ++j) {
        if (m.gate[j] != 0.0f) s += t[(k - j + n) % n];
      }
      e[k] = static_cast<float>(rng.Poisson(s / open + m.background));
    }
  }
  return m;
}

}  // namespace qxcli
