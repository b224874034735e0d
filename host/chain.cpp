// Two-step conversion through a UTF-32LE pivot (see the header).
//
// Each round converts a slice of the input into the pivot and the pivot
// into the output.  When the output fills before the pivot is used up, the
// round is taken back: both descriptors return to their state before it,
// and the first step runs again with room for exactly the pivot units that
// fitted, so it stops at the unit boundary the caller must see; the second
// step then writes those units again.  Nothing is kept between calls.
#include "chain.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace icvhost {
namespace {

constexpr std::size_t kPivotBytes = 16384;
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
constexpr std::uint32_t kReplacementChar = 0xFFFD;

// A descriptor and its escape history, as they stood.
struct Saved {
    icv_state_t state;
    esc_hist_t history;
    void take(const icv_state_t *cd) {
        state = *cd;
        if (cd->esc_hist != nullptr) history = *cd->esc_hist;
    }
    void restore(icv_state_t *cd) const {
        esc_hist_t *hist = cd->esc_hist;
        *cd = state;
        if (hist != nullptr) *hist = history;
    }
};

std::size_t replacement_units(const char *p, std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        std::uint32_t u;
        std::memcpy(&u, p + i, 4);
        if (u == kReplacementChar) ++n; // pivot units are little-endian, as the host
    }
    return n;
}

} // namespace

// The first step's own codes without a character take the policies too, so
// that hex text names the caller's bytes; without a policy they become
// U+FFFD, which the second step substitutes.
int first_step_flags(int flags) { return flags; }

int second_step_flags(int flags) { return flags & BHV_NONID_POLICIES; }

void Chain::prepare() { pivot.resize(kPivotBytes); }

std::size_t Chain::convert(char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
    if (pivot.empty()) prepare();
    if (inbuf == nullptr || *inbuf == nullptr) {
        // A reset: the pivot form has no state to end; the output may.
        first(cd1, nullptr, nullptr, nullptr, nullptr);
        return second(cd2, nullptr, nullptr, outbuf, outbytesleft);
    }
    char *in = *inbuf;
    std::size_t inleft = *inbytesleft;
    char *out = *outbuf;
    std::size_t outleft = *outbytesleft;
    auto count = [&] { return cd1->nonident_count + cd2->nonident_count - recounted; };
    auto commit = [&] {
        *inbuf = in;
        *inbytesleft = inleft;
        *outbuf = out;
        *outbytesleft = outleft;
    };

    while (inleft > 0) {
        Saved s1, s2;
        s1.take(cd1);
        s2.take(cd2);
        char *in1 = in;
        std::size_t inleft1 = inleft;
        char *p = pivot.data();
        std::size_t pleft = pivot.size();
        const std::size_t r1 = first(cd1, &in1, &inleft1, &p, &pleft);
        const int err1 = errno;
        const std::size_t made = pivot.size() - pleft;

        char *q = pivot.data();
        std::size_t qleft = made;
        char *out2 = out;
        std::size_t outleft2 = outleft;
        const std::size_t r2 = second(cd2, &q, &qleft, &out2, &outleft2);
        if (r2 == kFailed) {
            const int err2 = errno;
            if (err2 != E2BIG) return kFailed; // the pivot is well-formed: not expected
            // Take the round back to the units that fitted.
            const std::size_t fitted = made - qleft;
            s1.restore(cd1);
            s2.restore(cd2);
            in1 = in;
            inleft1 = inleft;
            p = pivot.data();
            pleft = fitted;
            first(cd1, &in1, &inleft1, &p, &pleft);
            const std::size_t remade = fitted - pleft;
            q = pivot.data();
            qleft = remade;
            out2 = out;
            outleft2 = outleft;
            second(cd2, &q, &qleft, &out2, &outleft2);
            recounted += replacement_units(pivot.data(), remade);
            in = in1;
            inleft = inleft1;
            out = out2;
            outleft = outleft2;
            commit();
            errno = E2BIG;
            return kFailed;
        }
        // U+FFFD in the pivot is always the first step's non-identical
        // substitute: Japanese codes never decode to it.
        recounted += replacement_units(pivot.data(), made);
        in = in1;
        inleft = inleft1;
        out = out2;
        outleft = outleft2;
        commit();
        if (r1 == kFailed) {
            if (err1 == E2BIG && made > 0) continue; // the pivot was full
            errno = err1;
            return kFailed;
        }
        if (in1 == in && inleft1 != 0) break; // the first step stopped (U+0000 in a string)
    }
    return count();
}

} // namespace icvhost
