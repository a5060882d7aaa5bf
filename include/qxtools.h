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
/* ==== end image data and spectra integration ==== */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ==== C++ linkage ==== */
/* ==== end C++ linkage ==== */

#endif /* QXTOOLS_H */
