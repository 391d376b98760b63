#!/usr/bin/python3
"""Numeric model of the prosody step, for the prosody tests.

Generates random voices (raw prosody model, phone durations, energy
statistics) and utterances (words, syllable marks, stress, explicit
"usel" targets), computes every phone's targets in numpy float32 the way
the engine's single-precision arithmetic does, and prints the cases for
the C++ test to replay through the engine.

Usage: prosody_fixture.py COUNT SEED

Output per case (floats as C99 hexadecimal literals, exact):
  CASE
  PHONES name:syllabic:avg_dur ...        (ids 1, 2, ...)
  MODEL slot:value ...                    (slots not listed are 0)
  POINTS n                                (slot 45 as int32 bits)
  NRG row col nrgp1 nrgp2                 (centre values, one line per type)
  PRE pause
  BREAK type
  WORD pron|dur_tgt|f0_tgt|nrg_tgt        (pron as in syl_fixture.h)
  PHONE dur start end f0h1 f0h2 lognrg    (expected, one line per phone)
  END
"""
import random
import sys

import numpy as np

F = np.float32
ZERO = F(0)
np.seterr(all="raise")

NAMES = [("#", 0), ("p", 0), ("t", 0), ("s", 0), ("n", 0), ("a", 1), ("i", 1), ("@", 1), ("ax", 1)]


def f32(x):
    assert type(x) is np.float32, type(x)
    return x


def unpack(text, ndec):
    """Numbers of a whitespace-separated text as (value, has_digit), each
    the number times 10**ndec with further decimals dropped."""
    out = []
    for tok in text.split():
        value, digits, neg, in_dec, ndecs = 0, False, False, False, 0
        for ch in tok:
            if ch == ".":
                in_dec, ndecs = True, 0
            elif ch == "-":
                neg = True
            elif ch.isdigit():
                if not in_dec or ndecs < ndec:
                    value = value * 10 + int(ch)
                    digits = True
                    if in_dec:
                        ndecs += 1
        value *= 10 ** (ndec - ndecs)
        out.append((-value if neg else value, digits))
    return out


