// The code names users type, and the module names they stand for: names
// match without regard to case, and the common aliases of the family's
// codes resolve to one module name each (the codes and aliases are the
// family's list, modules/family_list.h).
#ifndef ICV_HOST_CODE_NAMES_H
#define ICV_HOST_CODE_NAMES_H

namespace icvhost {

// The module code name `name` stands for: the family's code whose name or
// alias it matches ignoring case, or `name` itself.
const char *canonical_code(const char *name);

} // namespace icvhost

#endif // ICV_HOST_CODE_NAMES_H
