"""Greedy choice of short prompts (4-6 words, no punctuation) that together
hold every diphone that strings of the candidate words can contain.

A diphone is an ordered pair of phones, "pau" standing for the silence at
either end of a prompt.  Inside a prompt the junction between two words is
a diphone like any other."""
import heapq

PAU = "pau"
MIN_WORDS, MAX_WORDS = 4, 6


def word_diphones(phones):
    return {(a, b) for a, b in zip(phones, phones[1:])}


def reachable_diphones(pron):
    """Every diphone of single words, of junctions between any two words and
    of words next to a pause."""
    found = set()
    firsts, lasts = set(), set()
    for phones in pron.values():
        found |= word_diphones(phones)
        firsts.add(phones[0])
        lasts.add(phones[-1])
    found |= {(PAU, f) for f in firsts} | {(l, PAU) for l in lasts}
    found |= {(l, f) for l in lasts for f in firsts}
    return found


def prompt_diphones(words, pron):
    phones = [PAU]
    for w in words:
        phones.extend(pron[w])
    phones.append(PAU)
    return word_diphones(phones)


def _pack(words, pron, missing):
    """Orders the chosen words into prompts, each next word chosen to make a
    missing junction where one exists."""
    pool = list(words)
    prompts = []
    while pool:
        prompt = [pool.pop(0)]
        size = MAX_WORDS if len(pool) >= MAX_WORDS + MIN_WORDS or len(pool) < MAX_WORDS else MIN_WORDS
        while pool and len(prompt) < size:
            last = pron[prompt[-1]][-1]
            best = max(range(len(pool)), key=lambda i: (last, pron[pool[i]][0]) in missing)
            prompt.append(pool.pop(best))
        for d in prompt_diphones(prompt, pron):
            missing.discard(d)
        prompts.append(prompt)
    return prompts


def _cover_words(pron, missing):
    """Greedy set cover of the missing diphones by words, most new diphones
    per phone first (shorter words, then alphabetical order, win ties).
    Gains only shrink, so a stale heap entry is re-scored when it surfaces."""
    chosen = []
    heap = []
    for w, p in pron.items():
        g = len(word_diphones(p) & missing)
        if g:
            heap.append((-g / len(p), len(p), w))
    heapq.heapify(heap)
    while heap and missing:
        score, n, w = heapq.heappop(heap)
        got = word_diphones(pron[w]) & missing
        if not got:
            continue
        fresh = -len(got) / n
        if fresh > score and heap and (fresh, n, w) > heap[0]:
            heapq.heappush(heap, (fresh, n, w))
            continue
        chosen.append(w)
        missing -= got
    return chosen


def _chain(pron, missing, short, used):
    """One prompt of short words chained through missing junctions (and
    pauses), or None when nothing missing can be reached."""
    by_first = {}
    for w in short:
        by_first.setdefault(pron[w][0], []).append(w)

    leaving = {a for a, b in missing if b != PAU}

    def pick(prev_phone, candidates, can_end=True):
        """The unused candidate that makes the most missing diphones now and
        can still lead to more (first best in candidate order); a missing
        diphone into the final pause counts only where the prompt may end."""
        best, score = None, -1
        for w in candidates:
            if w in used:
                continue
            first, last = pron[w][0], pron[w][-1]
            s = 2 * ((prev_phone, first) in missing) + (last in leaving)
            s += can_end and (last, PAU) in missing
            if s > score:
                best, score = w, s
                if s == 4:
                    break
        return best, score

    prompt = []
    prev = PAU
    gained = 0
    while len(prompt) < MAX_WORDS:
        wanted = [w for f, ws in by_first.items() if (prev, f) in missing for w in ws]
        w, score = pick(prev, wanted or short, len(prompt) + 1 >= MIN_WORDS)
        if w is None:
            break
        if (prev, pron[w][0]) in missing:
            gained += 1
        prompt.append(w)
        used.add(w)
        prev = pron[w][-1]
        if len(prompt) >= MIN_WORDS and (prev, PAU) in missing:
            break
    if not gained and not any((pron[w][-1], PAU) in missing for w in short if w not in used) \
            and not any(d in missing for d in prompt_diphones(prompt, pron)):
        return None
    while len(prompt) < MIN_WORDS:
        w, _ = pick(prev, short, len(prompt) + 1 >= MIN_WORDS)
        if w is None:
            break
        prompt.append(w)
        used.add(w)
        prev = pron[w][-1]
    # A missing phone-to-pause diphone needs its word at the prompt's end.
    ending = [w for w in short if w not in used and (pron[w][-1], PAU) in missing]
    if (prev, PAU) not in missing and ending and len(prompt) < MAX_WORDS:
        prompt.append(ending[0])
        used.add(ending[0])
    return prompt


def choose(pron, target=None, have=None):
    """Prompts (lists of words) that cover target (default: every reachable
    diphone) beyond the diphones in have."""
    missing = set(reachable_diphones(pron) if target is None else target)
    if have:
        missing -= set(have)
    prompts = []
    words = _cover_words(pron, missing.copy())
    prompts += _pack(words, pron, missing)
    short = set(w for w, p in pron.items() if len(p) <= 4)
    # Phones that few short words begin or end with still need junctions:
    # add the shortest words that do, whatever their length.
    by_len = sorted(pron, key=lambda w: (len(pron[w]), w))
    for edge in (0, -1):
        seen = {}
        for w in by_len:
            k = pron[w][edge]
            if seen.get(k, 0) < 3:
                seen[k] = seen.get(k, 0) + 1
                short.add(w)
    short = sorted(short, key=lambda w: (len(pron[w]), w))
    used = {w for p in prompts for w in p}
    stuck = 0
    while missing and stuck < 3:
        before = len(missing)
        prompt = _chain(pron, missing, short, used)
        if prompt is None or len(prompt) < MIN_WORDS:
            used.clear()  # words may come back once every short word was used
            stuck += 1
            continue
        for d in prompt_diphones(prompt, pron):
            missing.discard(d)
        prompts.append(prompt)
        stuck = 0 if len(missing) < before else stuck + 1
    return prompts, missing