class Utterance:
    def __init__(self, case):
        self.case = case
        self.m = case["model"]
        self.phones = []  # dicts: id, name, word, syl, stress, syllabic
        self.syls = []  # lists of phone indices
        cur = []
        names = case["names"]
        for w, (pron, _, _, _) in enumerate(case["words"]):
            for tok in pron.split():
                if tok == ".":
                    self.syls.append(cur)
                    cur = []
                    continue
                stress = 0
                if len(tok) > 1 and tok[-1].isdigit():
                    stress, tok = int(tok[-1]), tok[:-1]
                pid = names.index(tok) + 1 if tok in names else 0
                self.phones.append(dict(id=pid, name=tok if pid else "", word=w, stress=stress,
                                        syllabic=pid > 0 and case["syllabic"][pid - 1]))
                cur.append(len(self.phones) - 1)
        if cur:
            self.syls.append(cur)
        self.syls = [s for s in self.syls if s]
        for y, s in enumerate(self.syls):
            for i in s:
                self.phones[i]["syl"] = y
        self.n = len(self.phones)
        self.dur = [ZERO] * self.n
        self.start = [ZERO] * self.n
        self.end = [ZERO] * self.n
        self.f0 = [[ZERO, ZERO] for _ in range(self.n)]
        self.nrg = [ZERO] * self.n

    def word_phones(self, w):
        return [i for i, p in enumerate(self.phones) if p["word"] == w]

    def nucleus(self, y):
        for i in self.syls[y]:
            if self.phones[i]["syllabic"]:
                return i
        return None

    def syl_stress(self, y):
        stress = 0
        for i in self.syls[y]:
            if self.phones[i]["syllabic"]:
                stress = self.phones[i]["stress"]
        return stress

    def syl_end(self, y):
        return self.end[self.syls[y][-1]]

    def half_time(self, i, h):
        return f32(self.start[i] + f32((F(0.25) if h == 0 else F(0.75)) * self.dur[i]))

    # ---------------------------------------------------------------- steps

    def run(self):
        m, case = self.m, self.case
        for w, (_, dtext, _, _) in enumerate(case["words"]):
            idx = self.word_phones(w)
            for k, (v, digit) in enumerate(unpack(dtext, 3)[:len(idx)]):
                if digit:
                    self.dur[idx[k]] = f32(F(v) / F(1000))
        t = case["pre"]
        last = len(self.syls) - 1
        for i, p in enumerate(self.phones):
            self.start[i] = t
            if self.dur[i] == 0:
                d = m[32] if p["id"] == 0 else f32(F(case["avg"][p["id"] - 1]) / F(10000))
                self.dur[i] = f32(d * (m[33] if p["syl"] == last else m[34]))
            t = f32(t + self.dur[i])
            self.end[i] = t
        for w, (_, _, ftext, _) in enumerate(case["words"]):
            idx = self.word_phones(w)
            for k, (v, digit) in enumerate(unpack(ftext, 0)[:2 * len(idx)]):
                if digit:
                    self.f0[idx[k // 2]][k % 2] = F(v)
        if self.n:
            self.model_f0()
        for w, (_, _, _, etext) in enumerate(case["words"]):
            idx = self.word_phones(w)
            for k, (v, digit) in enumerate(unpack(etext, 3)[:len(idx)]):
                if digit and v > 0:
                    self.nrg[idx[k]] = f32(np.log(F(v) / F(1000)))
        stats = case["nrg"]
        for i, p in enumerate(self.phones):
            if self.nrg[i] != 0:
                continue
            a = self.phones[i - 1]["id"] if i > 0 else 0
            b = self.phones[i + 1]["id"] if i + 1 < self.n else 0
            if stats is None:
                continue
            self.nrg[i] = f32((stats[(a, p["id"])][1] + stats[(p["id"], b)][0]) / F(2))

    def model_f0(self):
        m, case = self.m, self.case
        points = min(case["points"], 11) if case["points"] > 0 else 0
        contour = points > 0
        reduced = ["@", "ax"] if contour else ["@"]
        t0 = case["pre"]
        t_end = None
        for y in range(len(self.syls) - 1, -1, -1):
            nuc = self.nucleus(y)
            if nuc is not None and self.phones[nuc]["name"] not in reduced:
                t_end = self.end[nuc]
                break
        if t_end is None:
            nuc = self.nucleus(0) if self.syls else None
            t_end = self.end[nuc] if nuc is not None else self.end[self.n - 1]
        long_utt = self.n >= 12
        ll = case["break"] == 4
        rise, fall = m[30], m[31]
        # accent state
        st = dict(P=ZERO, E=ZERO, A=ZERO, S=ZERO, T0=ZERO, peak=False, falling=False)
        last_syl = len(self.syls) - 1

        def accent(i, th):
            y = self.phones[i]["syl"]
            if self.syl_stress(y) != 0 and not (y == last_syl and ll):
                if not st["peak"]:
                    st["T0"] = self.start[i]
                    nuc = self.nucleus(y)
                    st["P"] = self.start[nuc] if nuc is not None else f32(f32(self.start[i] + self.syl_end(y)) / F(2))
                    span = f32(st["P"] - st["T0"])
                    st["S"] = f32(rise / span) if span > 0 else ZERO
                    st["A"] = ZERO
                    st["peak"] = True
                if not st["falling"] and st["P"] < th:
                    if st["S"] != 0:
                        st["A"] = f32(st["A"] + f32(st["S"] * f32(st["P"] - st["T0"])))
                    else:
                        st["A"] = f32(st["A"] + rise)
                    st["E"] = self.syl_end(y)
                    span = f32(st["E"] - st["P"])
                    st["S"] = f32(-fall / span) if span != 0 else ZERO
                    st["T0"] = st["P"]
                    st["falling"] = True
            return f32(st["A"] + f32(st["S"] * f32(th - st["T0"])))

        def end_of_half(i):
            y = self.phones[i]["syl"]
            if i == self.syls[y][-1]:
                st.update(P=ZERO, E=ZERO, A=ZERO, S=ZERO, peak=False, falling=False)

        f_start = m[25] if long_utt else m[26]
        f_end = m[27] if ll else m[28]
        halves = [(i, h) for i in range(self.n) for h in (0, 1)]
        if not contour:
            if f_start <= 0 or f_end <= 0:
                f_start, f_end = F(150), F(100)
            span = f32(t_end - t0)
            slope = f32((f_start - f_end) / span) if span != 0 else ZERO
            for i, h in halves:
                th = self.half_time(i, h)
                a = accent(i, th)
                if self.f0[i][h] == 0:
                    v = f32(f32(f_start - f32(f32(th - t0) * slope)) + a)
                    if (slope > 0 and v < f_end) or (slope < 0 and v > f_end):
                        v = f_end
                    self.f0[i][h] = v
                if h == 1:
                    end_of_half(i)
            return
        u = (1 if long_utt else 0) + (2 if ll else 0)
        pos = [m[46 + 22 * u + 2 * k] for k in range(points)]
        val = [m[47 + 22 * u + 2 * k] for k in range(points)]
        first = 0
        if pos[0] <= 0:
            f_start, first = val[0], 1
        if pos[-1] >= 1:
            f_end = val[-1]
        else:
            f_end = m[27] if u & 2 else m[28]
        if f_start <= 0 or f_end <= 0:
            f_start, f_end = F(150), F(100)
        span = f32(t_end - t0)
        times = [f32(t0 + f32(p * span)) for p in pos]
        seg = [t0, f_start, t0, f_start]  # ta, fa, tb, fb

        def explicit_after(n):
            i, h = halves[n]
            order = list(range(n, len(halves)))
            if h == 1 and self.f0[i][0] > 0:
                order = order[1:]
            for k in order:
                j, g = halves[k]
                if self.f0[j][g] > 0:
                    return self.half_time(j, g), self.f0[j][g]
            return None

        for n, (i, h) in enumerate(halves):
            th = self.half_time(i, h)
            if th > seg[2]:
                seg[0], seg[1] = seg[2], seg[3]
                model = next(((times[k], val[k]) for k in range(first, points) if times[k] >= th), (t_end, f_end))
                expl = explicit_after(n)
                nxt = model if expl is None or model[0] < expl[0] else expl
                seg[2], seg[3] = nxt
            a = accent(i, th)
            if self.f0[i][h] == 0:
                if th <= t_end:
                    width = f32(seg[2] - seg[0])
                    part = f32(f32(f32(th - seg[0]) * f32(seg[3] - seg[1])) / width) if width != 0 else ZERO
                    self.f0[i][h] = f32(f32(seg[1] + part) + a)
                else:
                    self.f0[i][h] = f_end
            if h == 1:
                end_of_half(i)


def hexf(x):
    return float(x).hex()


def random_number_text(rng, kind, count):
    toks = []
    for _ in range(count + rng.choice([-1, 0, 0, 0, 1])):
        r = rng.random()
        if r < 0.1:
            toks.append("x")
        elif kind == "dur":
            toks.append(rng.choice(["%.3f" % rng.uniform(0.02, 0.3), "%.4f" % rng.uniform(0.02, 0.3),
                                    "0", str(rng.randint(1, 3))]))
        elif kind == "f0":
            toks.append(str(rng.randint(60, 300)) + rng.choice(["", ".7"]))
        else:
            toks.append(rng.choice(["%.3f" % rng.uniform(0.01, 5), "0", "%.5f" % rng.uniform(0, 1)]))
    return " ".join(toks)


def random_case(rng):
    names = [n for n, _ in NAMES]
    syllabic = [s for _, s in NAMES]
    avg = [rng.choice([0, rng.randint(300, 2500)]) if rng.random() < 0.1 else rng.randint(300, 2500)
           for _ in NAMES]
    model = [ZERO] * 136
    for slot, lo, hi in [(25, 80, 260), (26, 80, 260), (27, 50, 160), (28, 50, 160), (30, 0, 60),
                         (31, 0, 80), (32, 0.05, 0.3), (33, 0.8, 1.6), (34, 0.7, 1.3)]:
        model[slot] = F(rng.uniform(lo, hi))
    if rng.random() < 0.15:
        model[rng.choice([25, 26, 27, 28])] = F(rng.choice([0, -20]))
    points = rng.choice([0, 0, 0, rng.randint(1, 11), rng.randint(1, 11), rng.randint(12, 60)])
    for u in range(4):
        pos = sorted(rng.uniform(-0.2, 1.2) for _ in range(11))
        if rng.random() < 0.5:
            pos[0] = rng.choice([0.0, -0.1])
        for k in range(11):
            model[46 + 22 * u + 2 * k] = F(pos[k])
            model[47 + 22 * u + 2 * k] = F(rng.uniform(60, 260) if rng.random() > 0.05 else 0)
    nrg = None
    if rng.random() < 0.9:
        nrg = {(p, q): (F(rng.uniform(1, 9)), F(rng.uniform(1, 9)))
               for p in range(len(NAMES) + 1) for q in range(len(NAMES) + 1)}
    words = []
    for _ in range(rng.randint(1, 6)):
        toks, count = [], 0
        for _ in range(rng.randint(1, 5)):
            name = rng.choice(names + ["zz"]) if rng.random() < 0.05 else rng.choice(names)
            is_syl = name in names and syllabic[names.index(name)]
            toks.append(name + (str(rng.choice([0, 1, 1, 2])) if is_syl else ""))
            count += 1
            if rng.random() < (0.6 if is_syl else 0.1):
                toks.append(".")
        pron = " ".join(toks)
        texts = [random_number_text(rng, k, count if k != "f0" else 2 * count) if rng.random() < 0.3 else ""
                 for k in ("dur", "f0", "nrg")]
        words.append((pron, texts[0], texts[1], texts[2]))
    # At least one mark, so that the syllables are the marked ones.
    if not any("." in w[0].split() for w in words):
        words[-1] = (words[-1][0] + " .",) + words[-1][1:]
    return dict(names=names, syllabic=syllabic, avg=avg, model=model, points=points, nrg=nrg,
                pre=F(rng.choice([0, rng.uniform(0, 0.6)])), brk=rng.choice([-1, 0, 1, 4]), words=words)


def main():
    count = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    out = []
    for _ in range(count):
        case = random_case(rng)
        case["break"] = case["brk"]
        utt = Utterance(case)
        utt.run()
        out.append("CASE")
        out.append("PHONES " + " ".join("%s:%d:%d" % (n, s, a) for n, s, a in
                                        zip(case["names"], case["syllabic"], case["avg"])))
        out.append("MODEL " + " ".join("%d:%s" % (k, hexf(v)) for k, v in enumerate(case["model"]) if v != 0))
        out.append("POINTS %d" % case["points"])
        if case["nrg"] is not None:
            for (p, q), (a, b) in sorted(case["nrg"].items()):
                out.append("NRG %d %d %s %s" % (p, q, hexf(a), hexf(b)))
        out.append("PRE " + hexf(case["pre"]))
        out.append("BREAK %d" % case["break"])
        for w in case["words"]:
            out.append("WORD " + "|".join(w))
        for i in range(utt.n):
            out.append("PHONE " + " ".join(hexf(x) for x in (utt.dur[i], utt.start[i], utt.end[i],
                                                              utt.f0[i][0], utt.f0[i][1], utt.nrg[i])))
        out.append("END")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
