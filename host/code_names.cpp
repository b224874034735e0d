// Code names resolved through the family's list (see the header).
#include "code_names.h"

#include "family_list.h"

#include <strings.h>

namespace icvhost {

const char *canonical_code(const char *name) {
    for (const icv::family::Code &code : icv::family::kCodes)
        if (strcasecmp(name, code.name) == 0) return code.name;
    for (const icv::family::Alias &a : icv::family::kAliases)
        if (strcasecmp(name, a.alias) == 0) return a.name;
    return name;
}

} // namespace icvhost
