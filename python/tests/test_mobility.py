# SPDX-License-Identifier: MIT
import numpy as np
import pytest

import qxtools


def gate_sequence(order, oversampling, taps, seed):
    """The register written out plainly: shift right, emit bit 0, tapped parity to the top."""
    out, f = [], seed
    for _ in range((1 << order) - 1):
        out += [f & 1] * oversampling
        parity = bin(taps & f).count("1") & 1
        f = (f | parity << order) >> 1
    return np.array(out, dtype=np.float64)


def reference(profile, seq):
    n = seq.size
    mag = np.array([n * abs(np.dot(seq, np.roll(profile, -k))) for k in range(n)])
    mean, sd = mag.mean(), mag.std(ddof=1)
    inside = np.abs(mag - mean) < sd
    base = mag[inside].mean() if inside.any() else 0.0
    return (mag - base) / n


ORDER, OVER, TAPS, SEED = 5, 2, 5, 1


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_demultiplex_matches_plain_correlation(dtype):
    n = qxtools.sequence_length(ORDER, OVER)
    assert n == 62
    rng = np.random.default_rng(7)
    profiles = rng.random((4, n)).astype(dtype)
    seq = gate_sequence(ORDER, OVER, TAPS, SEED)
    out = qxtools.demultiplex(profiles, ORDER, OVER, taps=TAPS, seed=SEED)
    assert out.dtype == dtype and out.shape == profiles.shape
    assert not np.shares_memory(out, profiles)
    for row, got in zip(profiles.astype(np.float64), out):
        np.testing.assert_allclose(got, reference(row, seq), atol=2e-5)
    # Taps as bit numbers, one 1-D profile, a non-contiguous input and in place agree.
    np.testing.assert_array_equal(
        qxtools.demultiplex(profiles[1], ORDER, OVER, taps=[0, 2], seed=SEED), out[1])
    wide = np.repeat(profiles, 2, axis=0)[::2]
    np.testing.assert_array_equal(qxtools.demultiplex(wide, ORDER, OVER, TAPS, SEED), out)
    same = profiles.copy()
    assert qxtools.demultiplex(same, ORDER, OVER, TAPS, SEED, threads=2, inplace=True) is same
    np.testing.assert_array_equal(same, out)


def test_encoded_pulse_comes_back_at_its_drift_time():
    seq = gate_sequence(ORDER, OVER, TAPS, SEED)
    profile = 50 * np.roll(seq, 17)
    out = qxtools.demultiplex(profile, ORDER, OVER, TAPS, SEED)
    assert int(np.argmax(out)) == 17


def test_threshold_leaves_weak_profiles():
    n = qxtools.sequence_length(ORDER, OVER)
    profiles = np.vstack([np.full(n, 0.25), np.full(n, 5.0)])
    out = qxtools.demultiplex(profiles, ORDER, OVER, TAPS, SEED, threshold=1.0)
    np.testing.assert_array_equal(out[0], profiles[0])
    assert not np.array_equal(out[1], profiles[1])


def test_refusals():
    n = qxtools.sequence_length(ORDER, OVER)
    with pytest.raises(ValueError, match="62 samples"):
        qxtools.demultiplex(np.ones((2, n + 1)), ORDER, OVER, TAPS)
    with pytest.raises(ValueError, match="1-D or 2-D"):
        qxtools.demultiplex(np.ones((2, 2, n)), ORDER, OVER, TAPS)
    with pytest.raises(ValueError, match="inplace"):
        qxtools.demultiplex(np.ones((2, n), dtype=np.int32), ORDER, OVER, TAPS, inplace=True)
    with pytest.raises(ValueError, match="inplace"):
        qxtools.demultiplex(np.ones((2, 2 * n))[:, ::2], ORDER, OVER, TAPS, inplace=True)
    with pytest.raises(ValueError, match="taps"):
        qxtools.demultiplex(np.ones(n), ORDER, OVER, 1 << 18)
    with pytest.raises(ValueError, match="threads"):
        qxtools.demultiplex(np.ones(n), ORDER, OVER, TAPS, threads=-1)


def test_release_engine():
    qxtools.demultiplex(np.ones(62), ORDER, OVER, TAPS)
    assert qxtools.release_engine()
    assert not qxtools.release_engine()
