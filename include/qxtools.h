/*
 * qxtools: numerical and chemical routines for time-of-flight mass spectrometry.
 *
 * The whole interface is this flat set of C functions. Conventions shared by all of them:
 *  - Most functions return a QxRetVal; functions that return a number return NaN when they
 *    cannot compute it. No function prints, logs, touches files or lets an exception escape.
 *  - Every output buffer belongs to the caller. Where a length is passed by pointer it carries
 *    the capacity in and the needed or used length out; a changed length is reported as
 *    QxRvValueAdjusted (each function says whether the buffer was filled in that case).
 *  - Optional output pointers may be NULL and are then not written.
 *  - Functions of one family share module-level state (the current calibration, the single-ion
 *    processor, the correlation engine, the last molecule, the last decomposition) and must be
 *    serialised by the caller. The peak shapes and fits and the image functions are stateless
 *    and may run concurrently.
 */
#ifndef QXTOOLS_H
#define QXTOOLS_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The one export macro: everything else in the library is hidden. */
#if defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== frame ==== */

/* Return code of the library: a 32-bit signed integer. */
typedef int32_t QxRetVal;

#define QxRvRecNotRunning      ((QxRetVal)0)  /* not returned by this library */
#define QxRvAcquisitionActive  ((QxRetVal)1)  /* not returned by this library */
#define QxRvAcquisitionInactive ((QxRetVal)2) /* not returned by this library */
#define QxRvFileNotFound       ((QxRetVal)3)  /* not returned by this library */
#define QxRvSuccess            ((QxRetVal)4)  /* the call did its work */
#define QxRvError              ((QxRetVal)5)  /* null pointer, count too small, missing object, failed fit */
#define QxRvOutOfBounds        ((QxRetVal)6)  /* selector or index outside its range */
#define QxRvNoData             ((QxRetVal)7)  /* not returned by this library */
#define QxRvTimeout            ((QxRetVal)8)  /* not returned by this library */
#define QxRvValueAdjusted      ((QxRetVal)9)  /* a length written back differs from the one passed in */
#define QxRvInvalidParameter   ((QxRetVal)10) /* a chemical formula was rejected */
#define QxRvInvalidValue       ((QxRetVal)11) /* a processing option name or value was not accepted */
#define QxRvOperationAborted   ((QxRetVal)12) /* a search stopped at its candidate limit */

/* Buffer of 64 bytes into which QxTranslateReturnValue writes its text. */
QX_API extern char QxTranslateReturnValueBuffer[64];

/*
 * Text of a return code.
 *   code: any value; 0..12 give their fixed texts, others "unknown QxRetVal (N)".
 * Returns a pointer to QxTranslateReturnValueBuffer, valid for the life of the library and
 * overwritten by the next call (so calls must be serialised).
 * Typical usage: printf("%s\n", QxTranslateReturnValue(rv));
 */
QX_API char* QxTranslateReturnValue(int code);

/* ==== end frame ==== */

/* ==== peak fitting ==== */
/* ==== end peak fitting ==== */

/* ==== mass calibration ==== */
/* ==== end mass calibration ==== */

/* ==== chemistry: molecules and isotope patterns ==== */
/* ==== end chemistry: molecules and isotope patterns ==== */

/* ==== chemistry: mass decomposition ==== */
/* ==== end chemistry: mass decomposition ==== */

/* ==== single-ion processing ==== */
/* ==== end single-ion processing ==== */

/* ==== encoded ion mobility ==== */
/* ==== end encoded ion mobility ==== */

/* ==== image data and spectra integration ==== */

/*
 * 2-D data to 8-bit pixels, either one plane through a palette or three/four planes straight
 * into the colour channels.
 *   dim1, dim2: the data dimensions; pixels per plane = dim1 * dim2 (0 writes nothing).
 *   data: required, the planes one after another, dim1 * dim2 floats each.
 *   mode: 0..6 one plane through palette 0..6 (0 grey, 1 hue wheel, 2..4 smooth ramps, 5 jet,
 *         6 hot), 3 bytes per pixel blue, green, red; -1 three planes red, green, blue into
 *         bytes 2, 1, 0 (3 bytes per pixel); -2 four planes alpha, red, green, blue into bytes
 *         3, 2, 1, 0 (4 bytes per pixel).
 *   The per-channel settings are optional arrays indexed by plane (palette modes use entry 0):
 *   paletteOffset: added to the colour index modulo 256 (default 0);
 *   invert: non-zero replaces the index x by 255 - x after the offset (default 0);
 *   range: minimum, maximum per plane (default the plane's smallest and largest value, NaN
 *          skipped; a plane without a valid value gets 1e30, -1e30);
 *   gamma: must be positive (default 1).
 *   specialColours: optional, the colours below the range, above it and for invalid values
 *          (NaN, or a range of zero or non-finite width), each one byte per channel in plane
 *          order (red, green, blue in palette modes): 9 bytes, 12 in mode -2. Defaults: below
 *          all 0, above all 255, invalid 127 in palette modes and 0 in modes -1 and -2.
 *   pixels: required, dim1 * dim2 pixels of 3 (4 in mode -2) bytes, written in data order.
 * Returns QxRvSuccess; QxRvError for a null data or pixels pointer or a negative dimension;
 * QxRvOutOfBounds for a mode outside -2..6 or a gamma that is not positive. Nothing is
 * written when an error is returned.
 */
QX_API QxRetVal QxGenerateImageData(int dim1, int dim2, const float* data, int mode,
                                    const unsigned char* paletteOffset,
                                    const unsigned char* invert, const float* range,
                                    const float* gamma, const unsigned char* specialColours,
                                    unsigned char* pixels);

/*
 * Palette offset (colour index) of one value: 255 if value >= maximum, 0 if value <= minimum,
 * 127 if minimum == maximum, otherwise the low byte of QxImageValue2PaletteOffsetNoCheck of
 * the values in single precision with the width maximum - minimum. A NaN value gives 0.
 */
QX_API unsigned char QxImageValue2PaletteOffset(double value, double minimum, double maximum,
                                                double gamma);

/*
 * The value of a palette offset, the inverse of QxImageValue2PaletteOffset to within one step
 * of the index: minimum for index 0, else minimum + (maximum - minimum) * (index/255)^(1/gamma).
 */
QX_API double QxImagePaletteOffset2Value(unsigned char index, double minimum, double maximum,
                                         double gamma);

/*
 * Colour of one palette entry.
 *   palette: 0..6; index: the colour index; offset: added modulo 256; invert: 255 - x after it.
 *   rgb: required, receives the entry's three bytes in stored order blue, green, red.
 * Returns QxRvSuccess; QxRvOutOfBounds for a palette outside 0..6; QxRvError for a null rgb.
 */
QX_API QxRetVal QxImageGetPaletteRGB(int palette, unsigned char index, unsigned char offset,
                                     bool invert, unsigned char* rgb);

/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
#ifdef __cplusplus
/*
 * Colour index of one value without range checks, all in single precision:
 * trunc(((value - minimum) / width)^gamma * 255 + 0.5). The caller keeps the low byte. A NaN
 * result gives 0 and results beyond the int range saturate. C++ linkage (decorated symbol).
 */
QX_API int QxImageValue2PaletteOffsetNoCheck(float value, float minimum, float width,
                                             float gamma);
#endif
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
