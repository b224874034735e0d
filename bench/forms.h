// The codes of the family, what each is called by the modules and by the
// peers, and the pairs the family serves.
#ifndef ICV_BENCH_FORMS_H
#define ICV_BENCH_FORMS_H

#include "family_list.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The family's codes, from the family's list.
using Form = icv::family::CodeId;

struct FormInfo {
    Form form;
    const char *name;  // in module names
    size_t unit;       // bytes a peer skips past an illegal unit
    bool unicode;      // a Unicode form
    Form peer;         // the form the peers read or write instead (wide characters: their bytes)
    const char *glibc; // glibc iconv's name
    const char *icu;   // ICU's name
};

const FormInfo &info(Form f);
inline bool is_wide(Form f) { return info(f).peer != f; }

struct Pair {
    Form from, to;
    std::string name() const;
};

// Every module of the family, in the family's list's order.
std::vector<Pair> family_pairs();

} // namespace bench

#endif
