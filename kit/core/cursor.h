// The cursor value: the four cursors of a conversion travel together, with
// what the unit in hand has counted and the output designation it leaves.
// Internal readers, writers and policies work on a Cursor and answer with a
// Status; only the exported adapters (and the loop) turn a Status into errno
// and write a Cursor back to the caller, and only on success.
#ifndef ICV_KIT_CURSOR_H
#define ICV_KIT_CURSOR_H

#include <icv/icv_module.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#define TOV_EXPORT __attribute__((visibility("default")))

namespace tov {

enum class Status : std::uint8_t {
    done,          // a character was read or written
    skipped,       // input consumed with nothing to deliver
    skipped_ilseq, // the same, after a policy took illegal input (errno EILSEQ)
    too_big,       // E2BIG
    illegal,       // EILSEQ
    incomplete,    // EINVAL
};

constexpr bool failed(Status s) { return s >= Status::too_big; }

inline void raise(Status s) {
    switch (s) {
    case Status::too_big:
        errno = E2BIG;
        break;
    case Status::illegal:
        errno = EILSEQ;
        break;
    case Status::incomplete:
        errno = EINVAL;
        break;
    case Status::skipped_ilseq:
        errno = EILSEQ;
        break;
    default:
        break;
    }
}

struct Cursor {
    char *in = nullptr;
    std::size_t inleft = 0;
    char *out = nullptr;
    std::size_t outleft = 0;
    std::uint32_t counted = 0; // non-identical conversions not yet committed
    std::int32_t shift = 0;    // ISO-2022-JP output designation after this unit

    Cursor() = default;
    Cursor(char *i, std::size_t il, char *o, std::size_t ol, const icv_state_t *cd)
        : in(i), inleft(il), out(o), outleft(ol), shift(cd->shift_state) {}

    // Folds what the unit counted and designated into the descriptor.
    void settle(icv_state_t *cd) const {
        cd->nonident_count += counted;
        cd->shift_state = shift;
    }
};

// Adapters for the exported helpers: copy the caller's cursors in, run the
// internal operation, write them back and settle only on success.  Any of
// the references may be absent (null) when the helper does not take it.
template <typename Op>
inline int at_edge(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft,
                   icv_state_t *cd, Op op, int ok = 0) {
    Cursor c(inbuf != nullptr ? *inbuf : nullptr, inbytesleft != nullptr ? *inbytesleft : 0,
             *outbuf, *outbytesleft, cd);
    const Status s = op(c);
    if (failed(s)) {
        raise(s);
        return -1;
    }
    if (inbuf != nullptr) *inbuf = c.in;
    if (inbytesleft != nullptr) *inbytesleft = c.inleft;
    *outbuf = c.out;
    *outbytesleft = c.outleft;
    cd->nonident_count += c.counted;
    if (s == Status::skipped_ilseq) errno = EILSEQ;
    return s == Status::done ? ok : 0;
}

} // namespace tov

#endif // ICV_KIT_CURSOR_H
