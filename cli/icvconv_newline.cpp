// --newline: line ends of the output rewritten unit by unit.
#include "icvconv_newline.h"

#include <cstring>

namespace icvconv {

LineEnds::LineEnds(Newline mode, size_t unit, bool big_endian)
    : mode_(mode), unit_(unit == 2 || unit == 4 ? unit : 1), big_endian_(big_endian) {
    cr_[big_endian_ ? unit_ - 1 : 0] = '\r';
    lf_[big_endian_ ? unit_ - 1 : 0] = '\n';
}

uint32_t LineEnds::unit_at(const char *p) const {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    uint32_t v = 0;
    for (size_t i = 0; i < unit_; ++i)
        v |= static_cast<uint32_t>(b[big_endian_ ? unit_ - 1 - i : i]) << (8 * i);
    return v;
}

// The first unit from q on that is a CR or an LF, compared as the bytes
// they are in memory: no byte order to undo per unit.
template <typename U>
const char *LineEnds::skip_text(const char *q, const char *end) const {
    U cr, lf;
    std::memcpy(&cr, cr_, sizeof cr);
    std::memcpy(&lf, lf_, sizeof lf);
    for (; q < end; q += sizeof(U)) {
        U v;
        std::memcpy(&v, q, sizeof v);
        if (v == cr || v == lf) break;
    }
    return q;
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
        } else if (unit_ == 4) {
            q = skip_text<uint32_t>(q, end);
        } else {
            q = skip_text<uint16_t>(q, end);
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
