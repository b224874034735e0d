// The family's list (family.def) for C++ readers: each code with what its
// line says, and each pair, in the list's order.
#ifndef ICV_MODULES_FAMILY_LIST_H
#define ICV_MODULES_FAMILY_LIST_H

#include <cstddef>
#include <string>
#include <vector>

namespace icv::family {

enum class CodeId {
#define ICV_CODE(name, forms, unit, order, unicode, output) forms,
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name)
#define ICV_REFUSED(name, nearest, why)
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

enum class Order { le, be, mark, none };

struct Code {
    const char *name;
    std::size_t unit; // bytes per input unit
    Order order;
    bool unicode;
};

inline constexpr Code kCodes[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output)                                        \
    {name, unit, Order::order, unicode != 0},
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name)
#define ICV_REFUSED(name, nearest, why)
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

constexpr const Code &code(CodeId id) { return kCodes[static_cast<std::size_t>(id)]; }

struct Pair {
    CodeId from, to;
};

inline constexpr Pair kPairs[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output)
#define ICV_PAIR(from, to) {CodeId::from, CodeId::to},
#define ICV_ALIAS(alias, name)
#define ICV_REFUSED(name, nearest, why)
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

struct Alias {
    const char *alias;
    const char *name; // of the code
};

inline constexpr Alias kAliases[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output)
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name) {alias, name},
#define ICV_REFUSED(name, nearest, why)
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

// A name of a charset no code here is: refused, with the nearest code and
// why it is not that charset.
struct Refused {
    const char *name;
    const char *nearest; // a code's name
    const char *why;
};

inline constexpr Refused kRefused[] = {
#define ICV_CODE(name, forms, unit, order, unicode, output)
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name)
#define ICV_REFUSED(name, nearest, why) {name, nearest, why},
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
};

// The module's name: <from>_TO_<to>.
inline std::string module_name(const Pair &p) {
    return std::string(code(p.from).name) + "_TO_" + code(p.to).name;
}

inline std::vector<std::string> module_names() {
    std::vector<std::string> names;
    for (const Pair &p : kPairs)
        names.push_back(module_name(p));
    return names;
}

} // namespace icv::family

#endif // ICV_MODULES_FAMILY_LIST_H
