/* The scripting module _tessaline_pmod: synthesis with prosody
 * modification (KLMRPMOD_spurt_synth) and the modification alone
 * (KLMRPMOD_pmod).
 *
 * The module defines no classes and makes none of the records it takes:
 * the utterance, the two search records and the audio buffer come from
 * the sibling module "tessaline" and are recognised through the binding
 * runtime's type table, which every module built like this one shares
 * (module "swig_runtime_data4", attribute "type_pointer_capsule"; the
 * first module imported creates it).  Both modules must therefore be
 * generated the same way: no -builtin, no -threads, no type-table name.
 * Records are borrowed for the call and never freed here; the interpreter
 * lock is held throughout. */
%module tessaline_pmod

%{
#include "pmod/KLMRPMOD_app.h"
#include "pmod/pmod.h"
%}

%include "pmod/char_arg.i"

/* The records are opaque: only their pointer types are known here. */
typedef struct KLMR_abuf KLMR_abuf;
typedef struct KLMR_spurt KLMR_spurt;
typedef struct KLMR_lexicon_search KLMR_lexicon_search;
typedef struct KLMR_lts_search KLMR_lts_search;


%feature("docstring") KLMRPMOD_pmod "KLMRPMOD_pmod(KLMR_abuf ab) -> int";
int KLMRPMOD_pmod(KLMR_abuf *ab);

%feature("docstring") KLMRPMOD_spurt_synth "KLMRPMOD_spurt_synth(char spurtxml, KLMR_spurt spurt, KLMR_lexicon_search lxsrch, \n    KLMR_lts_search ltssrch, KLMR_abuf abuf) -> int";
int KLMRPMOD_spurt_synth(const char *spurtxml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                         KLMR_lts_search *ltssrch, KLMR_abuf *abuf);
