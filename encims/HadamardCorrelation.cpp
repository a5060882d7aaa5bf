// SPDX-License-Identifier: MIT
#include "encims/HadamardCorrelation.h"

#include <cmath>
#include <utility>

#include "encims/EncodingSequence.h"

namespace {

// A linear map on GF(2)^order given by its columns, applied through byte tables.
class LinearMap {
 public:
  explicit LinearMap(const std::uint32_t* columns, int order) {
    for (int b = 0; b < 4; ++b) {
      for (int v = 0; v < 256; ++v) {
        std::uint32_t image = 0;
        for (int k = 0; k < 8; ++k) {
          const int bit = 8 * b + k;
          if (((v >> k) & 1) != 0 && bit < order) image ^= columns[bit];
        }
        table[b][v] = image;
      }
    }
  }
  std::uint32_t operator()(std::uint32_t x) const {
    return table[0][x & 0xff] ^ table[1][(x >> 8) & 0xff] ^ table[2][(x >> 16) & 0xff] ^
           table[3][x >> 24];
  }

 private:
  std::uint32_t table[4][256];
};

// Unnormalised Walsh-Hadamard transform of `total` floats made of interleaved blocks of
// `stride` independent series; spans start at stride, so every inner loop is contiguous.
void InterleavedFwht(float* x, std::size_t total, std::size_t stride) {
  std::size_t h = stride;
  // Two levels per sweep halve the passes over memory.
  for (; 4 * h <= total; h *= 4) {
    for (std::size_t s = 0; s < total; s += 4 * h) {
      float* a = x + s;
      float* b = a + h;
      float* c = b + h;
      float* d = c + h;
      for (std::size_t j = 0; j < h; ++j) {
        const float p = a[j] + b[j], q = a[j] - b[j];
        const float r = c[j] + d[j], t = c[j] - d[j];
        a[j] = p + r;
        b[j] = q + t;
        c[j] = p - r;
        d[j] = q - t;
      }
    }
  }
  for (; h < total; h *= 2) {
    for (std::size_t s = 0; s < total; s += 2 * h) {
      float* a = x + s;
      float* b = a + h;
      for (std::size_t j = 0; j < h; ++j) {
        const float p = a[j], q = b[j];
        a[j] = p + q;
        b[j] = p - q;
      }
    }
  }
}

// Window sums of K samples from every phase of every chip into the chip's slot, and back
// from the transform to magnitudes. KT > 0 fixes K at compile time so the short inner loops
// unroll into vector code; KT = 0 reads it from k.
template <int KT>
void ScatterWindows(const float* d, float* x, const std::uint32_t* slot, std::size_t chips,
                    std::size_t k, float mean) {
  const std::size_t K = KT > 0 ? static_cast<std::size_t>(KT) : k;
  for (std::size_t t = 0; t < chips; ++t) {
    const float* src = d + t * K;
    float* dst = x + slot[t] * K;
    for (std::size_t p = 0; p < K; ++p) {
      float s = 0;
      for (std::size_t q = 0; q < K; ++q) s += src[p + q];
      dst[p] = s - mean;
    }
  }
}

template <int KT>
void GatherMagnitudes(const float* x, float* out, const std::uint32_t* row, std::size_t chips,
                      std::size_t k, float total, float scale) {
  const std::size_t K = KT > 0 ? static_cast<std::size_t>(KT) : k;
  for (std::size_t j = 0; j < chips; ++j) {
    const float* src = x + row[j] * K;
    float* dst = out + j * K;
    for (std::size_t p = 0; p < K; ++p) dst[p] = scale * std::fabs(total - src[p]);
  }
}

using ScatterFn = void (*)(const float*, float*, const std::uint32_t*, std::size_t, std::size_t,
                           float);
using GatherFn = void (*)(const float*, float*, const std::uint32_t*, std::size_t, std::size_t,
                          float, float);
const ScatterFn kScatter[9] = {ScatterWindows<0>, ScatterWindows<1>, ScatterWindows<2>,
                               ScatterWindows<3>, ScatterWindows<4>, ScatterWindows<5>,
                               ScatterWindows<6>, ScatterWindows<7>, ScatterWindows<8>};
const GatherFn kGather[9] = {GatherMagnitudes<0>, GatherMagnitudes<1>, GatherMagnitudes<2>,
                             GatherMagnitudes<3>, GatherMagnitudes<4>, GatherMagnitudes<5>,
                             GatherMagnitudes<6>, GatherMagnitudes<7>, GatherMagnitudes<8>};

}  // namespace

