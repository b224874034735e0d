// _icv_iconv driven the way a real caller drives it: the input cut into calls
// at fuzz-chosen places, fuzz-chosen output room for every call, resets and
// empty calls in between.  An incomplete tail (EINVAL) is carried into the
// next call, an illegal unit (EILSEQ) is skipped, E2BIG is answered with more
// room, and a reset ends the stream.  Every call is checked against the cursor, count and errno rules, and
// the whole stream against one call with ample room on a fresh descriptor.
#include "fuzz_support.h"

#include "../tests/support/stream_caller.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

constexpr int kKnownFlags = 0x7F03 | BHV_NONID_ESCAPES;

namespace st = icvtest::streaming;

struct Stream {
    st::Bytes out;
    uint32_t count = 0;
    size_t e2big = 0;
    size_t tail = 0; // bytes of an incomplete unit left at the end
};

// The fields a conversion call must leave alone (it changes only the count).
void check_untouched_fields(const icv_state_t *cd, int flags) {
    FUZZ_CHECK(cd->flags == flags);
    FUZZ_CHECK(cd->shift_state == 0 && cd->aux_state == 0 && cd->trivial == 0);
    FUZZ_CHECK(cd->bom_done == 1 && cd->little_endian == 1);
    FUZZ_CHECK(cd->replacement == 0x3F && cd->str_mode == 0 && cd->esc_hist == nullptr);
}

// The streaming caller on `cd`, every call checked against the cursor,
// count and errno rules (`ample`: the room always suffices).  An illegal
// unit is skipped whole; the reset at the end writes nothing.
st::Options checked(icv_state_t *cd, bool ample) {
    st::Options opt;
    opt.skip = 4;
    const int flags = cd->flags;
    opt.on_call = [cd, ample, flags, count = cd->nonident_count](const st::CallView &c) mutable {
        FUZZ_CHECK(c.cursors_agree && c.guard_intact && c.input_intact);
        FUZZ_CHECK(c.written % 4 == 0);
        check_untouched_fields(cd, flags);
        if (c.reset) {
            FUZZ_CHECK(c.ret == 0 && c.written == 0 && cd->nonident_count == count);
            return true;
        }
        FUZZ_CHECK(cd->nonident_count >= count);
        count = cd->nonident_count;
        const size_t inleft = c.given - c.consumed;
        if (!c.failed()) {
            FUZZ_CHECK(c.ret == cd->nonident_count);
            FUZZ_CHECK(inleft == 0); // outside a one-shot conversion success means all consumed
            return true;
        }
        FUZZ_CHECK(fuzz::errno_in(c.err, {EILSEQ, EINVAL, E2BIG}));
        if (c.err == EINVAL)
            FUZZ_CHECK((flags & BHV_REPLACE_INVALID) == 0 && inleft >= 1 && inleft <= 3);
        if (c.err == EILSEQ)
            FUZZ_CHECK((flags & BHV_ILSEQ_POLICIES) == 0 && inleft >= 4 &&
                       !fuzz::legal_unit(fuzz::le32(c.in + c.consumed)));
        if (c.err == E2BIG) FUZZ_CHECK(!ample && c.room - c.written < fuzz::kMaxPerUnit);
        return true;
    };
    return opt;
}

Stream run_stream(icv_state_t *cd, const fuzz::Bytes &payload, const st::Options &opt) {
    const st::Stream got =
        st::stream([cd](char **in, size_t *inleft, char **out,
                        size_t *outleft) { return _icv_iconv(cd, in, inleft, out, outleft); },
                   payload, opt);
    FUZZ_CHECK(got.clean() && !got.stopped);
    return {got.out, cd->nonident_count, got.e2big, got.tail};
}

