# SPDX-License-Identifier: MIT
import pytest

import qxtools
from qxtools import _lib


@pytest.mark.parametrize("code,text", [(4, "Success"), (0, "QuorixRec not running"),
                                       (13, "unknown QxRetVal (13)"), (-1, "unknown QxRetVal (-1)")])
def test_translate(code, text):
    assert qxtools.translate(code) == text


@pytest.mark.parametrize("code,cls", [(5, qxtools.QxError), (6, qxtools.QxOutOfBounds),
                                      (10, qxtools.QxInvalidFormula), (11, qxtools.QxInvalidValue),
                                      (12, qxtools.QxAborted)])
def test_failure_codes_raise_their_class(code, cls):
    with pytest.raises(cls) as info:
        _lib.check(code, "call")
    assert info.value.code == code
    assert info.value.text == qxtools.translate(code)
    assert isinstance(info.value, qxtools.QxError)


def test_success_and_value_adjusted_pass():
    assert _lib.check(4) == 4
    assert _lib.check(9) == 9
