// SPDX-License-Identifier: MIT
// Exported image-data and spectra-integration functions: argument checks, then the classes.
#include <cstddef>
#include <string>

#include "frame/Boundary.h"
#include "imaging/ImageData.h"
#include "imaging/Palette.h"
#include "imaging/SpectraIntegration.h"
#include "qxtools.h"

// The checks run in the order written and each returns at once, so with several faults the first
// decides the code and text: a null data or pixels pointer gives QxRvError even when the mode is
// also out of range.
extern "C" QxRetVal QxGenerateImageData(int dim1, int dim2, const float* data, int mode,
                                        const unsigned char* paletteOffset,
                                        const unsigned char* invert, const float* range,
                                        const float* gamma, const unsigned char* specialColours,
                                        unsigned char* pixels) {
  return qx::Guard(QxRvError, [&] {
    if (data == nullptr) return qx::Refuse(QxRvError, "data is NULL");
    if (pixels == nullptr) return qx::Refuse(QxRvError, "pixels is NULL");
    if (dim1 < 0) return qx::Refuse(QxRvError, "dim1 " + std::to_string(dim1) + " below 0");
    if (dim2 < 0) return qx::Refuse(QxRvError, "dim2 " + std::to_string(dim2) + " below 0");
    if (!qx::ImageData::ValidMode(mode))
      return qx::Refuse(QxRvOutOfBounds, "mode " + std::to_string(mode) + " outside -2..6");
    // The pixel count is widened to 64 bits before the multiplication, so two large dimensions
    // cannot overflow int; 50000 x 50000 gives 2500000000, which fits.
    qx::ImageData image(mode, data, static_cast<int64_t>(dim1) * dim2);
    // Configure runs before Render, so a refused gamma returns with the pixel buffer untouched.
    // Only then is the whole buffer of dim1 * dim2 * BytesPerPixel(mode) bytes written.
    if (!image.Configure(paletteOffset, invert, range, gamma, specialColours)) {
      return qx::Refuse(QxRvOutOfBounds, "gamma must be positive in every plane");
    }
    image.Render(pixels);
    return QxRvSuccess;
  });
}

// C++ linkage and no range checks: the caller keeps only the low byte. A value above maximum can
// therefore wrap round to a small index.
int QxImageValue2PaletteOffsetNoCheck(float value, float minimum, float width, float gamma) {
  return qx::Guard(0, [&] { return qx::ValueToPaletteIndex(value, minimum, width, gamma); });
}

extern "C" unsigned char QxImageValue2PaletteOffset(double value, double minimum, double maximum,
                                                    double gamma) {
  // The range checks and the narrowing to one byte happen inside ValueToPaletteOffset, so this
  // wrapper only passes the doubles through.
  return qx::Guard(static_cast<unsigned char>(0),
                   [&] { return qx::ValueToPaletteOffset(value, minimum, maximum, gamma); });
}

extern "C" double QxImagePaletteOffset2Value(unsigned char index, double minimum, double maximum,
                                             double gamma) {
  return qx::Guard(qx::kNaN,
                   [&] { return qx::PaletteOffsetToValue(index, minimum, maximum, gamma); });
}

extern "C" QxRetVal QxImageGetPaletteRGB(int palette, unsigned char index, unsigned char offset,
                                         bool invert, unsigned char* rgb) {
  return qx::Guard(QxRvError, [&] {
    // Casting to unsigned catches negative palettes in the same comparison: -1 becomes a huge
    // unsigned value, which is at least 7. Because the palette is checked before rgb, a bad
    // palette with a null rgb reports QxRvOutOfBounds.
    if (static_cast<unsigned>(palette) >= static_cast<unsigned>(qx::kNbrPalettes)) {
      return qx::Refuse(QxRvOutOfBounds, "palette " + std::to_string(palette) + " outside 0.." +
                                             std::to_string(qx::kNbrPalettes - 1));
    }
    if (rgb == nullptr) return qx::Refuse(QxRvError, "rgb is NULL");
    qx::PaletteColour(palette, index, offset, invert, rgb);
    return QxRvSuccess;
  });
}

// The window layout the integration reads must be the one callers see.
static_assert(sizeof(IntegrationWindow) == qx::SpectraIntegration::kWindowRecordSize);
// The integration reads each record at fixed byte offsets with memcpy, so these asserts tie those
// offsets to the fields of the public struct.
static_assert(offsetof(IntegrationWindow, loMass) == qx::SpectraIntegration::kLoMassOffset);
static_assert(offsetof(IntegrationWindow, hiMass) == qx::SpectraIntegration::kHiMassOffset);

extern "C" QxRetVal QxIntegrateTofSpectra(float** spectra, int nbrSamples, int nbrSpectra,
                                          int massCalibMode, const double* p, int nbrWindows,
                                          float scale, const void* windows, float** results,
                                          int integrationMode, void* /*reserved*/) {
  return qx::Guard(QxRvError, [&] {
    using std::to_string;
    if (spectra == nullptr) return qx::Refuse(QxRvError, "spectra is NULL");
    if (p == nullptr) return qx::Refuse(QxRvError, "p is NULL");
    if (windows == nullptr) return qx::Refuse(QxRvError, "windows is NULL");
    if (nbrSamples <= 0)
      return qx::Refuse(QxRvError, "nbrSamples " + to_string(nbrSamples) + " below 1");
    if (nbrWindows <= 0)
      return qx::Refuse(QxRvError, "nbrWindows " + to_string(nbrWindows) + " below 1");
    // The unsigned cast rejects negative modes as well as modes above 1 in one comparison.
    if (static_cast<unsigned>(integrationMode) > 1u)
      return qx::Refuse(QxRvError,
                        "integrationMode " + to_string(integrationMode) + " is not 0 or 1");
    // With nbrSpectra 0 or less, results and the spectrum pointers are not inspected, but the
    // windows are still converted below, which also sets the current calibration.
    if (nbrSpectra > 0) {
      if (results == nullptr) return qx::Refuse(QxRvError, "results is NULL");
      for (int s = 0; s < nbrSpectra; ++s) {
        if (spectra[s] == nullptr)
          return qx::Refuse(QxRvError, "spectra[" + to_string(s) + "] is NULL");
        if (results[s] == nullptr)
          return qx::Refuse(QxRvError, "results[" + to_string(s) + "] is NULL");
      }
    }
    qx::SpectraIntegration integration(nbrSamples, integrationMode == 1);
    // nbrWindows is at least 1 here, so AddMassWindows returns false only when the calibration
    // does not accept the mode.
    if (!integration.AddMassWindows(massCalibMode, p, windows, nbrWindows)) {
      return qx::Refuse(QxRvOutOfBounds,
                        "massCalibMode " + to_string(massCalibMode) + " outside 0..5");
    }
    // Spectra are processed eight at a time, then one at a time for the remainder; for example, 19
    // spectra run as two blocks of 8 and three single ones.
    integration.Integrate(spectra, nbrSpectra, scale, results);
    return QxRvSuccess;
  });
}