// Both forms of reset: nothing is written, the count stays, the result is 0.
void checked_reset(icv_state_t *cd, bool null_pointer_form) {
    const uint32_t count = cd->nonident_count;
    const int flags = cd->flags;
    char guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char *out = guard;
    size_t outleft = sizeof guard;
    size_t inleft = 123;
    size_t r;
    if (null_pointer_form) {
        char *nothing = nullptr;
        r = _icv_iconv(cd, &nothing, &inleft, &out, &outleft);
    } else {
        r = _icv_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(cd->nonident_count == count);
    FUZZ_CHECK(out == guard && outleft == sizeof guard && inleft == 123);
    FUZZ_CHECK(std::memcmp(guard, "\1\2\3\4\5\6\7\10", 8) == 0);
    check_untouched_fields(cd, flags);
}

// A call with no input bytes left returns the count and changes nothing.
void checked_empty_call(icv_state_t *cd) {
    const uint32_t count = cd->nonident_count;
    char byte = 0;
    char *in = &byte;
    size_t inleft = 0;
    char *out = nullptr;
    size_t outleft = 0;
    FUZZ_CHECK(_icv_iconv(cd, &in, &inleft, &out, &outleft) == count);
    FUZZ_CHECK(in == &byte && inleft == 0 && out == nullptr && outleft == 0);
    FUZZ_CHECK(cd->nonident_count == count);
}

// One call per piece of input, ample room: the stream a single call gives.
Stream reference(const fuzz::Bytes &payload, int flags) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    st::Options opt = checked(cd, true);
    opt.room = [](const st::RoomAsk &a) { return fuzz::ample_room(a.pending); };
    const Stream s = run_stream(cd, payload, opt);
    _icv_close(cd);
    return s;
}

// Each unit in a call of its own.  Without restore flags a unit's output
// depends on nothing but the unit and the flags, so this is the stream again
// with no run of units for the conversion loop to take in bulk.
Stream unit_by_unit(const fuzz::Bytes &payload, int flags) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    st::Options opt = checked(cd, true);
    opt.piece = [](size_t, size_t) { return size_t{4}; };
    opt.room = [](const st::RoomAsk &) { return fuzz::kMaxPerUnit; };
    const Stream s = run_stream(cd, payload, opt);
    _icv_close(cd);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    auto flags = fdp.ConsumeIntegral<int32_t>();
    // Let the restore flags through in one run of four: they make the result
    // depend on where the input is cut, which rules out the comparison below.
    if ((static_cast<uint32_t>(flags) >> 16 & 3) != 0) flags &= ~BHV_RESTORE_FLAGS;
    const bool compare = (flags & BHV_RESTORE_FLAGS) == 0;
    // With BHV_REPLACE_INVALID a cut inside a unit is replaced, not carried.
    const bool whole_units = (flags & BHV_REPLACE_INVALID) != 0;

    const fuzz::Bytes payload =
        fdp.ConsumeBytes<unsigned char>(fdp.ConsumeIntegralInRange<size_t>(0, 4096));

    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    st::Options opt = checked(cd, false);
    opt.before_piece = [&](size_t, st::Stream &) {
        const auto op = fdp.ConsumeIntegral<uint8_t>();
        if (op & 0x80) checked_reset(cd, (op & 0x40) != 0);
        if ((op & 0x30) == 0x30) checked_empty_call(cd);
    };
    opt.piece = [&](size_t fed, size_t left) {
        size_t piece = fdp.ConsumeIntegralInRange<size_t>(0, 64);
        if (piece == 0 || piece > left) piece = left;
        if (whole_units && fed + piece < payload.size()) piece = (piece + 3) & ~size_t{3};
        return std::min(piece, left);
    };
    opt.room = [&](const st::RoomAsk &a) {
        if (a.reset) return size_t{8};
        const size_t room = fdp.ConsumeIntegralInRange<size_t>(0, 128);
        return a.e2big_in_a_row >= 3 ? fuzz::ample_room(a.pending) : room;
    };
    const Stream s = run_stream(cd, payload, opt);
    _icv_close(cd);

    FUZZ_CHECK(fuzz::all_values_valid(std::string(s.out.begin(), s.out.end())));
    if (compare) {
        // Bits outside the flag table act on nothing: the reference drops them.
        const Stream one = reference(payload, flags & kKnownFlags);
        FUZZ_CHECK(s.out == one.out);
        FUZZ_CHECK(s.tail == one.tail);
        FUZZ_CHECK(one.e2big == 0);
        // A retry after E2BIG may count a character again; without one the
        // counts agree.
        if (s.e2big == 0) FUZZ_CHECK(s.count == one.count);
        const Stream units = unit_by_unit(payload, flags & kKnownFlags);
        FUZZ_CHECK(units.out == one.out && units.tail == one.tail && units.count == one.count);
    }
    return 0;
}
