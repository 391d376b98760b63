"""The semitone metric ("absst") against a float32 model in numpy.

The metric is called through the library's exported metric table with a
hand-made cost-function record, so the values are those the search sees;
every result must match the model bit for bit."""
import ctypes
import math
import os
import random
import struct

import numpy as np
import pytest

LIB = ctypes.CDLL(os.environ["TESSALINE_LIB"])
NUM = 17


class CF(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int32) for n in
                ("cidx", "dmidx", "no_params", "param_idx", "no_feats", "feat_idx",
                 "cmtx_idx", "prune", "prec_scale")] + [
        ("inv_prec_scale", ctypes.c_float), ("cmtx", ctypes.c_void_p)]


I32P = ctypes.POINTER(ctypes.c_int32)
METRIC = ctypes.CFUNCTYPE(ctypes.c_float, ctypes.POINTER(CF), I32P, I32P, I32P, I32P, I32P)
LABELS = (ctypes.c_char_p * NUM).in_dll(LIB, "KLMR_DM_LBL")
FUNCS = (ctypes.c_void_p * NUM).in_dll(LIB, "KLMR_DM_FUNCTIONS")
ABSST = METRIC(FUNCS[[l.decode() for l in LABELS].index("absst")])


def call(a, b, precision):
    cf = CF()
    cf.prec_scale = 10 ** precision
    cf.inv_prec_scale = float(np.float32(1.0) / np.float32(10 ** precision))
    offa = (ctypes.c_int32 * 1)(1)
    offb = (ctypes.c_int32 * 1)(2)
    rowa = (ctypes.c_int32 * 3)(-5, a, -6)
    rowb = (ctypes.c_int32 * 3)(-7, -8, b)
    params = (ctypes.c_int32 * 1)(0)
    return ABSST(ctypes.byref(cf), offa, offb, rowa, rowb, params)


def model(a, b, precision):
    inv = np.float32(1.0) / np.float32(10 ** precision)
    threshold = int(20.0 / float(inv))
    x = float(a) if a >= threshold else 1.0
    y = float(b) if b >= threshold else 1.0
    k = float(np.float32(17.31234))
    s = np.float32(abs(math.log(x / y) * k))
    if s <= np.float32(2.0):
        return s
    return np.float32((float(s) - 1.0) ** 2 + 1.0)


def bits(v):
    return struct.unpack("<I", struct.pack("<f", float(v)))[0]


def test_constant_is_the_single_precision_value():
    assert float(np.float32(17.31234)) == 17.312339782714844


@pytest.mark.parametrize("a,b,precision,expect", [
    (2200, 1100, 1, "121.99998"),   # 220 Hz against 110 Hz: s = 11.999999
    (0, 100, 0, "6198.826"),        # unvoiced target, 100 Hz token
])
def test_documented_examples(a, b, precision, expect):
    got = np.float32(call(a, b, precision))
    assert bits(got) == bits(model(a, b, precision))
    assert str(got) == expect


def test_thresholds_follow_the_float_inverse():
    # Precision 1: 20 / 0.1f truncates to 199; precision 2: to 2000.
    for precision, threshold in ((0, 20), (1, 199), (2, 2000)):
        inv = np.float32(1.0) / np.float32(10 ** precision)
        assert int(20.0 / float(inv)) == threshold
        # Just below the threshold counts as 1, at it as itself.
        assert bits(call(threshold - 1, 1, precision)) == bits(np.float32(0.0))
        assert call(threshold, 1, precision) > 0


def test_random_values_bit_exact():
    rng = random.Random(20240611)
    specials = [0, 1, -1, 19, 20, 21, 198, 199, 200, 1999, 2000, 2001,
                2147483647, -2147483648]
    for _ in range(20000):
        precision = rng.randrange(0, 5)
        if rng.random() < 0.2:
            a, b = rng.choice(specials), rng.choice(specials)
        else:
            hi = 400 * 10 ** precision
            a, b = rng.randrange(-hi // 10, hi), rng.randrange(-hi // 10, hi)
        got = call(a, b, precision)
        want = model(a, b, precision)
        assert bits(got) == bits(want), (a, b, precision, got, want)