void HadamardCorrelation::Clear() {
  valid = false;
  order = oversampling = 0;
  chips = count = 0;
  scatterIdx.clear();
  gatherIdx.clear();
}

bool HadamardCorrelation::Setup(const std::vector<unsigned char>& c, int ord, int over) {
  Clear();
  if (ord < 1 || ord > 30 || over < 1) return false;
  const std::size_t L = (std::size_t{1} << ord) - 1;
  if (c.size() != L) return false;
  const int m = ord;

  // w[t]: the m chips from t on (cyclically), bit i = chip t + i; this is the register state.
  std::vector<std::uint32_t> w(L);
  std::uint32_t r = 0;
  for (int i = 0; i < m; ++i) r |= std::uint32_t{c[i % L]} << i;
  for (std::size_t t = 0; t < L; ++t) {
    w[t] = r;
    r = (r >> 1) | (std::uint32_t{c[(t + m) % L]} << (m - 1));
  }

  // Invert the m x m matrix with rows w[0..m-1]: then chip t + d = <G(w[d]), w[t]> for every
  // shift d, once the chips obey a recurrence of degree m.
  std::vector<std::uint32_t> row(w.begin(), w.begin() + m), inv(m);
  for (int s = 0; s < m; ++s) inv[s] = std::uint32_t{1} << s;
  for (int i = 0; i < m; ++i) {
    int p = i;
    while (p < m && ((row[p] >> i) & 1U) == 0) ++p;
    if (p == m) return false;  // too few independent states: not maximal-length
    std::swap(row[p], row[i]);
    std::swap(inv[p], inv[i]);
    for (int s = 0; s < m; ++s) {
      if (s != i && ((row[s] >> i) & 1U) != 0) {
        row[s] ^= row[i];
        inv[s] ^= inv[i];
      }
    }
  }
  std::vector<std::uint32_t> columns(m, 0);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < m; ++k) {
      if ((inv[i] >> k) & 1U) columns[k] |= std::uint32_t{1} << i;
    }
  }
  const LinearMap G(columns.data(), m);

  // Verify: the recurrence holds all round the cycle and every nonzero state occurs once.
  const std::uint32_t next = G(w[m % L]);
  std::vector<bool> seen(std::size_t{1} << m, false);
  for (std::size_t t = 0; t < L; ++t) {
    if (w[t] == 0 || seen[w[t]]) return false;
    seen[w[t]] = true;
    if (Parity(next & w[t]) != c[(t + m) % L]) return false;
  }

  scatterIdx = std::move(w);
  gatherIdx.resize(L);
  for (std::size_t j = 0; j < L; ++j) gatherIdx[j] = G(scatterIdx[(L - j) % L]);
  order = m;
  oversampling = over;
  chips = L;
  count = L * static_cast<std::size_t>(over);
  valid = true;
  return true;
}

void HadamardCorrelation::Correlate(float* d, float* out, float* scratch) const {
  const std::size_t K = static_cast<std::size_t>(oversampling);
  const std::size_t n = count;
  // With lag k = j K + p, the correlation is a chip-rate correlation of the chip sequence
  // with the sums of the K-sample windows starting at phase p; all K phases run interleaved.
  for (std::size_t r = 0; r < K; ++r) d[n + r] = d[r];
  double part[4] = {0, 0, 0, 0};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    for (int l = 0; l < 4; ++l) part[l] += d[k + l];
  }
  for (; k < n; ++k) part[0] += d[k];
  const double sum = (part[0] + part[1]) + (part[2] + part[3]);
  // Centring keeps the transform's rounding at the size of the fluctuations; slot 0 (no
  // state) takes -mean, which cancels the centring in every other row.
  const float mean = static_cast<float>(sum / static_cast<double>(chips));
  const std::size_t table = K <= 8 ? K : 0;
  float* x = scratch;
  for (std::size_t p = 0; p < K; ++p) x[p] = -mean;
  kScatter[table](d, x, scatterIdx.data(), chips, K, mean);
  InterleavedFwht(x, (chips + 1) * K, K);
  // The 0/1 gate is (1 - (+-1 form)) / 2, so each lag is (sum - Hadamard row) / 2.
  kGather[table](x, out, gatherIdx.data(), chips, K, static_cast<float>(sum),
                 0.5f * static_cast<float>(n));
}
