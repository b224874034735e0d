// What icvconv knows of a code from its name alone: how its input is cut
// into units, whether it is a Unicode form, and how hex text ("IL--XX",
// "NI--XX") looks in it.  Everything else about a code is the module's.
#ifndef ICV_CLI_ICVCONV_CODES_H
#define ICV_CLI_ICVCONV_CODES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace icvconv {

// The family's codes, by their forms names in the family's list.
enum class Code {
#define ICV_CODE(name, forms, unit, order, unicode, output) forms,
#define ICV_PAIR(from, to)
#define ICV_ALIAS(alias, name)
#define ICV_REFUSED(name, nearest, why)
#include "family.def"
#undef ICV_REFUSED
#undef ICV_ALIAS
#undef ICV_PAIR
#undef ICV_CODE
    other, // a code this command does not know: bytes, nothing assumed
};

struct Form {
    Code code = Code::other;
    std::string name;
    size_t unit = 1;         // 2 or 4 for the unit forms, 1 for bytes
    bool big_endian = false; // of the units, when known
    bool marked = false;     // a leading byte-order mark chooses the order (UTF-16, UTF-32)
    bool order_known = true; // false for UTF-16 and UTF-32 before their first unit
    bool unicode = false;    // the units are Unicode code points

    bool wide() const { return unit == 4; }
    bool in_units() const { return unit > 1; }
};

// The form of a code named by its module name, an alias or either in any
// case; its name is the module name.
Form form_of(const std::string &name);

// A unit of the form at p (2 or 4 bytes).
uint32_t unit_value(const Form &f, const unsigned char *p);

// Settles a UTF-16 or UTF-32 form's byte order from the first bytes of its
// input, as the module does: a mark chooses, big-endian without one.  No
// effect on other forms.
void settle_order(Form &f, const unsigned char *p, size_t n);

inline constexpr size_t kHexTextUnits = 6;

// True when the n bytes at p begin with hex text in the form's units that
// the module would restore under a restore flag.  Unit forms restore
// either text under either flag; byte forms pair each text with its own
// flag and accept upper-case digits only, as do the unit forms.
bool is_hex_text(const Form &f, const unsigned char *p, size_t n, int flags);

// The longest prefix of the n bytes at p that can be converted now when
// more input may follow, without changing the result: with restore flags,
// never cut into hex text that is not wholly in hand.  A cut inside a
// character is fine: the module then stops with EINVAL and the rest is
// carried to the next read.
size_t convertible_prefix(const Form &f, const unsigned char *p, size_t n, int flags);

// The byte value a hex text names (the text is known to be one).
unsigned hex_text_byte(const Form &f, const unsigned char *p);

// The code point of the character at p (n bytes, a whole character of the
// form as the module consumed it), or -1 when the form is no Unicode form
// or the bytes are not one character of it.
long code_point_of(const Form &f, const unsigned char *p, size_t n);

bool is_unicode_scalar(uint32_t u);

// A Unicode code's byte-order mark: how U+FEFF is written in it.  UTF-16
// and UTF-32 write theirs big-endian, as they read input without one.  The
// UTF-16 codes count before the family has their modules, so that the
// guess can name them and a mark is handled alike once they come.
struct Mark {
    bool unicode = false; // the code is a Unicode form
    bool by_mark = false; // its reader takes the byte order from the mark itself
    std::string bytes;    // U+FEFF in the code
};
Mark mark_of(const std::string &name);

} // namespace icvconv

#endif
