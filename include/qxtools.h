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

/*
 * Peak shapes. A peak is described by seven doubles, in this order:
 *   [0] baseline offset, [1] baseline slope (baseline = offset + slope * x, x absolute),
 *   [2] amplitude A (height above the baseline at the position),
 *   [3] FWHM left of the position (x <= position), [4] FWHM right of it,
 *   [5] position, [6] Lorentz fraction mu in 0..1.
 * The peak term is A * (mu * L + (1 - mu) * G), with G the Gaussian and L the Lorentzian of
 * height 1 and the side's FWHM; both are 1/2 at half a width from the position.
 * All values are in the caller's abscissa unit (sample index, time or mass).
 *
 * Peak types of the fits: 6 * asymmetric + 3 * with baseline + shape (0 Gaussian,
 * 1 Lorentzian, 2 Gauss-Lorentz mixture), so 0..11:
 *   0 Gauss, 1 Lorentz, 2 mixture; 3..5 the same with a baseline;
 *   6..8 asymmetric (two widths); 9..11 asymmetric with a baseline.
 * Type -1 only estimates position, height and width from the three points around the maximum.
 */

/*
 * Value of a peak at x.
 *   peak7: the seven-value description above (read only, must hold seven values).
 * Returns the baseline plus the peak term; NaN if peak7 is NULL. A width of 0 gives what the
 * floating-point arithmetic gives (NaN or infinity near the position); nothing is checked.
 * Typical usage: y = QxEvalSinglePeak(peak7, x) with peak7 from QxFitSinglePeak2.
 */
QX_API double QxEvalSinglePeak(const double* peak7, double x);

/*
 * Fits one peak of the given type to n points.
 *   n: number of points (>= 1; a fit needs at least as many points as the type has parameters).
 *   y: n ordinates (read). x: n ascending abscissae (read), or NULL for the indices 0..n-1.
 *   peakType: -1..11 (see above).
 *   blOffset .. mu: the seven values of the peak description, each in (start values) and out
 *     (result). If all seven are exactly 0 (and always for type -1) the start values are
 *     estimated from the three points around the largest y: a parabola through ln y (exact for
 *     a sampled Gaussian) or through y when a value is not positive. The mixture types always
 *     start from mu = 0.5. The result has mu = 0 for Gaussians and 1 for Lorentzians, equal
 *     widths for symmetric types, offset = slope = 0 without baseline, widths >= 0.
 * Returns QxRvSuccess; QxRvError if n < 1 or a pointer other than x is NULL (nothing written),
 * if estimation is needed and the largest y is the first or last point (nothing written), if
 * type -1 found no apex (fallback estimates written: the point of the maximum, width 1) or if
 * the fit failed (the start values are left in the seven values); QxRvOutOfBounds for a type
 * outside -1..11 (nothing written).
 * Safe to call from several threads at once.
 */
QX_API QxRetVal QxFitSinglePeak(int n, const double* y, const double* x, int peakType,
                                double* blOffset, double* blSlope, double* amplitude,
                                double* fwhmLo, double* fwhmHi, double* position, double* mu);

/*
 * QxFitSinglePeak with the seven values in one array peak7 (in and out, seven doubles).
 * Same return codes; QxRvError also for peak7 NULL.
 * Typical usage: double p[7] = {0}; if (QxFitSinglePeak2(n, y, NULL, 6, p) == QxRvSuccess) ...
 */
QX_API QxRetVal QxFitSinglePeak2(int n, const double* y, const double* x, int peakType,
                                 double* peak7);

/* ==== end peak fitting ==== */

/* ==== mass calibration ==== */

/*
 * Calibration modes: the law between sample index i (fractional allowed) and mass m
 * (mass-to-charge ratio), with parameters p1 = p[0], p2 = p[1], ...
 *   0: i = p1*sqrt(m) + p2                        (2 parameters)
 *   1: i = p1*1/sqrt(m) + p2                      (2)
 *   2: i = p1*m^p3 + p2                           (3)
 *   3: i = p1*sqrt(m) + p2 + p3*(m-p4)^2          (4)
 *   4: i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5   (5)
 *   5: m = p1*i^2 + p2*i + p3                     (3)
 * The library holds one current model. Every function below names a mode: naming the current
 * one keeps its parameters, naming another replaces the model by a fresh one with all
 * parameters 0.0, naming an invalid one (outside 0..5) leaves no model. Single-ion processing
 * and spectra integration convert through these functions too, so all of them must be
 * serialised by the caller.
 */

