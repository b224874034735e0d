// The code names users type, and the module names they stand for: names
// match without regard to case, and the common aliases of the family's
// codes resolve to one module name each (the codes and aliases are the
// family's list, modules/family_list.h).
#ifndef ICV_HOST_CODE_NAMES_H
#define ICV_HOST_CODE_NAMES_H

#include "internal.h"

namespace icvhost {

// The module code name `name` stands for: the family's code whose name or
// alias it matches ignoring case, or `name` itself.
const char *canonical_code(const char *name);

// Refuses a name of a charset that no code here is (eucJP-ms, ...), with
// the nearest code and why it is not that charset.
Refusal check_refused(const char *tocode, const char *fromcode);

} // namespace icvhost

#endif // ICV_HOST_CODE_NAMES_H
