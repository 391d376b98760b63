"""Speaks prompts with Festival and writes, per prompt, a 16 kHz mono WAVE
file with phone (".lab") and word (".wrd") transcriptions that tile it.

Transcription lines are "start end name" with three decimals, as the
engine's transcription files are written; phones run from 0 to the wave's
end without gaps, words span their phones."""
import os
import subprocess
import tempfile
import wave

VOICE = "voice_cmu_us_slt_arctic_hts"
RATE = 16000
MIN_FINAL_PAUSE = 0.1  # seconds of silence the last pause keeps at least
SAMPLES_PER_MS = RATE // 1000


def _scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _script(jobs, folder):
    lines = [f"({VOICE})",
             "(define (say name text)",
             "  (let ((u (eval (list 'Utterance 'Text text))))",
             "    (utt.synth u)",
             f"    (utt.save.wave u (string-append {_scheme_string(folder)} \"/\" name \".wav\") 'riff)",
             f"    (utt.save.segs u (string-append {_scheme_string(folder)} \"/\" name \".segs\"))",
             f"    (utt.save.words u (string-append {_scheme_string(folder)} \"/\" name \".words\"))",
             "    t))"]
    for name, text in jobs:
        lines.append(f"(say {_scheme_string(name)} {_scheme_string(text)})")
    return "\n".join(lines) + "\n"


def _read_xlabel(path):
    """[(end seconds, name)] of a Festival label file (after the "#" line)."""
    out = []
    with open(path) as f:
        body = False
        for line in f:
            if not body:
                body = line.strip() == "#"
                continue
            parts = line.split()
            if len(parts) >= 3:
                out.append((float(parts[0]), parts[2]))
    return out


def _resample(src, dst):
    """Festival's 32 kHz wave as 16 kHz 16-bit mono.  sox would dither the
    resampled signal with noise seeded afresh on every run, so that two
    renderings of one prompt (and the voices built from them) would differ:
    no dither (-D), and repeatable mode (-R) for any other randomness."""
    subprocess.run(["sox", "-q", "-R", "-D", "-G", src, "-r", str(RATE), "-c", "1", "-b", "16",
                    dst], check=True)


def _finish_wave(path, last_phone_start):
    """Pads the wave with zeros so that its final pause lasts at least
    MIN_FINAL_PAUSE and its length is a whole number of milliseconds.
    Returns the length in samples."""
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
    n = len(frames) // 2
    want = max(n, int(round((last_phone_start + MIN_FINAL_PAUSE) * RATE)))
    want += (-want) % SAMPLES_PER_MS
    frames += b"\0\0" * (want - n)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    return want


def _write_labels(base, phones, words, total):
    """Phone entries tile [0, total]; the last one (a pause) is stretched to
    the end of the padded wave.  Words take the span of their phones."""
    end_total = total / RATE
    lab = []
    start = 0.0
    for i, (end, name) in enumerate(phones):
        if i == len(phones) - 1:
            end = end_total
        lab.append((start, end, name))
        start = end
    wrd = []
    k = 0
    prev_end = 0.0
    for end, name in words:
        spanned = [p for p in lab if p[1] > prev_end + 1e-6 and p[1] <= end + 1e-6 and p[2] != "pau"]
        if spanned:
            wrd.append((spanned[0][0], spanned[-1][1], name))
        prev_end = end
        k += 1
    with open(base + ".lab", "w") as f:
        f.writelines(f"{s:.3f} {e:.3f} {n}\n" for s, e, n in lab)
    with open(base + ".wrd", "w") as f:
        f.writelines(f"{s:.3f} {e:.3f} {n}\n" for s, e, n in wrd)


def _convert(tmp, out, name):
    phones = _read_xlabel(os.path.join(tmp, name + ".segs"))
    words = _read_xlabel(os.path.join(tmp, name + ".words"))
    if not phones or phones[-1][1] != "pau":
        raise RuntimeError(f"{name}: Festival gave no final pause")
    dst = os.path.join(out, name + ".wav")
    _resample(os.path.join(tmp, name + ".wav"), dst)
    last_start = phones[-2][0] if len(phones) > 1 else 0.0
    total = _finish_wave(dst, last_start)
    _write_labels(os.path.join(out, name), phones, words, total)


def render(jobs, out, processes=None):
    """Speaks [(name, text)] into folder out, one Festival process per core."""
    os.makedirs(out, exist_ok=True)
    processes = processes or os.cpu_count() or 1
    chunks = [jobs[i::processes] for i in range(processes)]
    with tempfile.TemporaryDirectory(prefix="corpus-") as tmp:
        running = []
        for i, chunk in enumerate(c for c in chunks if c):
            script = os.path.join(tmp, f"chunk{i}.scm")
            with open(script, "w") as f:
                f.write(_script(chunk, tmp))
            running.append(subprocess.Popen(["festival", "-b", script], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, text=True))
        for p in running:
            _, err = p.communicate()
            if p.returncode != 0:
                raise RuntimeError(f"festival failed: {err.strip()}")
        for name, _ in jobs:
            _convert(tmp, out, name)


def realised_diphones(out):
    """Diphones that the labels in folder out hold."""
    found = set()
    for fn in sorted(os.listdir(out)):
        if fn.endswith(".lab"):
            with open(os.path.join(out, fn)) as f:
                names = [line.split()[2] for line in f if line.strip()]
            found |= set(zip(names, names[1:]))
    return found
