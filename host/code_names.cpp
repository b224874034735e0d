// Code names resolved through the family's list (see the header).
#include "code_names.h"

#include "family_list.h"

#include <strings.h>

#include <cerrno>
#include <string>

namespace icvhost {

const char *canonical_code(const char *name) {
    for (const icv::family::Code &code : icv::family::kCodes)
        if (strcasecmp(name, code.name) == 0) return code.name;
    // Aliases come second, so a code's own name wins over an alias spelled the same.
    for (const icv::family::Alias &a : icv::family::kAliases)
        if (strcasecmp(name, a.alias) == 0) return a.name;
    // This is the caller's own pointer, not the list's, so the result lives no longer than `name`
    // does.
    return name;
}

Refusal check_refused(const char *tocode, const char *fromcode) {
    // fromcode is looked up first, so when both names are refused the message is about fromcode.
    for (const char *name : {fromcode, tocode})
        for (const icv::family::Refused &r : icv::family::kRefused)
            if (strcasecmp(name, r.name) == 0)
                return {EINVAL, std::string("no code here is ") + name + ": " + r.why +
                                    "; the nearest code is " + r.nearest};
    return {};
}

} // namespace icvhost