/*
 * Mass of a sample index.
 *   massCalibMode: 0..5.
 *   p: the mode's parameters (as many as the mode has), copied into the current model where
 *      they stay; NULL converts with the parameters the model holds (after a mode switch all
 *      0.0).
 *   tofSample: sample index.
 * Returns the mass; -1.0 for an invalid mode. Indices outside the law's range give the
 * mode's fixed value (0.0 below the index of mass 0 in modes 0, 2, 3, 4) or an IEEE infinity
 * or NaN; NaN gives NaN.
 * Typical usage: m = QxTof2Mass(0, p, 20050.0);
 */
QX_API double QxTof2Mass(int massCalibMode, const double* p, double tofSample);

/*
 * Sample index of a mass: as QxTof2Mass, the other way round.
 * Returns the sample index; -1.0 for an invalid mode. A negative mass gives 0.0 (modes 0, 2,
 * 3, 4); in mode 1 a mass <= 0 gives 2000000000.0; in mode 5 a mass below the parabola's
 * vertex gives 0.0.
 */
QX_API double QxMass2Tof(int massCalibMode, const double* p, double mass);

/*
 * Fits the parameters of a mode to calibration points and leaves them in the current model.
 *   nbrPoints: number of points (>= 0); each mode needs a minimum: mode 0 one (keeping the
 *              held p2), modes 1 and 2 two, mode 5 three, mode 3 four (it refuses fewer than
 *              three and its last stage fits four parameters), mode 4 five. Two points give
 *              the exact law in modes 0 and 1. Modes 1 to 5 count a fit whose residual
 *              vanishes entirely (the minimiser's outcome 0) as failed. Mode 1 and the first
 *              stage of mode 3 start from the parameters the model holds.
 *   mass, tof: nbrPoints masses and their sample indices.
 *   weight: nbrPoints weights (>= 0, multiplying the squared residual), or NULL for all 1.
 *           Mode 1 always weights every point with 1.
 *   nbrParams: in: capacity of p; out: the mode's parameter count.
 *   p: out, the fitted parameters.
 *   twoParamP1, twoParamP2: out, may be NULL; the square-root-law result the fit produced on
 *           its way (modes 0 and 1: the result itself).
 * Returns QxRvSuccess; QxRvValueAdjusted when *nbrParams was larger than the count (fit done,
 * *nbrParams set); QxRvOutOfBounds for an invalid mode (no model left); QxRvError for a
 * negative nbrPoints, a NULL mass, tof, nbrParams or p, or a negative or NaN weight (nothing
 * changed), when *nbrParams is below the count (*nbrParams set, nothing fitted), or when the
 * fit fails or has too few points (outputs not written; the model's parameters may have
 * changed).
 */
QX_API QxRetVal QxMassCalibrate(int massCalibMode, int nbrPoints, const double* mass,
                                const double* tof, const double* weight, int* nbrParams,
                                double* p, double* twoParamP1, double* twoParamP2);

/*
 * Description text and parameter count of a mode; makes it the current mode.
 *   description: out, 64 bytes, may be NULL; receives the zero-terminated law as listed above
 *                (for example "i = p1*sqrt(m) + p2").
 *   nbrParams: out, may be NULL; the parameter count.
 * Returns QxRvSuccess, or QxRvOutOfBounds for an invalid mode (nothing written).
 */
QX_API QxRetVal QxGetMassCalibInfo(int massCalibMode, char* description, int* nbrParams);

