"""Editing the raw prosody model's F0 contour through the C interface,
checked against a numpy float32 model of the point choice."""
import ctypes
import os
import random

import numpy as np
import pytest

SLOTS = 136
POINTS_SLOT = 45


@pytest.fixture(scope="module")
def lib():
    L = ctypes.CDLL(os.environ["TESSALINE_LIB"])
    L.KLMR_modify_prosody_f0curve.restype = None
    L.KLMR_modify_prosody_f0curve.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_float,
                                              ctypes.c_float]
    return L


def model_with_points(n, extra=0):
    """A zero model of 136 float32 (plus `extra` guard slots) whose slot 45
    holds n as int32 bits."""
    m = np.zeros(SLOTS + extra, dtype=np.float32)
    m[POINTS_SLOT:POINTS_SLOT + 1].view(np.int32)[0] = n
    return m


def expected_point(points, pos):
    """Index of the point that a position selects."""
    points = min(points, 11)
    c = np.float32(pos)
    c = c if c > 0 else np.float32(0)
    c = c if c < 1 else np.float32(1)
    return int((points - 1) * float(c) + 0.1)


def call(lib, m, u, pos, value):
    lib.KLMR_modify_prosody_f0curve(m.ctypes.data, u, pos, value)


def test_random_edits_touch_exactly_one_point(lib):
    rng = random.Random(5)
    for _ in range(2000):
        points = rng.choice([1, 2, 3, 7, 11, 12, 40, 1000])
        u = rng.randint(0, 3)
        pos = rng.choice([rng.uniform(-0.5, 1.5), 0.0, 1.0, rng.randint(0, 10) / 10])
        value = np.float32(rng.uniform(50, 300))
        guard = 64
        m = model_with_points(points, guard)
        m[SLOTS:] = -7.0
        before = m.copy()
        call(lib, m, u, pos, value)
        k = expected_point(points, pos)
        slot = 46 + 22 * u + 2 * k
        want = before.copy()
        want[slot] = np.float32(pos)  # stored as given, not clamped
        want[slot + 1] = value
        assert np.array_equal(m.view(np.int32), want.view(np.int32)), (points, u, pos, k)


def test_line_mode_and_bad_classes_change_nothing(lib):
    for points, u in [(0, 0), (-5, 1), (11, 4), (11, -1)]:
        m = model_with_points(points)
        before = m.copy()
        call(lib, m, u, 0.5, 123.0)
        assert np.array_equal(m.view(np.int32), before.view(np.int32))
