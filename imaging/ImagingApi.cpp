// Exported image-data and spectra-integration functions: argument checks, then the classes.
#include <cstddef>

#include "frame/Boundary.h"
#include "imaging/ImageData.h"
#include "imaging/Palette.h"
#include "imaging/SpectraIntegration.h"
#include "qxtools.h"

extern "C" QxRetVal QxGenerateImageData(int dim1, int dim2, const float* data, int mode,
                                        const unsigned char* paletteOffset,
                                        const unsigned char* invert, const float* range,
                                        const float* gamma, const unsigned char* specialColours,
                                        unsigned char* pixels) {
  return qx::Guard(QxRvError, [&] {
    if (data == nullptr || pixels == nullptr || dim1 < 0 || dim2 < 0) return QxRvError;
    if (!qx::ImageData::ValidMode(mode)) return QxRvOutOfBounds;
    qx::ImageData image(mode, data, static_cast<int64_t>(dim1) * dim2);
    if (!image.Configure(paletteOffset, invert, range, gamma, specialColours)) {
      return QxRvOutOfBounds;
    }
    image.Render(pixels);
    return QxRvSuccess;
  });
}

int QxImageValue2PaletteOffsetNoCheck(float value, float minimum, float width, float gamma) {
  return qx::Guard(0, [&] { return qx::ValueToPaletteIndex(value, minimum, width, gamma); });
}

extern "C" unsigned char QxImageValue2PaletteOffset(double value, double minimum, double maximum,
                                                    double gamma) {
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
    if (static_cast<unsigned>(palette) >= static_cast<unsigned>(qx::kNbrPalettes)) {
      return QxRvOutOfBounds;
    }
    if (rgb == nullptr) return QxRvError;
    qx::PaletteColour(palette, index, offset, invert, rgb);
    return QxRvSuccess;
  });
}

// The window layout the integration reads must be the one callers see.
static_assert(sizeof(IntegrationWindow) == qx::SpectraIntegration::kWindowRecordSize);
static_assert(offsetof(IntegrationWindow, loMass) == qx::SpectraIntegration::kLoMassOffset);
static_assert(offsetof(IntegrationWindow, hiMass) == qx::SpectraIntegration::kHiMassOffset);

extern "C" QxRetVal QxIntegrateTofSpectra(float** spectra, int nbrSamples, int nbrSpectra,
                                          int massCalibMode, const double* p, int nbrWindows,
                                          float scale, const void* windows, float** results,
                                          int integrationMode, void* /*reserved*/) {
  return qx::Guard(QxRvError, [&] {
    if (spectra == nullptr || p == nullptr || windows == nullptr || nbrSamples <= 0 ||
        nbrWindows <= 0 || static_cast<unsigned>(integrationMode) > 1u) {
      return QxRvError;
    }
    if (nbrSpectra > 0) {
      if (results == nullptr) return QxRvError;
      for (int s = 0; s < nbrSpectra; ++s) {
        if (spectra[s] == nullptr || results[s] == nullptr) return QxRvError;
      }
    }
    qx::SpectraIntegration integration(nbrSamples, integrationMode == 1);
    if (!integration.AddMassWindows(massCalibMode, p, windows, nbrWindows)) {
      return QxRvOutOfBounds;
    }
    integration.Integrate(spectra, nbrSpectra, scale, results);
    return QxRvSuccess;
  });
}
