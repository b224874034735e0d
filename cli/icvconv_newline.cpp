// --newline: line ends of the output rewritten unit by unit.
#include "icvconv_newline.h"

#include <cstring>

namespace icvconv {

LineEnds::LineEnds(Newline mode, size_t unit, bool big_endian)
    : mode_(mode), unit_(unit == 2 || unit == 4 ? unit : 1), big_endian_(big_endian) {}

uint32_t LineEnds::unit_at(const char *p) const {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    uint32_t v = 0;
    for (size_t i = 0; i < unit_; ++i)
        v |= static_cast<uint32_t>(b[big_endian_ ? unit_ - 1 - i : i]) << (8 * i);
    return v;
}

char *LineEnds::put_line_end(char *o) const {
    const auto put = [this](char *at, unsigned char c) {
        std::memset(at, 0, unit_);
        at[big_endian_ ? unit_ - 1 : 0] = static_cast<char>(c);
        return at + unit_;
    };
    if (mode_ == Newline::crlf) return put(put(o, '\r'), '\n');
    return put(o, mode_ == Newline::cr ? '\r' : '\n');
}

size_t LineEnds::rewrite(const char *p, size_t n, std::vector<char> &out) {
    if (n == 0) return 0;
    if (out.size() < 2 * n) out.resize(2 * n);
    char *o = out.data();
    const char *const end = p + n - n % unit_;
    while (p < end) {
        // Runs without a line end go across whole; in bytes that is the
        // usual case, one test a byte.
        const char *q = p;
        if (unit_ == 1) {
            while (q < end && (static_cast<unsigned char>(*q) > '\r' || (*q != '\r' && *q != '\n')))
                ++q;
        } else {
            for (uint32_t v; q < end && (v = unit_at(q)) != '\r' && v != '\n';)
                q += unit_;
        }
        if (q != p) {
            std::memcpy(o, p, static_cast<size_t>(q - p));
            o += q - p;
            after_cr_ = false;
            p = q;
        }
        if (p == end) break;
        const bool cr = unit_at(p) == '\r';
        if (cr || !after_cr_) o = put_line_end(o); // an LF after a CR is its CRLF's
        after_cr_ = cr;
        p += unit_;
    }
    // Whole units always; a stray tail goes as it is.
    const size_t tail = n % unit_;
    std::memcpy(o, end, tail);
    o += tail;
    return static_cast<size_t>(o - out.data());
}

} // namespace icvconv
