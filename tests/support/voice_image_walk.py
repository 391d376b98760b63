"""Independent walker over a voice image, written from the image layout
alone (struct module, little-endian): the header, the seven dictionaries,
the phone table, the archiphone rules, the raw prosody model, the feature
manager, the token data, the type statistics, the audio store and the
audio library's leading tables.  The lexicon, letter-to-sound and cost
parts have formats of their own; the walker is told their sizes.

As a script: voice_image_walk.py IMAGE LEX_SZ LTS_SZ CF_SZ prints the
walk as JSON (what the C++ tests compare against)."""
import json
import struct
import sys

ARCHI_RULE_TYPES = 7
ARCHI_RULE_INTS = 12
RAW_PROS = 136
STATS = 66


class Reader:
    def __init__(self, img, pos=0):
        self.img, self.pos = img, pos

    def ints(self, n):
        if self.pos + 4 * n > len(self.img):
            raise ValueError("image ends inside a table at %d" % self.pos)
        v = list(struct.unpack_from("<%di" % n, self.img, self.pos))
        self.pos += 4 * n
        return v

    def floats(self, n):
        if self.pos + 4 * n > len(self.img):
            raise ValueError("image ends inside a table at %d" % self.pos)
        v = list(struct.unpack_from("<%df" % n, self.img, self.pos))
        self.pos += 4 * n
        return v

    def cstrings(self, n):
        out = []
        for _ in range(n):
            end = self.img.index(b"\0", self.pos)
            out.append(self.img[self.pos:end].decode("utf-8"))
            self.pos = end + 1
        return out

    def align4(self, start):
        used = self.pos - start
        self.pos = start + (used + 3) // 4 * 4

    def skip(self, n):
        if n < 0 or self.pos + n > len(self.img):
            raise ValueError("part of %d bytes beyond the image at %d" % (n, self.pos))
        self.pos += n


def read_header(img):
    size, count, _ = struct.unpack_from("<iii", img, 0)
    r = Reader(img, 12)
    values = r.cstrings(count)
    return size, values


def read_dict(r):
    start = r.pos
    (n,) = r.ints(1)
    words = r.cstrings(n)
    total = r.pos - start - 4
    r.pos = start + 4 + (total + 3) // 4 * 4
    return words


def walk(img, lex_sz, lts_sz, cf_sz):
    out = {"size": len(img)}
    hsize, values = read_header(img)
    out["header_sz"] = hsize
    out["values"] = values
    version = round(float(values[1]) * 100) if len(values) > 1 and values[1] else 0
    r = Reader(img, hsize)
    base = r.pos
    offsets = {}
    offsets["lexicons"] = r.pos - base
    r.skip(lex_sz)
    offsets["lts"] = r.pos - base
    r.skip(lts_sz)
    dicts = []
    for _ in range(7):
        dicts.append(read_dict(r))
    out["dicts"] = dicts
    offsets["phones"] = r.pos - base
    n, rn, an = r.ints(3)
    out["phones"] = {"n": n, "real": rn, "archi": an,
                     "entries": [r.ints(18) for _ in range(n)]}
    offsets["aphones"] = r.pos - base
    aph = []
    for _ in range(an):
        head = r.ints(2 + 2 * ARCHI_RULE_TYPES)
        rules = r.ints(ARCHI_RULE_INTS * head[1])
        aph.append({"id": head[0], "total": head[1],
                    "used": head[2 + ARCHI_RULE_TYPES:], "rules": rules})
    out["aphones"] = aph
    offsets["raw_pros"] = r.pos - base
    out["raw_pros"] = r.floats(RAW_PROS if version >= 225 else 45)
    offsets["features"] = r.pos - base
    fstart = r.pos
    (nf,) = r.ints(1)
    pairs = [r.ints(2) for _ in range(nf)]
    labels = r.cstrings(nf)
    r.align4(fstart)
    out["features"] = [{"label": l, "precision": p[0], "kind": p[1]}
                       for l, p in zip(labels, pairs)]
    offsets["costs"] = r.pos - base
    r.skip(cf_sz)
    offsets["tdat"] = r.pos - base
    T, N, flag = r.ints(3)
    first = r.ints(T)
    counts = r.ints(T)
    offsets["rows"] = r.pos - base
    # The row width is what the token part's size leaves per row: the
    # walker knows it from the feature labels only through the engine's
    # catalogue, so it is told by the layout in the header instead.
    tdat_end = int(values[24]) if len(values) > 24 and values[24] else 0
    rows_bytes = tdat_end - offsets["rows"]
    width = rows_bytes // (4 * N) if N > 0 else 0
    rows = [r.ints(width) for _ in range(N)]
    offsets["rows_end"] = r.pos - base
    out["tdat"] = {"types": T, "tokens": N, "stats_flag": flag, "first": first,
                   "counts": counts, "width": width, "rows": rows}
    if flag:
        out["stats"] = r.floats(STATS * T)
    offsets["audio_part"] = r.pos - base
    astart = r.pos
    (ns,) = r.ints(1)
    store = {"recordings": ns}
    if ns > 0:
        A, rate, codec = r.ints(3)
        starts, lengths = r.ints(ns), r.ints(ns)
        v1, v2 = r.floats(ns), r.floats(ns)
        offsets["audio"] = r.pos - base
        nbytes = 2 * A if codec == 0 else A
        audio = img[r.pos:r.pos + nbytes]
        r.skip(nbytes)
        r.align4(astart)
        offsets["audio_end"] = r.pos - base
        names = read_dict(r)
        store.update({"size": A, "rate": rate, "codec": codec, "starts": starts,
                      "lengths": lengths, "val1": v1, "val2": v2, "names": names,
                      "audio_sum": sum(audio), "audio_bytes": nbytes})
        if codec == 0:
            samples = struct.unpack_from("<%dh" % A, audio, 0) if A else ()
            store["recording_sums"] = [sum(samples[s:s + l]) for s, l in zip(starts, lengths)]
    else:
        offsets["audio"] = offsets["audio_end"] = r.pos - base
    out["store"] = store
    offsets["library"] = r.pos - base
    lstart = r.pos
    lib = {}
    if version >= 220:
        (nl,) = r.ints(1)
        lib["count"] = nl
        lib["descriptions"] = r.cstrings(nl)
        r.align4(lstart + 4)
        lib["names"] = read_dict(r)
    out["library"] = lib
    out["offsets"] = offsets
    return out