/*
 * Square-root-law calibration (mode 0: i = p1*sqrt(m) + p2) of a raw spectrum without
 * calibration points: the nbrPeaks strongest peaks are taken (each then blanked out to twice
 * its half width) and (p1, p2) is searched on grids for the pair that puts their masses
 * closest to whole numbers, then refined down to steps of 1e-6. Suits spectra of small ions,
 * whose strong peaks lie near whole masses. Neither uses nor changes the current model.
 *   nbrSamples, spectrum: the spectrum (not modified).
 *   nbrPeaks: peaks to use, at least 2 and at most nbrSamples / 10.
 *   searchMode: only the low byte counts. 0: p1 in 500..840, 1500..1900 and 3000..3700 ns
 *               (divided by sampleInterval), p2 in 0..1000 (less startDelay/sampleInterval);
 *               1: also a wide grid (p1 100..17000, p2 -2000..2000) and the better of both
 *               results; above 1: no search, p1 = p2 = 0.0.
 *   startDelay: time of sample 0; blankingTime: samples up to blankingTime + 700 (relative to
 *               startDelay) are ignored; both in the unit of sampleInterval.
 *   sampleInterval: duration of one sample (ns), used in single precision; at least 0.01.
 *   p1, p2: out, the law in samples.
 * Returns QxRvSuccess, or QxRvError (nothing written) for a NULL spectrum, p1 or p2, too few
 * or too many peaks, or a sampleInterval below 0.01 or not finite. Peak positions are whole
 * sample indices, and the whole-number criterion cannot tell laws apart under which all the
 * peaks land near whole masses; no measure of the fit quality is returned.
 * Typical usage: QxBruteForceCalibrate(n, y, 10, 0, 0, 2000, 1.0, &p1, &p2);
 */
QX_API QxRetVal QxBruteForceCalibrate(int nbrSamples, const double* spectrum, int nbrPeaks,
                                      int searchMode, int startDelay, int blankingTime,
                                      double sampleInterval, double* p1, double* p2);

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

/*
 * Mass window record of QxIntegrateTofSpectra: 76 bytes, of which only the two mass limits
 * are read; the reserved bytes may hold anything.
 */
typedef struct IntegrationWindow {
  unsigned char reserved[68]; /* not read */
  float loMass;               /* lower mass limit */
  float hiMass;               /* upper mass limit */
} IntegrationWindow;
#if defined(__cplusplus)
static_assert(sizeof(IntegrationWindow) == 76, "IntegrationWindow records are 76 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(IntegrationWindow) == 76, "IntegrationWindow records are 76 bytes");
#endif

/*
 * Sums TOF spectra over mass windows.
 *   spectra: required, nbrSpectra pointers to nbrSamples floats each.
 *   nbrSamples: samples per spectrum, at least 1.
 *   nbrSpectra: number of spectra; 0 or less converts the windows but writes nothing.
 *   massCalibMode, p: calibration mode and its parameters as for QxMass2Tof, which turns each
 *          window's mass limits into sample positions; they become the current calibration.
 *   nbrWindows: at least 1. scale: factor applied to every sum.
 *   windows: required, nbrWindows IntegrationWindow records; limits may come in either order.
 *   results: required when nbrSpectra > 0: nbrSpectra pointers to nbrWindows floats each,
 *          written with scale x the sum of spectrum s over window k.
 *   integrationMode: 0 whole samples (each edge rounded to the nearest sample, samples a..b
 *          summed inclusive); 1 fractional edges: with positions lo <= hi, samples
 *          floor(lo)..floor(hi), less frac(lo) x sample[floor(lo)], plus frac(hi) x
 *          sample[floor(hi) + 1]; continuous in both edges and equal to mode 0 at whole
 *          positions (lo is raised to 0, hi lowered to nbrSamples - 1).
 *   reserved: not read.
 * Windows outside the spectrum give 0 (in mode 1: hi <= -1 or lo >= nbrSamples), windows
 * with a NaN limit position NaN.
 * Returns QxRvSuccess; QxRvError for a null spectra, p or windows pointer, nbrSamples or
 * nbrWindows below 1, an integration mode other than 0 and 1, and, when nbrSpectra > 0, null
 * results or a null pointer among the first nbrSpectra spectra or results; QxRvOutOfBounds for
 * a calibration mode outside 0..5. No result is written when an error is returned.
 */
QX_API QxRetVal QxIntegrateTofSpectra(float** spectra, int nbrSamples, int nbrSpectra,
                                      int massCalibMode, const double* p, int nbrWindows,
                                      float scale, const void* windows, float** results,
                                      int integrationMode, void* reserved);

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
