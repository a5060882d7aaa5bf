// Exported image-data and spectra-integration functions: argument checks, then the classes.
#include "frame/Boundary.h"
#include "imaging/ImageData.h"
#include "imaging/Palette.h"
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
