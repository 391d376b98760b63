"""Brute-force model of the feature extractors, used as an oracle.

Reads a JSON file of utterances with the values the library extracted
(every unit from -1 on, dictionary values as their texts) and recomputes
each modelled feature straight from its definition.  Prints one line per
mismatch and exits 1 when there is any.
"""
import json
import struct
import sys

POS = ["-", "CONTENT", "CONTENT", "CONTENT", "CONTENT", "AUX"]
TONE = ["-", "L-H", "L-H", "L-H", "L-L"]
LET = "-NOC"
SYLLABIC = {"e", "a", "i"}
# Phone parameters 0 and 1 the test voice gives its phones.  A phone's
# parameters are kept in the entry that follows its own, so the last phone
# of the table ("i") has none and reads -1 for each.
PARAMS = {"s": (3, 7), "i": (-1, -1)}
PRECISION = 3
INT32_MAX, INT32_MIN = 2 ** 31 - 1, -(2 ** 31)
# Slots of the 16-int cluster block: duration, then states 1-5 of lf0,
# mcep and ap.
DUR = 0


def lf0(k):
    return k


def mcep(k):
    return 5 + k


def ap(k):
    return 10 + k


def fixed(x):
    """x as a float32, times 10^precision in double, truncated toward 0."""
    x32 = struct.unpack("<f", struct.pack("<f", x))[0]
    return int(x32 * 10.0 ** PRECISION)


def number(text):
    """Attribute number: leading blanks, optional sign, leading digits."""
    i = 0
    while i < len(text) and text[i] in " \t":
        i += 1
    sign = 1
    if i < len(text) and text[i] in "+-":
        sign = -1 if text[i] == "-" else 1
        i += 1
    digits = ""
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    v = sign * int(digits) if digits else 0
    return max(INT32_MIN, min(INT32_MAX, v))


class U:
    def __init__(self, d):
        self.k = d["k"]
        self.pre, self.pst = d["pre"], d["pst"]
        self.ph = d["phones"]      # [name, id, word, syl, code, dur, f0 1st, f0 2nd, log energy, block]
        self.sy = d["syls"]        # [name, first, count, stress, word]
        self.wd = d["words"]       # [text, freq, first_syl, nsyl, id, genre]
        self.n, self.S, self.W = len(self.ph), len(self.sy), len(self.wd)
        self.pre_block, self.pst_block = d["pre_htsc"], d["pst_htsc"]
        self.attrs = d["attrs"]
        # A word reads back as its text only with an id of the voice's
        # word dictionary.
        for w in self.wd:
            if w[4] <= 0 or not w[0]:
                w[0] = "-"

    def target(self, k, field):
        return self.ph[k][{"dur": 5, "f0a": 6, "f0b": 7, "nrg": 8}[field]] if 0 <= k < self.n else 0.0

    def block(self, k):
        if k < 0:
            return self.pre_block
        if k >= self.n:
            return self.pst_block
        return self.ph[k][9]

    def full(self, k):
        """Phone id with its parameters 0 and 1; all 0 without the phone."""
        if not 0 <= k < self.n:
            return "0,0,0"
        a, b = PARAMS.get(self.name(k), (0, 0))
        return "%d,%d,%d" % (self.ph[k][1], a, b)

    def genre(self, w):
        g = self.wd[w][5] if 0 <= w < self.W else ""
        return g if g else "-"

    def attr(self, name):
        return self.attrs.get(name, "")

    # phone helpers: None outside
    def p(self, k):
        return self.ph[k] if 0 <= k < self.n else None

    def name(self, k):
        return self.ph[k][0] if 0 <= k < self.n else "-"

    def syl(self, k):
        return self.ph[k][3]

    def wrd(self, k):
        return self.ph[k][2]

    def code(self, k):
        return self.ph[k][4] if 0 <= k < self.n else 0

    def acc(self, s):
        if not 0 <= s < self.S:
            return 0
        return int(self.sy[s][3] == 1 and self.wd[self.sy[s][4]][1] != 3)

    def stress(self, s):
        return self.sy[s][3] if 0 <= s < self.S else 0

    def content(self, w):
        return int(self.wd[w][1] != 3)

    def pos(self, w):
        if not 0 <= w < self.W:
            return "-"
        return POS[max(0, min(5, self.wd[w][1] + 2))]

    def sonorant(self, a, e):
        if self.name(a) in SYLLABIC:
            ne = self.name(e)
            return 1 if ne in ("n", "m", "ng") else 2 if ne in ("r", "rr") else 3 if ne == "l" else 0
        return 4 if self.p(e) and self.p(e)[1] == self.p(a)[1] else 0


