// Alignment of letters to phones and fragment counting; see lts_learn.h.
#include "tools/voicebuild/lts_learn.h"

#include <math.h>

#include <algorithm>
#include <unordered_map>

namespace vb {
namespace {

// Learns spelling rules in two stages. First it alternates between aligning each word's letters to
// its phones at the lowest cost and re-estimating those costs from the alignments, starting from a
// rough guess by relative position. Then the final alignments are cut into letter fragments, whose
// pronunciations are counted and thinned out to rules, together with a fallback phone per letter
// and the usual stress digits per number of vowels. Words and ties are put in a fixed order, so
// that hash table order does not decide the result.
struct Word {
  std::string letters;
  std::vector<int> phones;  // phone ids
  std::string stress;       // digits of its vowels
};

// Emission costs (negative log probabilities) of letter -> nothing, one
// phone, two phones; re-estimated from the alignments.
struct Costs {
  int np;
  std::vector<double> eps, one, two;  // [letter], [letter][p], [letter][p][q]
  // Letters index by byte value, hence 256 rows; with 40 phones the pair table holds 256 * 40 * 40
  // = 409600 costs.
  explicit Costs(int n) : np(n), eps(256, 0), one(256 * n, 0), two(256 * n * n, 0) {}
  double &o(int l, int p) { return one[l * np + p]; }
  double &t(int l, int p, int q) { return two[(l * np + p) * np + q]; }
};

// Moves per letter: 0 phones, 1 phone, 2 phones.
std::vector<int> align_word(const Word &w, Costs &c) {
  int L = (int)w.letters.size(), P = (int)w.phones.size();
  const double inf = 1e30;
  // Cell (i, j) is the lowest cost of giving the first i letters exactly the first j phones; back
  // holds the move that reached it.
  std::vector<double> d((L + 1) * (P + 1), inf);
  std::vector<int> back((L + 1) * (P + 1), -1);
  auto at = [&](int i, int j) -> double & { return d[i * (P + 1) + j]; };
  at(0, 0) = 0;
  for (int i = 0; i < L; i++) {
    int l = (unsigned char)w.letters[i];
    for (int j = 0; j <= P; j++) {
      double base = at(i, j);
      if (base >= inf) continue;
      auto relax = [&](int jj, double cost, int move) {
        if (base + cost < at(i + 1, jj)) {
          at(i + 1, jj) = base + cost;
          back[(i + 1) * (P + 1) + jj] = move;
        }
      };
      relax(j, c.eps[l], 0);
      if (j < P) relax(j + 1, c.o(l, w.phones[j]), 1);
      if (j + 1 < P) relax(j + 2, c.t(l, w.phones[j], w.phones[j + 1]), 2);
    }
  }
  // No path exists when the phones outnumber twice the letters, such as five phones for two
  // letters; the empty result marks the word as unaligned.
  if (at(L, P) >= inf) return {};
  std::vector<int> moves(L);
  // The moves are read backwards from the full word, each telling how many phones to step back.
  for (int i = L, j = P; i > 0; i--) {
    int m = back[i * (P + 1) + j];
    moves[i - 1] = m;
    j -= m;
  }
  return moves;
}

void estimate(const std::vector<Word> &words, const std::vector<std::vector<int>> *moves,
              Costs &c) {
  int np = c.np;
  // The small starting counts keep every probability above zero, so that no logarithm is infinite
  // and unseen pairings stay possible at a high cost.
  std::vector<double> ne(256, 0.1), n1(256 * np, 0.1), n2(256 * np * np, 0.01), tot(256, 0);
  for (size_t k = 0; k < words.size(); k++) {
    const Word &w = words[k];
    int L = (int)w.letters.size(), P = (int)w.phones.size();
    if (!moves) {
      // First pass: every phone near a letter's relative position counts.
      for (int i = 0; i < L; i++) {
        int l = (unsigned char)w.letters[i];
        for (int j = 0; j < P; j++)
          if (fabs((i + 0.5) / L - (j + 0.5) / P) < 0.2) n1[l * np + w.phones[j]] += 1;
        // Words with more letters than phones make silent letters likelier.
        ne[l] += L > P ? 1 : 0.2;
      }
      continue;
    }
    const std::vector<int> &m = (*moves)[k];
    if (m.empty()) continue;
    for (int i = 0, j = 0; i < L; i++) {
      int l = (unsigned char)w.letters[i];
      if (m[i] == 0) ne[l] += 1;
      if (m[i] == 1) n1[l * np + w.phones[j]] += 1;
      if (m[i] == 2) n2[(l * np + w.phones[j]) * np + w.phones[j + 1]] += 1;
      j += m[i];
    }
  }
  for (int l = 0; l < 256; l++) {
    tot[l] = ne[l];
    for (int p = 0; p < np; p++) tot[l] += n1[l * np + p];
    for (int p = 0; p < np * np; p++) tot[l] += n2[l * np * np + p];
    c.eps[l] = -log(ne[l] / tot[l]);
    for (int p = 0; p < np; p++) c.o(l, p) = -log(n1[l * np + p] / tot[l]);
    // The added 2.0 discourages giving one letter two phones where another split costs about the
    // same.
    for (int p = 0; p < np * np; p++) c.two[l * np * np + p] = -log(n2[l * np * np + p] / tot[l]) + 2.0;
  }
}

}  // namespace

LtsModel learn_lts(const Lexicon &lex) {
  std::vector<std::string> names(lex.phones.begin(), lex.phones.end());
  std::unordered_map<std::string, int> id;
  for (size_t i = 0; i < names.size(); i++) id[names[i]] = (int)i;
  std::vector<Word> words;
  for (const auto &kv : lex.by_word) {
    const std::string &s = kv.first;
    if (s.empty() || s.size() > 30 ||
        s.find_first_not_of("abcdefghijklmnopqrstuvwxyz'") != std::string::npos)
      continue;
    const LexEntry &e = lex.entries[kv.second[0]];
    Word w;
    w.letters = s;
    for (size_t k = 0; k < e.phones.size(); k++) {
      w.phones.push_back(id[e.phones[k]]);
      if (e.stress[k] >= 0) w.stress += (char)('0' + std::min(e.stress[k], 2));
    }
    words.push_back(std::move(w));
  }
  std::sort(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.letters < b.letters; });
  int np = (int)names.size();
  Costs costs(np);
  estimate(words, nullptr, costs);
  std::vector<std::vector<int>> moves(words.size());
  for (int iter = 0; iter < 4; iter++) {
    // The fragments below use the alignments of the fourth round; the estimate after it changes
    // only the costs.
    for (size_t k = 0; k < words.size(); k++) moves[k] = align_word(words[k], costs);
    estimate(words, &moves, costs);
  }
  LtsModel model;
  // Fragment counts: key -> pron -> words.
  std::unordered_map<std::string, std::unordered_map<std::string, int>> counts;
  std::map<char, std::map<std::string, int>> letter_phone;
  std::map<int, std::map<std::string, int>> patterns;
  size_t aligned = 0;
  for (size_t k = 0; k < words.size(); k++) {
    const Word &w = words[k];
    const std::vector<int> &m = moves[k];
    if (m.empty()) continue;
    aligned++;
    patterns[(int)w.stress.size()][w.stress]++;
    int L = (int)w.letters.size();
    std::vector<std::string> per(L);
    for (int i = 0, j = 0; i < L; i++) {
      for (int q = 0; q < m[i]; q++) per[i] += (per[i].empty() ? "" : " ") + names[w.phones[j + q]];
      if (m[i] == 1) letter_phone[w.letters[i]][per[i]]++;
      j += m[i];
    }
    for (int i = 0; i < L; i++) {
      std::string pron;
      for (int n = 1; n <= kMaxFragment && i + n <= L; n++) {
        // pron grows with the fragment: if c gives k, a gives ae and t gives t, the fragments c,
        // ca and cat of "cat" count k, k ae and k ae t. A silent letter adds nothing.
        if (!per[i + n - 1].empty()) pron += (pron.empty() ? "" : " ") + per[i + n - 1];
        std::string frag = w.letters.substr(i, n);
        std::string left = i == 0 ? "^" : w.letters.substr(i - 1, 1);
        std::string right = i + n == L ? "$" : w.letters.substr(i + n, 1);
        counts[left + "_" + frag + "_" + right][pron]++;
        // The same fragment is counted once more without context, for use in any surroundings.
        counts["?_" + frag + "_?"][pron]++;
      }
    }
  }
  for (auto &kv : counts) {
    int total = 0, best = 0;
    const std::string *bp = nullptr;
    for (auto &pc : kv.second) {
      total += pc.second;
      // A tie goes to the pronunciation first in alphabetical order, whatever order the hash table
      // yields.
      if (pc.second > best || (pc.second == best && bp && pc.first < *bp)) {
        best = pc.second;
        bp = &pc.first;
      }
    }
    bool wild = kv.first[0] == '?';
    // Context rules need a few words and a clear majority; the context-free
    // ones of single letters always stay, so that every letter has a rule.
    size_t letters = kv.first.size() - 4;
    // With 10 occurrences the winner needs at least 7; a fragment whose winner is silent gives no
    // rule.
    bool keep = bp && !bp->empty() &&
                ((wild && letters == 1) || (total >= 3 && best * 10 >= total * 7));
    if (keep) model.rules.push_back({kv.first, *bp, best});
  }
  std::sort(model.rules.begin(), model.rules.end(),
            [](const LtsRule &a, const LtsRule &b) { return a.key < b.key; });
  for (auto &lp : letter_phone) {
    int best = 0;
    for (auto &pc : lp.second)
      if (pc.second > best) {
        best = pc.second;
        model.backoff[lp.first] = pc.first;
      }
  }
  for (auto &pp : patterns) {
    int best = 0;
    for (auto &sc : pp.second)
      if (sc.second > best) {
        best = sc.second;
        model.stress_patterns[pp.first] = sc.first;
      }
  }
  model.aligned_share = words.empty() ? 0 : (double)aligned / (double)words.size();
  return model;
}

}  // namespace vb
