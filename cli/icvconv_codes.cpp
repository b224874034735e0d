// Code names and the little the command must know of each form.
#include "icvconv_codes.h"

#include "icvconv_utf8.h"

#include "family_list.h"

#include <icv/icvhost.h>

#include <cstring>
#include <strings.h>
#include <iterator>

namespace icvconv {

namespace {

// The command's codes are the family's, in the list's order.
static_assert(static_cast<std::size_t>(Code::other) == std::size(icv::family::kCodes));

bool is_hex_digit(uint32_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'); }

unsigned digit_value(uint32_t u) { return u <= '9' ? u - '0' : u - 'A' + 10; }

// The i-th character of the text at p, in the form's units.
uint32_t text_char(const Form &f, const unsigned char *p, size_t i) {
    return f.in_units() ? unit_value(f, p + f.unit * i) : p[i];
}

} // namespace

Mark mark_of(const std::string &given) {
    const char *canonical = icv_host_canonical(given.c_str());
    const std::string name = canonical != nullptr ? canonical : given;
    static constexpr struct {
        const char *name;
        bool by_mark;
        const char *bytes;
        size_t len;
    } kMarks[] = {
        {"UTF-8", false, "\xEF\xBB\xBF", 3},        {"UTF-16LE", false, "\xFF\xFE", 2},
        {"UTF-16BE", false, "\xFE\xFF", 2},         {"UTF-16", true, "\xFE\xFF", 2},
        {"UTF-32LE", false, "\xFF\xFE\x00\x00", 4}, {"UTF-32BE", false, "\x00\x00\xFE\xFF", 4},
        {"UTF-32", true, "\x00\x00\xFE\xFF", 4},
    };
    for (const auto &m : kMarks)
        if (strcasecmp(name.c_str(), m.name) == 0)
            return {true, m.by_mark, std::string(m.bytes, m.len)};
    return {};
}

Form form_of(const std::string &given) {
    // An alias or a name in another case is the code it stands for: the
    // units, the order and hex text are the canonical code's.
    const char *canonical = icv_host_canonical(given.c_str());
    const std::string name = canonical != nullptr ? canonical : given;
    Form f;
    f.name = name;
    using icv::family::Order;
    for (std::size_t i = 0; i < std::size(icv::family::kCodes); ++i) {
        const icv::family::Code &k = icv::family::kCodes[i];
        if (name != k.name) continue;
        f.code = static_cast<Code>(i);
        f.unit = k.unit;
        f.big_endian = k.order == Order::be || k.order == Order::mark;
        f.unicode = k.unicode;
        f.marked = k.order == Order::mark;
        f.order_known = !f.marked;
    }
    return f;
}

uint32_t unit_value(const Form &f, const unsigned char *p) {
    if (f.unit == 2)
        return f.big_endian ? static_cast<uint32_t>(p[0]) << 8 | p[1]
                            : static_cast<uint32_t>(p[1]) << 8 | p[0];
    if (f.big_endian)
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void settle_order(Form &f, const unsigned char *p, size_t n) {
    if (f.order_known || n < f.unit) return;
    f.order_known = true;
    f.big_endian = !(p[0] == 0xFF && p[1] == 0xFE && (f.unit == 2 || (p[2] == 0 && p[3] == 0)));
}

bool is_hex_text(const Form &f, const unsigned char *p, size_t n, int flags) {
    if ((flags & BHV_RESTORE_FLAGS) == 0 || n < kHexTextUnits * f.unit) return false;
    const uint32_t a = text_char(f, p, 0), b = text_char(f, p, 1);
    const bool il = a == 'I' && b == 'L', ni = a == 'N' && b == 'I';
    if (f.in_units()
            ? !(il || ni)
            : !((il && (flags & BHV_ILSEQ_UNHEX) != 0) || (ni && (flags & BHV_NONID_UNHEX) != 0)))
        return false;
    return text_char(f, p, 2) == '-' && text_char(f, p, 3) == '-' &&
           is_hex_digit(text_char(f, p, 4)) && is_hex_digit(text_char(f, p, 5));
}

unsigned hex_text_byte(const Form &f, const unsigned char *p) {
    return digit_value(text_char(f, p, 4)) << 4 | digit_value(text_char(f, p, 5));
}

size_t convertible_prefix(const Form &f, const unsigned char *p, size_t n, int flags) {
    const size_t whole = n - n % f.unit;
    if ((flags & BHV_RESTORE_FLAGS) == 0) return whole;
    // Walk the units, stepping over whole texts, and stop before the first
    // 'I' or 'N' whose text is not wholly here.  No text can begin inside
    // a whole one, so stepping over it never hides a start the module sees.
    const size_t text = kHexTextUnits * f.unit;
    size_t pos = 0;
    while (pos < whole) {
        const uint32_t u = text_char(f, p + pos, 0);
        if (u == 'I' || u == 'N') {
            if (whole - pos < text) return pos;
            if (is_hex_text(f, p + pos, whole - pos, BHV_RESTORE_FLAGS)) {
                pos += text;
                continue;
            }
        }
        pos += f.unit;
    }
    return whole;
}

bool is_unicode_scalar(uint32_t u) {
    return u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF) && u != 0xFFFE && u != 0xFFFF;
}

long code_point_of(const Form &f, const unsigned char *p, size_t n) {
    if (!f.unicode || n == 0) return -1;
    if (f.wide()) {
        if (n != 4) return -1;
        const uint32_t u = unit_value(f, p);
        return is_unicode_scalar(u) ? static_cast<long>(u) : -1;
    }
    if (f.unit == 2) {
        const uint32_t u = unit_value(f, p);
        if (n == 2) return is_unicode_scalar(u) ? static_cast<long>(u) : -1;
        const uint32_t low = n == 4 ? unit_value(f, p + 2) : 0;
        if (u < 0xD800 || u > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return -1;
        return static_cast<long>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    }
    // UTF-8, checked as strictly as the module reads it.
    uint32_t cp;
    if (decode_utf8(p, n, cp) != n) return -1;
    return static_cast<long>(cp);
}

} // namespace icvconv
