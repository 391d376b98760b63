"""Filters, windows, LPC estimators and the Cholesky inverter of the signal
stage, against numpy and scipy."""
import ctypes
import os

import numpy as np
import pytest

scipy_signal = pytest.importorskip("scipy.signal")
scipy_linalg = pytest.importorskip("scipy.linalg")

lib = ctypes.CDLL(os.environ["TESSALINE_LIB"])
P = ctypes.c_void_p
for name, res, args in [
    ("KLUX_doublearray_new", P, []),
    ("KLUX_doublearray_add", ctypes.c_int, [P, ctypes.c_double]),
    ("KLUX_doublearray_idx", ctypes.c_double, [P, ctypes.c_int]),
    ("KLUX_doublearray_sz", ctypes.c_int, [P]),
    ("KLUX_doublearray_delete", None, [P]),
    ("KLMR_lfilter", ctypes.c_int32, [P, P, P, P, P, P]),
    ("KLMR_autocorrelation", None, [P, ctypes.c_int, P]),
    ("KLMR_blackman", ctypes.c_double, [ctypes.c_int, ctypes.c_int, ctypes.c_double]),
    ("KLMR_blackman_window", None, [P, P, ctypes.c_int, ctypes.c_int, ctypes.c_double]),
    ("KLMR_blackman_window_rev", ctypes.c_int32, [P, P, ctypes.c_double, ctypes.c_double]),
    ("KLMR_norm_signal", ctypes.c_double, [P]),
    ("KLMR_lpc_auto", None, [P, ctypes.c_int, P]),
    ("KLMR_lpc_covar", None, [P, P, ctypes.c_int, P]),
    ("KLMR_lpc_dap", None, [P, ctypes.c_int, P, ctypes.c_double, ctypes.c_double]),
    ("KLMR_realpolyval", ctypes.c_double, [P, ctypes.c_double]),
    ("KLMR_matrix_new", P, [ctypes.c_int, ctypes.c_int]),
    ("KLMR_matrix_get", ctypes.c_double, [P, ctypes.c_int, ctypes.c_int]),
    ("KLMR_matrix_set", None, [P, ctypes.c_int, ctypes.c_int, ctypes.c_double]),
    ("KLMR_matrix_delete", None, [P]),
    ("KLMR_matrix_divide", None, [P, ctypes.c_double]),
    ("KLMR_matrix_interpolate", None, [P, P, ctypes.c_double]),
    ("KLMR_cholesky_inverter_new", P, [ctypes.c_int]),
    ("KLMR_cholesky_inverter_clear", None, [P]),
    ("KLMR_cholesky_inverter_delete", None, [P]),
    ("KLMR_matrix_cholesky_invert", ctypes.c_int, [P, P, P]),
]:
    fn = getattr(lib, name)
    fn.restype = res
    fn.argtypes = args


_LIVE = []  # arrays passed as temporaries stay alive until the module ends


class DA:
    """A toolkit double array holding the given values."""

    def __init__(self, values=()):
        _LIVE.append(self)
        self.p = lib.KLUX_doublearray_new()
        for v in values:
            lib.KLUX_doublearray_add(self.p, float(v))

    def values(self):
        return np.array([lib.KLUX_doublearray_idx(self.p, i) for i in range(lib.KLUX_doublearray_sz(self.p))])

    def __del__(self):
        lib.KLUX_doublearray_delete(self.p)


RNG = np.random.default_rng(7)


@pytest.mark.parametrize("nb,na", [(1, 1), (3, 1), (1, 3), (4, 3)])
def test_lfilter_with_state_matches_scipy(nb, na):
    b = RNG.normal(size=nb)
    a = np.concatenate([[1.0], 0.3 * RNG.normal(size=na - 1)])
    x = RNG.normal(size=200)
    xh = RNG.normal(size=5)
    yh = RNG.normal(size=5)
    y = DA()
    assert lib.KLMR_lfilter(DA(x).p, DA(b).p, DA(a).p, DA(xh).p, DA(yh).p, y.p) == 200
    zi = scipy_signal.lfiltic(b, a, yh[::-1], xh[::-1])
    want, _ = scipy_signal.lfilter(b, a, x, zi=zi)
    np.testing.assert_allclose(y.values(), want, rtol=1e-10, atol=1e-10)


def test_lfilter_gain_is_a0_and_no_history_reads_zero():
    x = RNG.normal(size=30)
    y = DA()
    lib.KLMR_lfilter(DA(x).p, DA([1.0]).p, DA([2.0]).p, None, None, y.p)
    np.testing.assert_allclose(y.values(), 2 * x)
    lib.KLMR_lfilter(DA(x).p, DA([0.5, 0.5]).p, DA([1.0]).p, None, None, y.p)
    np.testing.assert_allclose(y.values(), scipy_signal.lfilter([0.5, 0.5], [1.0], x))