def bits_sum(floats):
    return sum(struct.unpack("<%dI" % len(floats), struct.pack("<%df" % len(floats), *floats))) % 2**32


def summary(w):
    """The walk as key=value lines (the C++ tests build the same from the
    voice record itself)."""
    o = w["offsets"]
    lines = ["header_sz=%d" % w["header_sz"],
             "layout=%d,%d,%d,%d,%d" % (o["rows"], o["rows_end"], o["audio"], o["audio_end"],
                                        w["size"] - w["header_sz"])]
    for i, d in enumerate(w["dicts"]):
        lines.append("dict%d=%s" % (i, ",".join(d)))
    p = w["phones"]
    lines.append("phones=%d,%d,%d" % (p["n"], p["real"], p["archi"]))
    for i, e in enumerate(p["entries"]):
        lines.append("phone%d=%s" % (i, ",".join(map(str, e))))
    for a in w["aphones"]:
        lines.append("aphone=%d,%d,%s,%d" % (a["id"], a["total"], ",".join(map(str, a["used"])),
                                             sum(a["rules"]) % 2**32))
    lines.append("raw_pros=%d" % bits_sum(w["raw_pros"]))
    lines.append("features=%s" % ",".join("%s:%d:%d" % (f["label"], f["precision"], f["kind"])
                                         for f in w["features"]))
    t = w["tdat"]
    lines.append("tdat=%d,%d,%d,%d" % (t["types"], t["tokens"], t["stats_flag"], t["width"]))
    lines.append("first=%s" % ",".join(map(str, t["first"])))
    lines.append("counts=%s" % ",".join(map(str, t["counts"])))
    lines.append("rows=%d" % (sum(sum(r) for r in t["rows"]) % 2**32))
    if t["stats_flag"]:
        lines.append("stats=%d" % bits_sum(w["stats"]))
    s = w["store"]
    lines.append("store=%d" % s["recordings"])
    if s["recordings"]:
        lines.append("store_head=%d,%d,%d" % (s["size"], s["rate"], s["codec"]))
        for i, name in enumerate(s["names"]):
            lines.append("rec%d=%s,%d,%d" % (i, name, s["starts"][i], s["lengths"][i]))
        for i, v in enumerate(s.get("recording_sums", [])):
            lines.append("recsum%d=%d" % (i, v))
    lib = w["library"]
    if lib:
        lines.append("library=%d;%s;%s" % (lib["count"], "|".join(lib["descriptions"]),
                                          ",".join(lib["names"])))
    return "\n".join(lines) + "\n"


def main(argv):
    with open(argv[1], "rb") as f:
        img = f.read()
    w = walk(img, int(argv[2]), int(argv[3]), int(argv[4]))
    if len(argv) > 5 and argv[5] == "json":
        print(json.dumps(w, sort_keys=True))
    else:
        sys.stdout.write(summary(w))


if __name__ == "__main__":
    main(sys.argv)
