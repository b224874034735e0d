// Help with code names: an unknown name gets the nearest known ones.
#ifndef ICV_CLI_ICVCONV_NAMES_H
#define ICV_CLI_ICVCONV_NAMES_H

#include <string>
#include <vector>

namespace icvconv {

// Whether a code name is the family's (a code or an alias, in any case)
// or a code of a module in the module directory.
bool known_code(const std::string &name);

// The known names nearest to an unknown one, by edit distance with case
// and punctuation folded ("sjs" is one edit from "SJIS"), each alias
// followed by the code it stands for; empty when none is near.
std::vector<std::string> nearest_codes(const std::string &name);

// "unknown code 'SJS'; did you mean SJIS, PCK? (icvconv -l lists them)"
std::string unknown_code_message(const std::string &name);

} // namespace icvconv

#endif
