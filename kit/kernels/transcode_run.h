// The fast road of a module between two Unicode forms: every character
// maps to itself, so there is no table to look up, and the run is one
// transcoding kernel (transcode.h) from the reader's present input shape to
// the writer's present output shape.  Until both are known (a UTF-16 or
// UTF-32 input whose byte order is not settled, a marked output whose mark
// is not out) the plain road goes first; what the kernel stops at goes to
// it as well.
#ifndef ICV_KIT_TRANSCODE_RUN_H
#define ICV_KIT_TRANSCODE_RUN_H

#include "core/conversion_loop.h"
#include "core/cursor.h"
#include "kernels/ascii_kernels.h"
#include "kernels/transcode.h"

namespace tov {

template <class Conv>
concept Transcodes = requires(const icv_state_t *cd, std::int32_t shift) {
    { Conv::In::transcode_input(cd) } -> std::same_as<int>;
    { Conv::Out::transcode_output(shift) } -> std::same_as<int>;
};

template <class Conv>
struct TranscodeRun {
    static_assert(!Conv::kHistory && !Conv::Out::kEscapeIsNotText);
    unsigned stops = 0;

    explicit TranscodeRun(const icv_state_t *cd) {
        if (cd->str_mode == 1 && (cd->flags & BHV_IGNORE_NUL) == 0) stops |= kStopNul;
        if ((cd->flags & BHV_RESTORE_FLAGS) != 0) stops |= kStopHex;
    }

    bool operator()(Cursor &c, icv_state_t *cd) const {
        const int in = Conv::In::transcode_input(cd);
        const int out = Conv::Out::transcode_output(c.shift);
        if (in < 0 || out < 0) return false;
        const unsigned shape =
            transcode_shape(static_cast<UnicodeShape>(in), static_cast<UnicodeShape>(out));
        const TranscodeDone d = transcode(shape, {ubytes(c.in), c.inleft, c.out, c.outleft, stops});
        if (d.in == 0) return false;
        c.in += d.in;
        c.inleft -= d.in;
        c.out += d.out;
        c.outleft -= d.out;
        return true;
    }
};

} // namespace tov

#endif // ICV_KIT_TRANSCODE_RUN_H
