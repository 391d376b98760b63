// Reading the pronouncing lexicon; see lexicon.h.
#include "tools/voicebuild/lexicon.h"

#include <fstream>

namespace vb {
namespace {

// Reads a parenthesised lexicon line by line into entries of phones with a stress on each
// syllable's vowel, and writes such an entry back as text. A line that is not an entry, or cannot
// be parsed, is skipped without an error; only an unreadable file or one that yields nothing
// fails. The phone and vowel sets grow from the accepted entries alone.
bool vowel_name(const std::string &p) { return !p.empty() && std::string("aeiou").find(p[0]) != std::string::npos; }

// Parses the syllable list "(((ph ph) 1) ((ph) 0))" starting at s[i].
bool parse_syllables(const std::string &s, size_t i, LexEntry *e) {
  while (i < s.size()) {
    // Two brackets open a syllable and its phone list together. In "((ah) 0) ((l ow) 1)" the first
    // round takes "ah" and 0, then continues behind the syllable's closing bracket.
    size_t open = s.find("((", i);
    if (open == std::string::npos) break;
    size_t close = s.find(')', open);
    if (close == std::string::npos) return false;
    std::string body = s.substr(open + 2, close - open - 2);
    size_t end = s.find(')', close + 1);
    if (end == std::string::npos) return false;
    int stress = atoi(s.substr(close + 1, end - close - 1).c_str());
    size_t at = 0;
    bool had_vowel = false;
    while (at < body.size()) {
      size_t sp = body.find(' ', at);
      if (sp == std::string::npos) sp = body.size();
      if (sp > at) {
        std::string ph = body.substr(at, sp - at);
        // Only the first vowel-like phone of a syllable carries the stress; a second one gets -1
        // like a consonant.
        bool v = vowel_name(ph) && !had_vowel;
        had_vowel |= v;
        e->phones.push_back(ph);
        e->stress.push_back(v ? stress : -1);
      }
      at = sp + 1;
    }
    i = end + 1;
  }
  return !e->phones.empty();
}

}  // namespace

bool read_lexicon(const std::string &path, Lexicon *lex, std::string *err) {
  std::ifstream f(path);
  if (!f) {
    *err = path + ": cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(f, line)) {
    if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
    size_t q = line.find('"', 2);
    if (q == std::string::npos) continue;
    LexEntry e;
    e.word = line.substr(2, q - 2);
    size_t syl = line.find("(((", q);
    if (syl == std::string::npos || !parse_syllables(line, syl + 1, &e)) continue;
    for (size_t k = 0; k < e.phones.size(); k++) {
      lex->phones.insert(e.phones[k]);
      if (e.stress[k] >= 0) lex->vowels.insert(e.phones[k]);
    }
    // The index is the size before the push, and the word is used before the entry is moved away.
    lex->by_word[e.word].push_back((int)lex->entries.size());
    lex->entries.push_back(std::move(e));
  }
  if (lex->entries.empty()) {
    *err = path + ": no lexicon entries";
    return false;
  }
  return true;
}

std::string pron_text(const LexEntry &e) {
  std::string out;
  for (size_t k = 0; k < e.phones.size(); k++) {
    if (k) out += ' ';
    out += e.phones[k];
    if (e.stress[k] >= 0) out += (char)('0' + (e.stress[k] > 2 ? 2 : e.stress[k]));
  }
  return out;
}

}  // namespace vb