def position(i, count):
    if i >= count or i < 0:
        return "None"
    if count == 1:
        return "Mono"
    return "Init" if i == 0 else "Final" if i == count - 1 else "Mid"


def diphone(t, u):
    n, S, W = t.n, t.S, t.W
    has1, has2 = u >= 1, 0 <= u < n
    f = {}
    f["p0"] = t.name(u - 2) if u > 1 else "-"
    f["p1"] = t.name(u - 1) if u > 0 else "-"
    f["p2"] = t.name(u) if has2 else "-"
    f["p3"] = t.name(u + 1) if u < n - 1 else "-"
    f["p4"] = t.name(u + 2) if u < n - 2 else "-"
    f["xphon"] = f["yphon"] = t.sonorant(u, u + 1) if 0 <= u < n - 1 else 0
    f["p0full"] = t.full(u - 2) if u > 1 else "0,0,0"
    f["p3full"] = t.full(u + 1) if u < n - 1 else "0,0,0"
    f["durp1"] = fixed(t.target(u - 1, "dur") if has1 else 0.0)
    f["durp2"] = fixed(t.target(u, "dur") if has2 else 0.0)
    f["f0dh1"] = fixed(t.target(u - 1, "f0b") if u >= 1 else 0.0)
    f["f0dh2"] = fixed(t.target(u, "f0a") if has2 else 0.0)
    f["nrgp1"] = fixed(t.target(u - 1, "nrg") if has1 else 0.0)
    f["nrgp2"] = fixed(t.target(u, "nrg") if has2 else 0.0)
    # Cluster blocks: p1 side phone u - 1 or the leading pause (u < 1); p2
    # side phone u or the trailing pause (u < 0 or u = n).
    b1 = t.block(u - 1) if u >= 1 else t.pre_block
    b2 = t.block(u) if 0 <= u < n else t.pst_block
    f["htscdurp1"], f["htscdurp2"] = b1[DUR], b2[DUR]
    for name, slot in (("f0", lf0), ("mcep", mcep), ("ap", ap)):
        f["htsc%sp1" % name], f["htsc%sp2" % name] = b1[slot(3)], b2[slot(3)]
        f["htsc%sdh11" % name], f["htsc%sdh12" % name] = b1[slot(4)], b1[slot(5)]
        f["htsc%sdh21" % name], f["htsc%sdh22" % name] = b2[slot(1)], b2[slot(2)]
    # "genre" of the word of p1 / p2, of phone 0 at u = 0 (p1) or the last
    # phone at u = n (p2), of word 0 before the utterance.
    if u < 0:
        g1 = g2 = 0
    else:
        g1 = t.wrd(u - 1) if u >= 1 else (t.wrd(0) if n else None)
        g2 = t.wrd(u) if has2 else (t.wrd(n - 1) if n else None)
    f["genre_wp1"] = t.genre(g1) if g1 is not None else "-"
    f["genre_wp2"] = t.genre(g2) if g2 is not None else "-"
    f["nsyl_up2"] = number(t.attr("utt_syls")) if t.attr("utt_syls") else S
    f["nwrd_up2"] = number(t.attr("utt_words")) if t.attr("utt_words") else W
    f["nsyl_f0p2"] = -1 if u < 0 else number(t.attr("pre_syls")) if u < n else S
    f["nwrd_f0p2"] = -1 if u < 0 else number(t.attr("pre_words")) if u < n else W
    f["nsyl_f2p2"] = -1 if u >= n else S if u == -1 else number(t.attr("pst_syls"))
    f["nwrd_f2p2"] = -1 if u >= n else W if u == -1 else number(t.attr("pst_words"))
    phrases, phrase = t.attr("phrases"), t.attr("phrase")
    f["nphr_up2"] = number(phrases) if phrases else 1
    f["nphr_up2nf"] = number(phrase) if phrase else 1
    f["nphr_up2nb"] = max(INT32_MIN, min(INT32_MAX, number(phrases) + 1 - number(phrase))) if phrases else 1

    def strc(k, nbs):
        if t.p(k):
            c, s = t.code(k), t.syl(k)
        else:
            c, s = 0, -1
        two = any(t.p(j) and t.code(j) == c and t.syl(j) == s for j in nbs)
        return LET[c] + ("2" if two else "1")
    f["strc_sp1"] = "-1" if u < 1 else strc(u - 1, [j for j in (u - 2, u) if (j == u - 2 and u >= 2) or (j == u and u < n)])
    f["strc_sp2"] = strc(u, [j for j in (u - 1, u + 1) if (j == u - 1 and u > 0) or (j == u + 1 and u + 1 < n)])
    s2 = t.syl(u) if has2 else None
    s1 = t.syl(u - 1) if has1 else None
    w2 = t.wrd(u) if has2 else None
    f["acc_sp2"] = t.acc(s2) if has2 else 0
    sb = S if u == n else s2
    f["acc_s0p2"] = t.acc(sb - 1) if u >= 0 and sb is not None and sb - 1 >= 0 else 0
    sn = 0 if u < 0 else (s2 + 1 if has2 else None)
    f["acc_s3p2"] = t.acc(sn) if u != n and sn is not None and sn < S else 0
    f["str_sp1"] = t.stress(s1) if has1 else 0
    f["str_sp2"] = t.stress(s2) if has2 else 0
    f["str_s0p2"] = t.stress(sb - 1) if u >= 0 and sb is not None and sb >= 1 else 0
    f["str_s3p2"] = t.stress(sn) if u != n and sn is not None and sn < S else 0
    f["sp1"] = t.sy[s1][0] if has1 else "-"
    f["sp2"] = t.sy[s2][0] if has2 else "-"
    f["s0p1"] = t.sy[s1 - 1][0] if has1 and s1 - 1 >= 0 else "-"
    f["s3p2"] = t.sy[s2 + 1][0] if has2 and s2 + 1 < S else "-"
    f["sp2n"] = t.sy[s2][2] if has2 else 0
    f["sp2nb"] = t.sy[s2][1] + t.sy[s2][2] - u if has2 else 0
    f["sp2nf"] = u - t.sy[s2][1] + 1 if has2 else 0
    f["s0p2n"] = t.sy[sb - 1][2] if u >= 0 and sb is not None and sb >= 1 else 0
    f["s3p2n"] = t.sy[sn][2] if u < n and sn is not None and sn < S else 0
    f["sp2fnb"] = S - s2 if has2 else 0
    f["sp2fnf"] = s2 + 1 if has2 else 0
    f["sp2wn"] = t.wd[w2][3] if has2 else 0
    f["sp2wnb"] = t.wd[w2][2] + t.wd[w2][3] - s2 if has2 else 0
    f["sp2wnf"] = s2 + 1 - t.wd[w2][2] if has2 else 0
    nuc = "-"
    if has2:
        first, cnt = t.sy[s2][1], t.sy[s2][2]
        for k in range(first, first + cnt):
            if t.code(k) == 1:
                nuc = t.name(k)
    f["nuc_sp2"] = nuc
    if has2:
        s = s2
        f["naccb_sp2"] = 1 + sum(t.acc(j) for j in range(s + 1, S))
        f["naccf_sp2"] = 1 + sum(t.acc(j) for j in range(0, s))
        f["nstrb_sp2"] = 1 + sum(t.stress(j) == 1 for j in range(s + 1, S))
        f["nstrf_sp2"] = 1 + sum(t.stress(j) == 1 for j in range(0, s))
        after = [j for j in range(s + 1, S) if t.acc(j)]
        f["nnaccb_sp2"] = 0 if s + 1 >= S else (after[0] - s if after else S - 1 - s)
        before = [j for j in range(0, s) if t.acc(j)]
        f["nnaccf_sp2"] = 0 if s == 0 else (s - before[-1] if before else s)
        a = [j for j in range(s + 1, S) if t.stress(j) == 1]
        f["nnstrb_sp2"] = a[0] - s if a else 0
        b = [j for j in range(0, s) if t.stress(j) == 1]
        f["nnstrf_sp2"] = s - b[-1] if b else 0
        w = w2
        f["nconb_wp2"] = sum(t.content(j) for j in range(w + 1, W))
        f["nconf_wp2"] = 1 + sum(t.content(j) for j in range(0, w))
        ca = [j for j in range(w + 1, W) if t.content(j)]
        f["nnconb_wp2"] = 0 if w + 1 >= W else (ca[0] - w if ca else W - 1 - w)
        cb = [j for j in range(0, w) if t.content(j)]
        f["nnconf_wp2"] = 0 if w == 0 else (w - cb[-1] if cb else w)
    else:
        for l in ("naccb_sp2 naccf_sp2 nstrb_sp2 nstrf_sp2 nnaccb_sp2 nnaccf_sp2 nnstrb_sp2 nnstrf_sp2 "
                  "nconb_wp2 nconf_wp2 nnconb_wp2 nnconf_wp2").split():
            f[l] = 0
    f["wp1"] = t.wd[t.wrd(u - 1)][0] if has1 else "-"
    f["wp2"] = t.wd[w2][0] if has2 else "-"
    f["wp2n"] = t.wd[w2][3] if has2 else 0
    wb = (W if u >= n else w2) - 1 if u >= 0 else None
    f["w0p2n"] = t.wd[wb][3] if wb is not None and wb >= 0 else 0
    f["pos_w0p2"] = t.pos(wb) if wb is not None and wb >= 0 else "-"
    wn = 0 if u < 0 else (w2 + 1 if has2 else None)
    f["w3p2n"] = t.wd[wn][3] if u < n and wn is not None and wn < W else 0
    f["pos_w3p2"] = t.pos(wn) if u < n and wn is not None and wn < W else "-"
    f["wp2fnb"] = W - w2 if has2 else 0
    f["wp2fnf"] = w2 + 1 if has2 else 0
    f["bnd_w"] = 1 if u < 1 or u == n else int(t.wrd(u - 1) != t.wrd(u) and t.syl(u - 1) != t.syl(u))
    f["pos_wp2"] = t.pos(w2) if has2 else "-"
    f["nsyl_fp2"] = S if has2 else 0
    f["nwrd_fp2"] = W
    f["endtone_fp2"] = (TONE[t.pst] if 0 <= t.pst <= 4 else "-") if has2 else "-"
    if u < 0 or u == n:
        f["fin_fsp2"] = t.pst
    elif t.syl(u) == S - 1:
        f["fin_fsp2"] = 0 if (u > 0 and t.syl(u - 1) != t.syl(u) and t.code(u - 1) == 1) else t.pst
    else:
        f["fin_fsp2"] = 0
    if u <= 0:
        f["ini_fsp1"] = t.pre
    elif t.syl(u - 1) != 0:
        f["ini_fsp1"] = 0
    elif u != n and t.syl(u) != 0 and t.code(u) == 1:
        f["ini_fsp1"] = 0
    else:
        f["ini_fsp1"] = t.pre
    return f


