"""qxtools: time-of-flight mass spectrometry routines from Python, over numpy arrays.

The library keeps module-level state per family (the current calibration, the single-ion
processor, the correlation engine, the last molecule and decomposition). This package guards
each family with a lock of its own, so calls from several threads are serialised per family;
single-ion processing and spectra integration convert masses through the current calibration
and so hold the calibration lock as well. The stateless functions (peak shapes and fits, the
pulse-height fit, image data) run without a lock.
"""
from __future__ import annotations

from ._lib import translate
from .calibration import Calibration, mode_info
from .chemistry import Candidate, IsotopePattern, decompose, isotope_pattern, mass
from .errors import QxAborted, QxError, QxInvalidFormula, QxInvalidValue, QxOutOfBounds
from .imaging import image, index_to_value, integrate, palette_rgb, value_to_index
from .peakdetect import FoundPeak, find_peaks
from .mobility import demultiplex, release_engine, sequence_length
from .peaks import (Peak, PeakGroup, ResolutionCurve, estimate_peak, fit_peak, fit_resolution,
                    multi_peak_fit)
from .singleion import (Histogram, PulseHeightFit, RateFit, SingleIonProcessor, fit_phd,
                        fit_rate)

__all__ = [
    "translate", "QxError", "QxOutOfBounds", "QxInvalidFormula", "QxInvalidValue", "QxAborted",
    "mass", "isotope_pattern", "IsotopePattern", "decompose", "Candidate",
    "Calibration", "mode_info",
    "Peak", "PeakGroup", "ResolutionCurve", "fit_peak", "estimate_peak", "multi_peak_fit",
    "fit_resolution", "find_peaks", "FoundPeak",
    "demultiplex", "sequence_length", "release_engine",
    "image", "palette_rgb", "value_to_index", "index_to_value", "integrate",
    "SingleIonProcessor", "Histogram", "fit_phd", "PulseHeightFit", "fit_rate", "RateFit",
]
__version__ = "0.1.0"
