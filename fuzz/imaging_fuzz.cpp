// SPDX-License-Identifier: MIT
// Image data with random modes, planes, ranges, gammas and colours; palette look-ups; spectra
// integration with random windows, calibrations and integration modes.
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

// Only bytes below 16 (one in sixteen) draw a wide random value; every other byte maps to itself
// minus 128, so 16 gives -112 and 255 gives 127.
float Value(FuzzInput& in) {
  const uint8_t kind = in.Byte();
  if (kind < 16) return static_cast<float>(in.Double(-1e3, 1e3));
  return static_cast<float>(kind) - 128.0f;
}

void Image(FuzzInput& in) {
  const int dim1 = in.Int(-1, 24), dim2 = in.Int(-1, 24);
  // Modes run from -3 to 7 so that unknown values are tried too; mode -2 reads four planes, mode
  // -1 three, and every other mode one.
  const int mode = in.Int(-3, 7);
  const size_t planes = mode == -2 ? 4 : mode == -1 ? 3 : 1;
  // Negative or zero dimensions give no pixels; for example, 3 by 4 gives 12.
  const size_t pixels = dim1 > 0 && dim2 > 0 ? static_cast<size_t>(dim1) * dim2 : 0;
  // The extra value keeps data() non-null even when there are no pixels.
  std::vector<float> data(planes * pixels + 1);
  for (float& v : data) v = Value(in);
  // Bits 0 to 4 of this byte each decide whether one optional array is passed: offset, invert,
  // range, gamma, special colours. A cleared bit passes null.
  const uint8_t use = in.Byte();
  unsigned char offset[4], invert[4], special[12];
  float range[8], gamma[4];
  for (auto& v : offset) v = in.Byte();
  for (auto& v : invert) v = in.Byte() & 1;
  for (float& v : range) v = Value(in);
  // A byte below 32 gives a raw value, which may be zero or negative; otherwise the gamma lies
  // between 0.25 and 0.25 + 255/64.
  for (float& v : gamma) v = in.Byte() < 32 ? Value(in) : 0.25f + in.Byte() / 64.0f;
  for (auto& v : special) v = in.Byte();
  // For example, 12 pixels take 48 bytes in mode -2 and 36 bytes in any other mode.
  const size_t bytes = (mode == -2 ? 4 : 3) * pixels;
  // The 0xAB fill and the spare byte show any write, whether inside the pixel bytes or past them.
  std::vector<unsigned char> out(bytes + 1, 0xAB);
  const QxRetVal rv =
      QxGenerateImageData(dim1, dim2, data.data(), mode, use & 1 ? offset : nullptr,
                          use & 2 ? invert : nullptr, use & 4 ? range : nullptr,
                          use & 8 ? gamma : nullptr, use & 16 ? special : nullptr, out.data());
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError || rv == QxRvOutOfBounds);
  FUZZ_CHECK(out[bytes] == 0xAB);  // nothing written beyond the pixels
  // A refused call must leave every output byte, guard included, at its fill value.
  if (rv != QxRvSuccess)
    for (unsigned char b : out) FUZZ_CHECK(b == 0xAB);

  const double lo = in.Double(-10, 10), hi = in.Double(-10, 10), g = in.Double(0.1, 4);
  // The offset is fed back through the inverse conversion; only the calls' survival is checked,
  // not their values.
  const unsigned char index = QxImageValue2PaletteOffset(in.Double(-20, 20), lo, hi, g);
  (void)QxImagePaletteOffset2Value(index, lo, hi, g);
  (void)QxImageValue2PaletteOffsetNoCheck(Value(in), Value(in), Value(in), Value(in));
  unsigned char rgb[3];
  const QxRetVal prv =
      QxImageGetPaletteRGB(in.Int(-2, 8), in.Byte(), in.Byte(), in.Byte() & 1, rgb);
  FUZZ_CHECK(prv == QxRvSuccess || prv == QxRvOutOfBounds);
}

void Integrate(FuzzInput& in) {
  const int nbrSamples = in.Int(-1, 300);
  const int nbrSpectra = in.Int(-1, 3);
  const int nbrWindows = in.Int(-1, 6);
  const int calibMode = in.Int(-1, 6);
  const int integrationMode = in.Int(-1, 2);
  double p[5];
  for (double& v : p) v = in.Double(-10, 200);
  // Negative counts size the buffers as zero, while the raw counts still reach the call.
  const size_t s = nbrSamples > 0 ? nbrSamples : 0, n = nbrSpectra > 0 ? nbrSpectra : 0;
  const size_t w = nbrWindows > 0 ? nbrWindows : 0;
  // Each spectrum has one spare sample, and there is one spare spectrum past nbrSpectra.
  std::vector<std::vector<float>> spectra(n + 1, std::vector<float>(s + 1));
  for (auto& sp : spectra)
    for (float& v : sp) v = Value(in);
  std::vector<IntegrationWindow> windows(w + 1);
  for (IntegrationWindow& win : windows) {
    // The reserved bytes and unordered mass limits test that arbitrary window contents are
    // tolerated.
    std::memset(win.reserved, in.Byte(), sizeof win.reserved);
    win.loMass = static_cast<float>(in.Double(0, 30));
    win.hiMass = static_cast<float>(in.Double(0, 30));
  }
  // The -7 fill plus a spare row and column lets the checks below detect writes outside nbrSpectra
  // by nbrWindows.
  std::vector<std::vector<float>> results(n + 1, std::vector<float>(w + 1, -7.0f));
  std::vector<float*> sp, res;
  for (auto& v : spectra) sp.push_back(v.data());
  for (auto& v : results) res.push_back(v.data());
  const QxRetVal rv = QxIntegrateTofSpectra(sp.data(), nbrSamples, nbrSpectra, calibMode, p,
                                            nbrWindows, static_cast<float>(in.Double(-2, 2)),
                                            windows.data(), res.data(), integrationMode, nullptr);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError || rv == QxRvOutOfBounds);
  for (size_t i = 0; i <= n; ++i) FUZZ_CHECK(results[i][w] == -7.0f);  // within the windows
  FUZZ_CHECK(results[n][0] == -7.0f);                                  // within the spectra
  if (rv != QxRvSuccess)
    for (auto& r : results)
      for (float v : r) FUZZ_CHECK(v == -7.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  FuzzInput in(data, size);
  // The low bit of the first byte chooses integration or imaging; both consume the rest of the
  // input.
  if (in.Byte() & 1)
    Integrate(in);
  else
    Image(in);
  return 0;
}
