// _icv_iconvstr on fuzz-chosen strings, flags and output room.  Checked: the
// length rules of each outcome, nothing written past the room, the input left
// alone, and the same result as a descriptor of the caller's own that serves
// a string (flags reduced to the two that a one-shot conversion keeps).
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using fuzz::ExactBuffer;

struct Outcome {
    size_t result;
    int err;
    size_t inlen;
    size_t outlen;
    std::string out;
};

Outcome one_shot(const fuzz::Bytes &payload, size_t room, int flags) {
    ExactBuffer input(payload.data(), payload.size());
    ExactBuffer output(room);
    size_t inlen = payload.size();
    size_t outlen = room;
    errno = 0;
    const size_t r = _icv_iconvstr(input.data(), &inlen, output.data(), &outlen, flags);
    const int err = errno;
    FUZZ_CHECK(fuzz::same_bytes(input.bytes(), payload.data(), payload.size()));
    FUZZ_CHECK(inlen <= payload.size() && outlen <= room);
    return {r, err, inlen, outlen, std::string(output.data(), room - outlen)};
}

// The same conversion through a descriptor that the harness marks as serving
// a string, followed by the reset that a one-shot conversion makes.
Outcome by_descriptor(const fuzz::Bytes &payload, size_t room, int flags) {
    ExactBuffer input(payload.data(), payload.size());
    ExactBuffer output(room);
    icv_state_t *cd = _icv_open_attr(flags & (BHV_IGNORE_NUL | BHV_REPLACE_INVALID), nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    cd->str_mode = 1;
    char *in = input.data();
    size_t inlen = payload.size();
    char *out = output.data();
    size_t outlen = room;
    errno = 0;
    const size_t r = _icv_iconv(cd, &in, &inlen, &out, &outlen);
    const int err = errno;
    _icv_close(cd);
    FUZZ_CHECK(static_cast<size_t>(in - input.data()) + inlen == payload.size());
    FUZZ_CHECK(static_cast<size_t>(out - output.data()) + outlen == room);
    return {r, err, inlen, outlen, std::string(output.data(), room - outlen)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const auto flags = fdp.ConsumeIntegral<int32_t>();
    const bool ample = fdp.ConsumeBool();
    const auto room_pick = fdp.ConsumeIntegralInRange<size_t>(0, 256);
    const fuzz::Bytes payload = fdp.ConsumeRemainingBytes<unsigned char>();
    // Per unit at most four replacement characters (an illegal unit with
    // BHV_REPLACE_INVALID); the other policies do not survive the mask.
    const size_t room = ample ? payload.size() / 4 * 16 + 4 : room_pick;

    const Outcome s = one_shot(payload, room, flags);
    const size_t done = payload.size() - s.inlen;
    if (s.result == fuzz::kFailed) {
        FUZZ_CHECK(fuzz::errno_in(s.err, {EILSEQ, EINVAL, E2BIG}));
        if (s.err == EINVAL)
            FUZZ_CHECK((flags & BHV_REPLACE_INVALID) == 0 && s.inlen >= 1 && s.inlen <= 3);
        if (s.err == EILSEQ)
            FUZZ_CHECK((flags & BHV_REPLACE_INVALID) == 0 && s.inlen >= 4 &&
                       !fuzz::legal_unit(fuzz::le32(payload.data() + done)));
        if (s.err == E2BIG) FUZZ_CHECK(!ample && s.outlen < 16 && s.inlen > 0);
    } else {
        // Success stops only at the end or before a U+0000 unit, not consuming it.
        if (s.inlen != 0)
            FUZZ_CHECK((flags & BHV_IGNORE_NUL) == 0 && s.inlen >= 4 &&
                       fuzz::le32(payload.data() + done) == 0);
    }
    FUZZ_CHECK(done % 4 == 0 || s.inlen == 0);
    FUZZ_CHECK(fuzz::all_values_valid(s.out));

    const Outcome d = by_descriptor(payload, room, flags);
    FUZZ_CHECK(s.result == d.result && s.inlen == d.inlen && s.outlen == d.outlen);
    FUZZ_CHECK(s.out == d.out);
    if (s.result == fuzz::kFailed) FUZZ_CHECK(s.err == d.err);
    return 0;
}
