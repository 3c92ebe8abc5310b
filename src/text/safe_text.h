#pragma once

#include <string>
#include <string_view>

#include "meldrix/meldrix.h"

namespace meldrix {

// A song's title comes from its file's name, and its words from its records, which may hold
// anything: these make them safe for a text output, so that nothing in them ends the line or the
// tag they stand in, or starts another.

// The title in UTF-8. A name that is not UTF-8 is read in the words' code page when one is known
// (an old collection's names are in its words' code page); without one, each byte that starts no
// character becomes U+FFFD. Control characters and line or paragraph separators become spaces.
std::string titleInUtf8(std::string_view name, const WordsEncoding* codePage);

// The title as the name's own bytes, for a file whose words keep theirs: control bytes become
// spaces.
std::string titleAsBytes(std::string_view name);

// Words in UTF-8 as a line of a text file holds them: a tab as a space, every other control
// character (a NUL, a bell, C1 controls, the line and paragraph separators) left out.
std::string wordsInLine(std::string_view words);

}  // namespace meldrix
