// Letter-to-sound rules learned from a lexicon: each word's letters are
// aligned to its phones (a letter gives no phone, one phone or two), then
// every fragment of one to kMaxFragment letters with its two neighbouring
// characters (or word edges) as context is counted with the phones it was
// aligned to; fragments that are pronounced one way often enough become
// rules.
#ifndef TESSALINE_TOOLS_VOICEBUILD_LTS_LEARN_H
#define TESSALINE_TOOLS_VOICEBUILD_LTS_LEARN_H

#include <map>
#include <string>
#include <vector>

#include "tools/voicebuild/lexicon.h"

namespace vb {

const int kMaxFragment = 5;

struct LtsRule {
  std::string key;   // "L_letters_R", L and R a character, "^", "$" or "?" (any)
  std::string pron;  // phones without stress, space separated
  int count;         // words that showed it
};

struct LtsModel {
  std::vector<LtsRule> rules;
  std::map<char, std::string> backoff;                 // letter -> its commonest phone
  std::map<int, std::string> stress_patterns;          // vowels -> commonest stress digits
  double aligned_share = 0;  // share of the lexicon words that could be aligned
};

// Learns the rules from the lexicon's first entry of each plain word
// (letters a-z and the apostrophe).
LtsModel learn_lts(const Lexicon &lex);

}  // namespace vb

#endif
