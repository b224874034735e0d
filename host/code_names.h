// The code names users type, and the module names they stand for: names
// match without regard to case, and the common aliases of the family's
// codes resolve to one module name each.
#ifndef ICV_HOST_CODE_NAMES_H
#define ICV_HOST_CODE_NAMES_H

#include <cstddef>

namespace icvhost {

struct Alias {
    const char *alias;
    const char *code; // the code name in module file names
};

// Every alias, in the order -l shows them.
const Alias *aliases(std::size_t &count);

// The module code name `name` stands for: the family's code whose name or
// alias it matches ignoring case, or `name` itself.
const char *canonical_code(const char *name);

} // namespace icvhost

#endif // ICV_HOST_CODE_NAMES_H
