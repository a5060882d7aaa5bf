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

/*
 * The single-ion processor counts the signal of single ion arrivals in raw digitizer
 * waveforms. Each histogram definition binds a mass window to a spectrum type; every
 * definition owns two sparse histograms, of the integrated event signal and of the event
 * amplitude. Options are set per spectrum type. All functions of this family share one
 * processor and must be serialised by the caller; setting "MassCalibMode" and processing a
 * waveform also switch the library's current mass calibration, so they must be serialised
 * with the calibration functions too.
 * Typical usage: QxSiInitializeHistograms, QxSiSetProcessingOptions per type, then
 * QxSiProcessSpectrum per waveform, QxSiGetHistogram (twice: length, then data), QxSiCleanup.
 */

/*
 * Creates the processor with nbrHistograms definitions.
 *   loMass, hiMass: nbrHistograms mass-to-charge values each (window ends), required.
 *   specType: nbrHistograms spectrum types (>= 0), or NULL for type 0 throughout.
 * Definitions with a negative mass or loMass > hiMass are dropped silently; the histogram
 * index of the read-outs counts only the kept ones. Every type starts with default options.
 * Returns QxRvSuccess; QxRvError when a processor exists already, a mass array is NULL,
 * nbrHistograms is negative, or a type is negative (nothing is created then).
 */
QX_API QxRetVal QxSiInitializeHistograms(int nbrHistograms, const double* loMass,
                                         const double* hiMass, const int* specType);

/*
 * Sets one processing option for spectrum type specType, or for every type when it is -1.
 *   option: zero-terminated key, case-sensitive; value: the option value as a double.
 * Keys (counts and indices are rounded: value + 0.5 truncated toward zero):
 *   "MassCalibMode" (calibration mode; resizes the parameter list to the mode's count),
 *   "MassCalibParam1", "MassCalibParam2", ... (calibration parameters, counted from 1),
 *   "FullScale" (digitizer input range, sample units), "SampleInterval" (read-out scale of
 *   integrated signals), "NbrBits" (1..30), "PreampGain", "PreSamples", "PostSamples"
 *   (samples added before/after each event, >= 0), "BaselineAndThresholdFromData"
 *   (0 fixed, 1 measured, 2 measured with a noise-peak fit), "NbrStdDevs" (>= 0),
 *   "Baseline", "Threshold" (fixed values), "NegativeSignal" (0/1),
 *   "BaselineAndThresholdInCodes" (1: baseline and threshold in digitizer codes, 0: in
 *   sample units), "DynBaselineStartSample", "DynBaselineEndSample" (window of the
 *   measurement, -1: last sample).
 * Returns QxRvSuccess; QxRvError without processor or with a NULL option; QxRvOutOfBounds
 * for specType < -1; QxRvInvalidValue for an unknown key, a type without histograms, a mode
 * the calibration does not know (the mode stays stored), a parameter number outside the
 * parameter count, or a value that cannot be stored (the option is then unchanged). With -1
 * the types before a refused one keep the change.
 */
QX_API QxRetVal QxSiSetProcessingOptions(const char* option, double value, int specType);

/* Empties every histogram and spectrum counter; options stay. QxRvError without processor. */
QX_API QxRetVal QxSiResetHistograms(void);

/* Deletes the processor. QxRvSuccess, or QxRvError when there is none. */
QX_API QxRetVal QxSiCleanup(void);

/*
 * Detects the events of one waveform and counts them into the histograms of its type: per
 * mass window at most one count in each histogram, at the summed integral and the largest
 * amplitude of all events in the window. Allocates nothing for waveforms of constant length.
 *   spectrum: nbrSamples samples (>= 1), only read.
 *   baselineOut, thresholdOut: optional; receive the fixed or measured baseline and
 *   threshold, in codes or sample units as "BaselineAndThresholdInCodes" says.
 * Returns QxRvSuccess; QxRvError without processor, with a NULL spectrum or nbrSamples < 1;
 * QxRvOutOfBounds when specType has no histograms (nothing changes then).
 */
QX_API QxRetVal QxSiProcessSpectrum(const float* spectrum, int nbrSamples, int specType,
                                    float* baselineOut, float* thresholdOut);