def halfphone(t, u):
    n, S, W = t.n, t.S, t.W
    b = -1 if u == 0 else (u - 1) // 2  # u = -1 gives -1 as in C
    first = u % 2 != 0
    ex = 0 <= b < n
    f = {}
    f["hp_h"] = 1 if u == 0 else (u - 1) % 2
    f["hp_p1"] = t.name(b) if ex else "-"
    f["hp_p0"] = t.name(b - 1) if b > 0 else "-"
    f["hp_pp1"] = t.name(b - 2) if b > 1 else "-"
    f["hp_p2"] = t.name(b + 1) if b + 1 < n else "-"
    f["hp_p3"] = t.name(b + 2) if b + 2 < n else "-"
    f["hp_d"] = t.name(b - 1) if first else t.name(b + 1)
    f["hp_xphon"] = t.sonorant(b, b + 1) if 0 <= b < n - 1 else 0
    f["hp_dur"] = fixed(t.target(b, "dur"))
    f["hp_nrg"] = fixed(t.target(b, "nrg"))
    f["hp_f0"] = fixed(t.target(b, "f0a" if first else "f0b"))
    blk = t.block(b)
    f["hp_htscdur"] = blk[DUR]
    for name, slot in (("f0", lf0), ("mcep", mcep), ("ap", ap)):
        for k in (1, 2, 3):
            if b < 0:
                v = blk[slot(k + 2)]
            elif b >= n:
                v = blk[slot(k)]
            else:
                v = blk[slot(k if first else k + 2)]
            f["hp_htsc%s%d" % (name, k)] = v
    f["hp_htscpstmcep"] = f["hp_htscmcep3"]
    if b < 0:
        f["hp_htscprvmcep"] = 0
    elif b == 0:
        f["hp_htscprvmcep"] = t.pre_block[mcep(5)]
    elif b >= n or first:
        f["hp_htscprvmcep"] = t.block(b - 1)[mcep(5)]
    else:
        f["hp_htscprvmcep"] = t.block(b)[mcep(3)]
    f["hp_ppos"] = ("O" if t.code(b) == 2 else "C" if t.code(b) == 3 else "N") if ex else "-"
    if b < 0:
        f["hp_strc_sp1"] = "-1"
    else:
        c = t.code(b) if b < n else 0
        two = (b != 0 and t.p(b - 1) and t.code(b - 1) == c) or (b < n - 1 and t.code(b + 1) == c)
        f["hp_strc_sp1"] = LET[c] + ("2" if two else "1")
    if ex:
        s = t.syl(b)
        first_ph, cnt = t.sy[s][1], t.sy[s][2]
        f["hp_pgrp"] = sum(t.code(k) == t.code(b) for k in range(first_ph, first_ph + cnt))
        f["hp_s1"] = t.sy[s][0]
        f["hp_str"] = t.stress(s)
        f["hp_scoda"] = int(t.code(first_ph + cnt - 1) == 3)
        f["hp_sonset"] = int(t.code(first_ph) == 2)
        f["hp_spos"] = position(s, S)
        f["hp_wpos"] = position(t.wrd(b), W)
        f["hp_w1"] = t.wd[t.wrd(b)][0]
        f["hp_w1freq"] = t.wd[t.wrd(b)][1]
    else:
        for l, v in (("hp_pgrp", 0), ("hp_s1", "-"), ("hp_str", 0), ("hp_scoda", 0), ("hp_sonset", 0),
                     ("hp_spos", "-"), ("hp_wpos", "-"), ("hp_w1", "-"), ("hp_w1freq", 0)):
            f[l] = v
    if b < 0:
        f["hp_s0"] = "-"
    elif b >= n:
        f["hp_s0"] = t.sy[S - 1][0] if S else "-"
    else:
        f["hp_s0"] = t.sy[t.syl(b) - 1][0] if t.syl(b) - 1 >= 0 else "-"
    if b >= n:
        f["hp_s2"] = "-"
    elif b < 0:
        f["hp_s2"] = t.sy[t.syl(0)][0] if n else "-"
    else:
        f["hp_s2"] = t.sy[t.syl(b) + 1][0] if t.syl(b) + 1 < S else "-"
    f["hp_w0"] = t.wd[t.wrd(b - 1)][0] if 1 <= b < n else "-"
    f["hp_w2"] = t.wd[t.wrd(b + 1)][0] if 0 <= b < n - 1 else "-"
    if b == 0 or b == n:
        f["hp_ini_w"] = 1
    elif b < 0:
        f["hp_ini_w"] = 0
    else:
        f["hp_ini_w"] = int(t.wrd(b - 1) != t.wrd(b) and t.code(b) == 2 and t.code(b - 1) == 3)
    if b >= n:
        f["hp_fin_w"] = 0
    elif b < 0 or b == n - 1:
        f["hp_fin_w"] = 1
    else:
        f["hp_fin_w"] = int(t.wrd(b) != t.wrd(b + 1) and t.code(b + 1) == 2 and t.code(b) == 3)
    bc = min(max(b, 0), n - 1)
    f["hp_ini_fsp1"] = t.pre if t.syl(bc) == 0 else 0
    f["hp_fin_fsp1"] = t.pst if t.syl(bc) == S - 1 else 0
    f["hp_ftype"] = t.pst
    f["hp_nsyl"] = S
    f["hp_genre_wp1"] = t.genre(t.wrd(bc)) if n else "-"
    return f


def main():
    data = json.load(open(sys.argv[1]))
    bad = 0
    checked = 0
    for i, d in enumerate(data):
        t = U(d)
        # Every run feature is declared in both voices: each family is
        # defined by the unit index alone, whatever the voice's unit type.
        # Diphone rules are stated for units -1 .. n only.
        def model(t, u):
            f = diphone(t, u) if u <= t.n else {}
            f.update(halfphone(t, u))
            return f
        for j, u in enumerate(range(-1, len(d["values"]["__units"]) - 1)):
            want = model(t, u)
            missing = set(d["values"]) - set(want) - {"__units"}
            if u <= t.n and missing:
                bad += 1
                print("not modelled: %s" % " ".join(sorted(missing)))
            for label, v in want.items():
                got = d["values"][label][j]
                checked += 1
                if str(v) != got:
                    bad += 1
                    if bad < 40:
                        print("utt %d unit %d %s: library %s, model %s" % (i, u, label, got, v))
    print("checked %d values, %d mismatches" % (checked, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
