// The pronouncing lexicon read by the builder: Festival's compiled form of
// the CMU lexicon, one entry a line:
//   ("word" pos (((ph ph) stress) ((ph) stress) ...))
#ifndef TESSALINE_TOOLS_VOICEBUILD_LEXICON_H
#define TESSALINE_TOOLS_VOICEBUILD_LEXICON_H

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vb {

struct LexEntry {
  std::string word;
  std::vector<std::string> phones;
  std::vector<int> stress;  // per phone: the syllable's stress on its vowel, -1 elsewhere
};

struct Lexicon {
  std::vector<LexEntry> entries;                        // file order
  std::unordered_map<std::string, std::vector<int>> by_word;  // entry indices
  std::set<std::string> phones, vowels;
};

// Reads the lexicon file; false with *err naming the file when it holds no
// entry.  A syllable's vowel is its phone that starts with a vowel letter
// (the lexicon's phone names are ARPAbet).
bool read_lexicon(const std::string &path, Lexicon *lex, std::string *err);

// The engine's pronunciation text: phones separated by spaces, each vowel
// followed by its stress digit ("hh ah0 l ow1").
std::string pron_text(const LexEntry &e);

}  // namespace vb

#endif
