"""qxtools: time-of-flight mass spectrometry routines from Python, over numpy arrays.

The library keeps module-level state per family (the current calibration, the single-ion
processor, the correlation engine, the last molecule and decomposition). This package guards
each family with a lock of its own, so calls from several threads are serialised per family;
the stateless functions (peak shapes and fits, image data) run without a lock.
"""
from __future__ import annotations

from ._lib import translate
from .errors import QxAborted, QxError, QxInvalidFormula, QxInvalidValue, QxOutOfBounds

__all__ = ["translate", "QxError", "QxOutOfBounds", "QxInvalidFormula", "QxInvalidValue",
           "QxAborted"]
__version__ = "0.1.0"
