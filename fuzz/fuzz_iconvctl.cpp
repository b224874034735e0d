// _icv_iconvctl with fuzz-chosen request codes and arguments, interleaved
// with conversion calls, against a model of the flag word: each request's
// result, what it stores in the argument (and that the others leave it
// alone), and that the flags a conversion sees are exactly the model's.
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Expect {
    int result;
    bool writes_arg;
    int32_t arg;
    int err; // errno after a failure, else 0
};

Expect model(int32_t &flags, int request, int32_t arg) {
    switch (request) {
    case CTL_GET_BEHAVIOR:
        return {flags, true, flags, 0};
    case CTL_GET_DISCARD:
        return {0, true, (flags & BHV_DISCARD_FLAGS) != 0 ? 1 : 0, 0};
    case CTL_GET_TRANSLIT:
        return {0, true, (flags & BHV_NONID_TRANSLIT) != 0 ? 1 : 0, 0};
    case CTL_SET_BEHAVIOR:
        flags = arg;
        return {0, false, 0, 0};
    case CTL_SET_DISCARD:
        flags = arg != 0 ? BHV_DISCARD_FLAGS : flags & ~BHV_DISCARD_FLAGS;
        return {0, false, 0, 0};
    case CTL_SET_TRANSLIT:
        return {-1, false, 0, ENOTSUP};
    case CTL_GET_TRIVIAL:
        return {0, true, 0, 0};
    default:
        return {0, false, 0, 0};
    }
}

bool same_except_flags(const icv_state_t &a, const icv_state_t &b) {
    return a.shift_state == b.shift_state && a.aux_state == b.aux_state &&
           a.bom_done == b.bom_done && a.little_endian == b.little_endian &&
           a.nonident_count == b.nonident_count && a.replacement == b.replacement &&
           a.trivial == b.trivial && a.str_mode == b.str_mode && a.esc_hist == b.esc_hist;
}

int pick_request(FuzzedDataProvider &fdp) {
    // Mostly the seven codes and their neighbours; sometimes any int.
    const auto pick = fdp.ConsumeIntegral<uint8_t>();
    if (pick < 0xF0) return pick % 10 - 1; // -1 .. 8
    return fdp.ConsumeIntegral<int>();
}

// A short conversion under the current flags: it must not change them, and
// must succeed or fail by the rules.
void convert(icv_state_t *cd, FuzzedDataProvider &fdp) {
    const fuzz::Bytes text =
        fdp.ConsumeBytes<unsigned char>(fdp.ConsumeIntegralInRange<size_t>(0, 32));
    const auto room = fdp.ConsumeIntegralInRange<size_t>(0, 64);
    fuzz::ExactBuffer input(text.data(), text.size());
    fuzz::ExactBuffer output(room);
    char *in = input.data();
    size_t inleft = text.size();
    char *out = output.data();
    size_t outleft = room;
    const int flags = cd->flags;
    errno = 0;
    const size_t r = _icv_iconv(cd, &in, &inleft, &out, &outleft);
    if (r == fuzz::kFailed)
        FUZZ_CHECK(fuzz::errno_in(errno, {EILSEQ, EINVAL, E2BIG}));
    else
        FUZZ_CHECK(r == cd->nonident_count && inleft == 0);
    FUZZ_CHECK(static_cast<size_t>(in - input.data()) + inleft == text.size());
    FUZZ_CHECK(static_cast<size_t>(out - output.data()) + outleft == room);
    FUZZ_CHECK(cd->flags == flags);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    int32_t flags = fdp.ConsumeIntegral<int32_t>();
    icv_state_t *cd =
        fdp.ConsumeBool() && flags == 0 ? _icv_open() : _icv_open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    FUZZ_CHECK(cd->flags == flags);

    for (int step = 0; step < 64 && fdp.remaining_bytes() > 0; ++step) {
        if (fdp.ConsumeIntegral<uint8_t>() < 0x40) {
            convert(cd, fdp);
            continue;
        }
        const int request = pick_request(fdp);
        const auto arg_in = fdp.ConsumeIntegral<int32_t>();
        int32_t arg = arg_in;
        const icv_state_t before = *cd;
        const Expect want = model(flags, request, arg_in);

        errno = 0;
        const int r = _icv_iconvctl(cd, request, &arg);
        const int err = errno;

        FUZZ_CHECK(r == want.result);
        FUZZ_CHECK(arg == (want.writes_arg ? want.arg : arg_in));
        if (want.err != 0) FUZZ_CHECK(err == want.err);
        FUZZ_CHECK(cd->flags == flags);
        // A request changes the flag word and nothing else.
        FUZZ_CHECK(same_except_flags(*cd, before));
    }
    _icv_close(cd);
    return 0;
}
