# SPDX-License-Identifier: MIT
import numpy as np
import pytest

import qxtools


@pytest.mark.parametrize("palette,index,rgb", [
    ("grey", 128, (128, 128, 128)), (1, 21, (253, 125, 1)), ("jet", 0, (0, 0, 127)),
    ("jet", 128, (125, 255, 121)), ("hot", 94, (255, 2, 0)), ("hot", 255, (255, 255, 255)),
])
def test_palette_entries(palette, index, rgb):
    table = qxtools.palette_rgb(palette)
    assert table.shape == (256, 3) and table.dtype == np.uint8
    assert tuple(table[index]) == rgb


def test_palette_image_is_rgb():
    data = np.linspace(0, 1, 12, dtype=np.float64).reshape(3, 4)
    pixels = qxtools.image(data, palette="jet")
    assert pixels.shape == (3, 4, 3) and pixels.dtype == np.uint8
    table = qxtools.palette_rgb("jet")
    np.testing.assert_array_equal(pixels[0, 0], table[0])
    np.testing.assert_array_equal(pixels[-1, -1], table[255])
    idx = qxtools.value_to_index(data, 0.0, 1.0)
    np.testing.assert_array_equal(pixels, table[idx])
    # float32 and a non-contiguous (transposed) input give the same pixels.
    np.testing.assert_array_equal(qxtools.image(data.astype(np.float32), "jet"), pixels)
    np.testing.assert_array_equal(qxtools.image(data.T.copy().T, "jet"), pixels)
    np.testing.assert_array_equal(qxtools.image(data.T, "jet"), table[idx.T])


def test_range_and_special_colours():
    data = np.array([[-1.0, 0.5, 2.0, np.nan]])
    pixels = qxtools.image(data, "grey", range=(0, 1), below=(1, 2, 3), above=(4, 5, 6),
                           invalid=(7, 8, 9))
    mid = qxtools.value_to_index(0.5, 0.0, 1.0)
    assert pixels[0].tolist() == [[1, 2, 3], [mid] * 3, [4, 5, 6], [7, 8, 9]]
    assert qxtools.image(data, "grey", range=(0, 1))[0, 3].tolist() == [127, 127, 127]


def test_planes_go_straight_into_channels():
    planes = np.zeros((3, 1, 2))
    planes[0, 0, 0] = 1  # red of the first pixel
    planes[2, 0, 1] = 1  # blue of the second
    rgb = qxtools.image(planes, range=[(0, 1)] * 3)
    assert rgb.tolist() == [[[255, 0, 0], [0, 0, 255]]]
    rgba = qxtools.image(np.zeros((4, 1, 2)) + np.arange(4.0).reshape(4, 1, 1) / 3,
                         range=[(0, 1)] * 4)
    assert rgba.shape == (1, 2, 4)
    assert rgba[0, 0].tolist() == [85, 170, 255, 0]  # red, green, blue, alpha


def test_image_refusals():
    with pytest.raises(ValueError, match="shape"):
        qxtools.image(np.zeros(5))
    with pytest.raises(ValueError, match="shape"):
        qxtools.image(np.zeros((2, 3, 3)))
    with pytest.raises(ValueError, match="palette"):
        qxtools.image(np.zeros((2, 2)), palette=7)
    with pytest.raises(ValueError, match="gamma"):
        qxtools.image(np.zeros((2, 2)), gamma=0)
    with pytest.raises(ValueError, match="range"):
        qxtools.image(np.zeros((2, 2)), range=(0, 1, 2))


def test_index_to_value_inverts():
    v = qxtools.index_to_value(np.arange(256), 10.0, 20.0, 2.0)
    np.testing.assert_array_equal(qxtools.value_to_index(v, 10.0, 20.0, 2.0)[1:-1],
                                  np.arange(1, 255))


def test_integrate():
    cal = qxtools.Calibration(0, [1.0, 0.0])  # sample i is mass i**2
    spectra = np.vstack([np.arange(10.0), np.ones(10)])
    windows = [(4.0, 16.0), (16.0, 4.0), (0.0, 81.0), (200.0, 300.0)]
    sums = qxtools.integrate(spectra, windows, cal)
    assert sums.dtype == np.float32 and sums.shape == (2, 4)
    np.testing.assert_array_equal(sums, [[2 + 3 + 4, 9, 45, 0], [3, 3, 10, 0]])
    one = qxtools.integrate(spectra[0].astype(np.float32), windows, cal, scale=2)
    np.testing.assert_array_equal(one, 2 * sums[0])
    # Fractional edges: samples 2..2.5 of the ramp; whole positions agree with mode 0.
    frac = qxtools.integrate(spectra, [(4.0, 6.25), (4.0, 16.0)], cal, fractional=True)
    assert frac[1, 1] == pytest.approx(sums[1, 0])
    assert frac[0, 0] == pytest.approx(2 + 0.5 * 3)
    with pytest.raises(ValueError, match="windows"):
        qxtools.integrate(spectra, [1.0, 2.0], cal)
    with pytest.raises(TypeError):
        qxtools.integrate(spectra, windows, (0, [1.0, 0.0]))