/*
 * Read-out of histogram histogramIndex: integrated event signal (QxSiGetHistogram, in
 * sample units times the sample interval) or event amplitude (QxSiGetHistogramAmp, in sample
 * units), bins in ascending order.
 *   intensity, counts: optional arrays of *arrayLength values: bin values and counts.
 *   arrayLength: required; in: capacity, out: number of bins.
 *   spectrumCount: optional; number of waveforms of the type processed since the last reset.
 *   meanValue: optional; count-weighted mean bin value (0 for an empty histogram).
 * Returns QxRvSuccess, or QxRvValueAdjusted when the number of bins differs from the
 * capacity passed in; QxRvError without processor, with a NULL arrayLength, an index out of
 * range, or a capacity below the number of bins when an array is given (then *arrayLength
 * holds the number needed and nothing else is written).
 * Typical usage: a first call with capacity 0 and NULL arrays gives the length.
 */
QX_API QxRetVal QxSiGetHistogram(int histogramIndex, float* intensity, uint32_t* counts,
                                 uint32_t* arrayLength, uint32_t* spectrumCount,
                                 double* meanValue);
QX_API QxRetVal QxSiGetHistogramAmp(int histogramIndex, float* intensity, uint32_t* counts,
                                    uint32_t* arrayLength, uint32_t* spectrumCount,
                                    double* meanValue);

/*
 * Sum of the histograms of type specType whose window centre lies strictly between minMass
 * and maxMass and whose event rate (waveforms with an event / waveforms processed) lies
 * strictly between minRate and maxRate; integrated signal or amplitude (...Amp). Arguments
 * and results as QxSiGetHistogram, except that meanValue is left unchanged for an empty sum
 * and a type without histograms gives an empty sum (length 0, spectrum count 0).
 */
QX_API QxRetVal QxSiGetSumHistogram(int specType, float* intensity, uint32_t* counts,
                                    uint32_t* arrayLength, uint32_t* spectrumCount,
                                    double* meanValue, double minMass, double maxMass,
                                    double minRate, double maxRate);
QX_API QxRetVal QxSiGetSumHistogramAmp(int specType, float* intensity, uint32_t* counts,
                                       uint32_t* arrayLength, uint32_t* spectrumCount,
                                       double* meanValue, double minMass, double maxMass,
                                       double minRate, double maxRate);

/*
 * Fits the pulse-height function (see QxSiEvalPhd) to a pulse-height distribution, after a
 * single-peak fit of the data as a gate. Needs no processor and keeps no state.
 *   intensity: nbrPoints pulse heights, ascending (required); counts: nbrPoints counts.
 *   fwhm, peakPos: required outputs, full width at half maximum and position of the maximum.
 *   param: optional output of the four fitted parameters.
 * Returns QxRvSuccess; QxRvError for a NULL intensity, fwhm or peakPos, NULL counts,
 * nbrPoints < 1, or a failed gate or main fit (the outputs are then unchanged).
 */
QX_API QxRetVal QxSiFitPhd(int nbrPoints, const double* intensity, const double* counts,
                           double* fwhm, double* peakPos, double* param);

/*
 * The pulse-height function at x, a shifted log-normal density with param = {area, standard
 * deviation of the logarithm, median, offset}; 0 for x <= offset or a width of 0. NaN for a
 * NULL param.
 */
QX_API double QxSiEvalPhd(const double* param, double x);

/*
 * Fits the ion rate (mean number of ions per waveform) to a pulse-height distribution as a
 * Poisson mixture of n-ion distributions built from the single-ion function phdParam (four
 * values, as from QxSiFitPhd). Needs no processor, but calls must be serialised.
 *   intensity, counts: nbrPoints pulse heights and counts (required).
 *   rate: required output, the fitted rate (never negative).
 *   fitCounts: optional output of nbrPoints values, the fitted distribution.
 *   nbrIonCurves: optional; in: number of arrays in ionCurves, out: number of components.
 *   ionCurves: optional; arrays of nbrPoints values receiving the one-ion, two-ion, ...
 *   components of fitCounts (as many as fit in both counts).
 * Returns QxRvSuccess, or QxRvValueAdjusted when the number of components differs from
 * *nbrIonCurves; QxRvError (nothing written) for a NULL required pointer (or a NULL one of
 * the ionCurves arrays to be written), nbrPoints < 1, a total count of 0 or not finite, a
 * single-ion function without weight on the model grid, a pulse height that is NaN or beyond
 * the grid, a negative start rate, more than 200 components or 1,000,000 grid points, or a
 * failed fit.
 */
QX_API QxRetVal QxSiFitRateFromPhd(int nbrPoints, const double* intensity,
                                   const double* counts, const double* phdParam, double* rate,
                                   double* fitCounts, int* nbrIonCurves, double** ionCurves);

/* ==== end single-ion processing ==== */

/* ==== encoded ion mobility ==== */
/* ==== end encoded ion mobility ==== */

/* ==== image data and spectra integration ==== */
/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
