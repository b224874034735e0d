// _icv_iconv driven the way a real caller drives it: the input cut into calls
// at fuzz-chosen places, fuzz-chosen output room for every call, resets and
// empty calls in between.  An incomplete tail (EINVAL) is carried into the
// next call, an illegal unit (EILSEQ) is skipped, E2BIG is answered with more
// room.  Every call is checked against the cursor, count and errno rules, and
// the whole stream against one call with ample room on a fresh descriptor.
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

using fuzz::ExactBuffer;

constexpr int kKnownFlags = 0x7F03;

struct Stream {
    std::string out;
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

// One conversion call over input[pos..] with exactly `room` bytes of output.
// Appends what was output to `sink`, moves `pos` past what was consumed, and
// returns errno after a failure or 0.
int checked_call(icv_state_t *cd, const ExactBuffer &input, size_t &pos, size_t room,
                 std::string &sink) {
    const size_t given = input.size() - pos;
    ExactBuffer work(input.bytes(), input.size()); // the module must not write into it
    ExactBuffer output(room);
    char *const start = work.data() + pos;
    char *in = start;
    size_t inleft = given;
    char *out = output.data();
    size_t outleft = room;
    const uint32_t count_before = cd->nonident_count;
    const int flags = cd->flags;

    errno = 0;
    const size_t r = _icv_iconv(cd, &in, &inleft, &out, &outleft);
    const int err = errno;

    FUZZ_CHECK(in >= start && inleft <= given);
    const auto consumed = static_cast<size_t>(in - start);
    FUZZ_CHECK(consumed + inleft == given);
    FUZZ_CHECK(out >= output.data() && outleft <= room);
    const auto written = static_cast<size_t>(out - output.data());
    FUZZ_CHECK(written + outleft == room);
    FUZZ_CHECK(written % 4 == 0);
    FUZZ_CHECK(fuzz::same_bytes(work.bytes(), input.bytes(), input.size()));
    FUZZ_CHECK(cd->nonident_count >= count_before);
    check_untouched_fields(cd, flags);

    if (r != fuzz::kFailed) {
        FUZZ_CHECK(r == cd->nonident_count);
        FUZZ_CHECK(inleft == 0); // outside a one-shot conversion success means all consumed
    } else {
        FUZZ_CHECK(fuzz::errno_in(err, {EILSEQ, EINVAL, E2BIG}));
        if (err == EINVAL)
            FUZZ_CHECK((flags & BHV_REPLACE_INVALID) == 0 && inleft >= 1 && inleft <= 3);
        if (err == EILSEQ)
            FUZZ_CHECK((flags & BHV_ILSEQ_POLICIES) == 0 && inleft >= 4 &&
                       !fuzz::legal_unit(fuzz::le32(work.bytes() + pos + consumed)));
        if (err == E2BIG) FUZZ_CHECK(outleft < fuzz::kMaxPerUnit);
    }
    sink.append(output.data(), written);
    pos += consumed;
    return r == fuzz::kFailed ? err : 0;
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

// The caller's answer to a failure: skip an illegal unit, keep an incomplete
// tail for later, retry E2BIG (the room is chosen anew by the caller).
// Returns false when the bytes from `pos` on must wait for more input.
bool answer(int err, size_t &pos, Stream &s) {
    if (err == EILSEQ) {
        pos += 4;
    } else if (err == E2BIG) {
        ++s.e2big;
    } else if (err == EINVAL) {
        return false;
    }
    return true;
}

// One call per piece of input, ample room: the stream a single call gives.
Stream reference(const fuzz::Bytes &payload, int flags) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    Stream s;
    ExactBuffer input(payload.data(), payload.size());
    size_t pos = 0;
    while (pos < input.size()) {
        const int err = checked_call(cd, input, pos, fuzz::ample_room(input.size() - pos), s.out);
        FUZZ_CHECK(err != E2BIG);
        if (err == 0) break;
        if (!answer(err, pos, s)) {
            s.tail = input.size() - pos;
            break;
        }
    }
    s.count = cd->nonident_count;
    _icv_close(cd);
    return s;
}

// Each unit in a call of its own.  Without restore flags a unit's output
// depends on nothing but the unit and the flags, so this is the stream again
// with no run of units for the conversion loop to take in bulk.
Stream unit_by_unit(const fuzz::Bytes &payload, int flags) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    Stream s;
    for (size_t at = 0; at < payload.size(); at += 4) {
        const size_t n = std::min<size_t>(4, payload.size() - at);
        ExactBuffer unit(payload.data() + at, n);
        size_t pos = 0;
        const int err = checked_call(cd, unit, pos, fuzz::kMaxPerUnit, s.out);
        FUZZ_CHECK(err == 0 || err == EILSEQ || err == EINVAL);
        if (err == EINVAL) s.tail = n;
    }
    s.count = cd->nonident_count;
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
    Stream s;
    fuzz::Bytes carry; // the caller's incomplete tail
    size_t next = 0;
    while (next < payload.size()) {
        const auto op = fdp.ConsumeIntegral<uint8_t>();
        if (op & 0x80) checked_reset(cd, (op & 0x40) != 0);
        if ((op & 0x30) == 0x30) checked_empty_call(cd);

        size_t piece = fdp.ConsumeIntegralInRange<size_t>(0, 64);
        if (piece == 0 || piece > payload.size() - next) piece = payload.size() - next;
        if (whole_units && next + piece < payload.size()) piece = (piece + 3) & ~size_t{3};
        piece = std::min(piece, payload.size() - next);

        fuzz::Bytes chunk = carry;
        chunk.insert(chunk.end(), payload.begin() + static_cast<std::ptrdiff_t>(next),
                     payload.begin() + static_cast<std::ptrdiff_t>(next + piece));
        next += piece;
        carry.clear();

        ExactBuffer input(chunk.data(), chunk.size());
        size_t pos = 0;
        int starved = 0;
        while (pos < input.size()) {
            size_t room = fdp.ConsumeIntegralInRange<size_t>(0, 128);
            if (starved >= 3) room = fuzz::ample_room(input.size() - pos);
            const int err = checked_call(cd, input, pos, room, s.out);
            starved = err == E2BIG ? starved + 1 : 0;
            if (err == 0) break;
            if (!answer(err, pos, s)) {
                carry.assign(input.bytes() + pos, input.bytes() + input.size());
                break;
            }
        }
    }
    s.tail = carry.size();
    s.count = cd->nonident_count;
    _icv_close(cd);

    FUZZ_CHECK(fuzz::all_values_valid(s.out));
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