def test_blackman_matches_scipy_and_window_centres():
    for n in (2, 5, 64, 65):
        got = [lib.KLMR_blackman(n, i, 0.84) for i in range(n)]
        np.testing.assert_allclose(got, scipy_signal.windows.blackman(n), atol=1e-12)
    assert lib.KLMR_blackman(5, 2, 0.84) == pytest.approx(1.0)
    assert lib.KLMR_blackman(5, 0, 0.84) == pytest.approx(0.0, abs=1e-12)
    assert lib.KLMR_blackman(1, 0, 0.84) == 1.0  # no 0/0 for a one-sample window
    x = RNG.normal(size=50)
    out = DA()
    lib.KLMR_blackman_window(DA(x).p, out.p, 3, 16, 0.84)
    want = np.array([x[3 - 8 + i] if 0 <= 3 - 8 + i < 50 else 0.0 for i in range(16)])
    np.testing.assert_allclose(out.values(), want * scipy_signal.windows.blackman(16), atol=1e-12)


@pytest.mark.parametrize("n,floor", [(64, 0.05), (65, 0.3), (16, 0.0), (5, 0.99)])
def test_blackman_window_rev_undoes_the_window_above_its_floor(n, floor):
    x = RNG.normal(size=n)
    w = scipy_signal.windows.blackman(n)
    windowed, back = DA(), DA([5.0])  # back is cleared first
    lib.KLMR_blackman_window(DA(x).p, windowed.p, n // 2, n, 0.84)
    np.testing.assert_allclose(windowed.values(), x * w, atol=1e-12)
    assert lib.KLMR_blackman_window_rev(windowed.p, back.p, 0.84, floor) == n
    kept = w >= floor
    kept &= w > 1e-12  # the ends are zero: nothing to divide by
    assert kept.any() and not kept.all()
    np.testing.assert_allclose(back.values()[kept], x[kept], rtol=1e-9, atol=1e-12)
    np.testing.assert_array_equal(back.values()[~kept], 0.0)
    # On its own it divides by the window: a flat signal becomes 1 / w.
    lib.KLMR_blackman_window_rev(DA(np.ones(n)).p, back.p, 0.84, floor)
    np.testing.assert_allclose(back.values()[kept], 1.0 / w[kept], rtol=1e-9)


def test_autocorrelation_and_polyval():
    x = RNG.normal(size=40)
    out = DA()
    lib.KLMR_autocorrelation(DA(x).p, 6, out.p)
    full = np.correlate(x, x, mode="full")[len(x) - 1:]
    np.testing.assert_allclose(out.values(), full[:6])
    assert lib.KLMR_realpolyval(DA([1, 2, 3]).p, 2.0) == 17.0


def test_norm_signal_of_silence_gives_no_nan():
    z = DA([0.0] * 8)
    assert lib.KLMR_norm_signal(z.p) == 0.0
    assert np.all(z.values() == 0.0)
    x = RNG.normal(size=16)
    d = DA(x)
    norm = lib.KLMR_norm_signal(d.p)
    assert norm == pytest.approx(np.sqrt(np.sum(x * x)) / 16)
    np.testing.assert_allclose(d.values(), x / norm)


def ar_signal(coefs, n=2000):
    e = RNG.normal(size=n)
    return scipy_signal.lfilter([1.0], np.concatenate([[1.0], coefs]), e)


def test_lpc_auto_solves_the_toeplitz_system():
    x = ar_signal([-1.2, 0.6, -0.1])
    for p in (1, 2, 4, 8):
        out = DA([99.0])  # not cleared: appended after
        lib.KLMR_lpc_auto(DA(x).p, p, out.p)
        got = out.values()
        assert got[0] == 99.0
        r = np.correlate(x, x, mode="full")[len(x) - 1:len(x) - 1 + p]
        e1 = np.zeros(p)
        e1[0] = 1.0
        d = scipy_linalg.solve_toeplitz(r, e1)
        np.testing.assert_allclose(got[1:], d / d[0], rtol=1e-7, atol=1e-9)


def test_lpc_auto_and_covar_of_silence_are_finite():
    out = DA()
    lib.KLMR_lpc_auto(DA([0.0] * 64).p, 4, out.p)
    np.testing.assert_array_equal(out.values(), [1, 0, 0, 0])
    lib.KLMR_lpc_covar(DA([0.0] * 64).p, None, 4, out.p)
    np.testing.assert_array_equal(out.values(), [1, 0, 0, 0])
    lib.KLMR_lpc_dap(DA([0.0] * 64).p, 4, out.p, 0.5, 1e-6)
    assert np.all(np.isfinite(out.values()))


def test_lpc_covar_solves_the_normal_equations():
    x = ar_signal([-0.9, 0.4], 500)
    w = RNG.uniform(0.5, 1.5, size=500)
    for weights in (None, w):
        p = 4
        m = p - 1
        xv = x * (weights if weights is not None else 1.0)
        phi = np.array([[sum(xv[k - j] * xv[k - i] for k in range(m, 500)) for j in range(1, m + 1)]
                        for i in range(1, m + 1)])
        psi = np.array([-sum(xv[k] * xv[k - i] for k in range(m, 500)) for i in range(1, m + 1)])
        out = DA()
        lib.KLMR_lpc_covar(DA(x).p, DA(weights).p if weights is not None else None, p, out.p)
        np.testing.assert_allclose(out.values(), np.concatenate([[1.0], np.linalg.solve(phi, psi)]),
                                   rtol=1e-8, atol=1e-10)
    out = DA()
    lib.KLMR_lpc_covar(DA(x).p, None, 1, out.p)
    np.testing.assert_array_equal(out.values(), [1.0])


def test_lpc_dap_converges_near_the_true_all_pole_model():
    coefs = [-1.3, 0.7]
    x = ar_signal(coefs, 4000)
    out = DA()
    lib.KLMR_lpc_dap(DA(x).p, 3, out.p, 0.5, 1e-9)
    got = out.values()
    assert got[0] == pytest.approx(1.0)
    np.testing.assert_allclose(got[1:], coefs, atol=0.1)


def matrix(values):
    n = len(values)
    m = lib.KLMR_matrix_new(n, n)
    for i in range(n):
        for j in range(n):
            lib.KLMR_matrix_set(m, i, j, float(values[i][j]))
    return m


def read(m, n):
    return np.array([[lib.KLMR_matrix_get(m, i, j) for j in range(n)] for i in range(n)])


def test_cholesky_invert_matches_numpy_and_refuses_singular():
    inv = lib.KLMR_cholesky_inverter_new(2)
    a = matrix([[4, 2], [2, 3]])
    out = lib.KLMR_matrix_new(2, 2)
    assert lib.KLMR_matrix_cholesky_invert(inv, a, out) == 1
    np.testing.assert_allclose(read(out, 2), [[0.375, -0.25], [-0.25, 0.5]])
    lib.KLMR_cholesky_inverter_clear(inv)  # the next inversion still works
    assert lib.KLMR_matrix_cholesky_invert(inv, a, out) == 1
    np.testing.assert_allclose(read(out, 2), [[0.375, -0.25], [-0.25, 0.5]])
    singular = matrix([[1, 1], [1, 1]])
    assert lib.KLMR_matrix_cholesky_invert(inv, singular, out) == 0
    for m in (a, out, singular):
        lib.KLMR_matrix_delete(m)
    lib.KLMR_cholesky_inverter_delete(inv)

    n = 6
    g = RNG.normal(size=(n, n))
    spd = g @ g.T + n * np.eye(n)
    inv = lib.KLMR_cholesky_inverter_new(n)
    a = matrix(spd)
    out = lib.KLMR_matrix_new(n, n)
    assert lib.KLMR_matrix_cholesky_invert(inv, a, out) == 1
    np.testing.assert_allclose(read(out, n), scipy_linalg.inv(spd), rtol=1e-10, atol=1e-12)
    lib.KLMR_matrix_delete(a)
    lib.KLMR_matrix_delete(out)
    lib.KLMR_cholesky_inverter_delete(inv)


def rect_matrix(values):
    rows, cols = values.shape
    m = lib.KLMR_matrix_new(rows, cols)
    for i in range(rows):
        for j in range(cols):
            lib.KLMR_matrix_set(m, i, j, float(values[i, j]))
    return m


def read_rect(m, rows, cols):
    return np.array([[lib.KLMR_matrix_get(m, i, j) for j in range(cols)] for i in range(rows)])


@pytest.mark.parametrize("shape", [(3, 4), (1, 1), (5, 2)])
def test_matrix_divide_and_interpolate_match_numpy(shape):
    a_val = RNG.normal(size=shape)
    b_val = RNG.normal(size=shape)
    a, b = rect_matrix(a_val), rect_matrix(b_val)
    lib.KLMR_matrix_divide(a, -2.5)
    cur = a_val / -2.5
    np.testing.assert_allclose(read_rect(a, *shape), cur, rtol=1e-15)
    for x in (0.0, 0.25, 1.0, 1.5):  # a moves towards b, in steps
        lib.KLMR_matrix_interpolate(a, b, x)
        cur = (1 - x) * cur + x * b_val
        np.testing.assert_allclose(read_rect(a, *shape), cur, rtol=1e-12, atol=1e-15)
    np.testing.assert_array_equal(read_rect(b, *shape), b_val)  # b is only read
    lib.KLMR_matrix_delete(a)
    lib.KLMR_matrix_delete(b)
