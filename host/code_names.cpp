// The family's codes and their aliases, from the family's list (see the
// header).
#include "code_names.h"

#include <strings.h>

namespace icvhost {
namespace {

constexpr Alias kAliases[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output)
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name) {alias, name},
#include "family.def"
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

constexpr const char *kCodes[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output) name,
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name)
#include "family.def"
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

} // namespace

const Alias *aliases(std::size_t &count) {
    count = sizeof kAliases / sizeof kAliases[0];
    return kAliases;
}

const char *canonical_code(const char *name) {
    for (const char *code : kCodes)
        if (strcasecmp(name, code) == 0) return code;
    for (const Alias &a : kAliases)
        if (strcasecmp(name, a.alias) == 0) return a.code;
    return name;
}

} // namespace icvhost
