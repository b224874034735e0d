// Every module of the family behind one harness.  The input names the module
// first (loaded from the build's module directory once per process);
// the rest chooses flags, where the input is cut into calls, the output room
// of every call, resets, and the input itself.  Every call is checked against
// the cursor, count, errno and descriptor rules, the output against what a
// reader of the output form accepts, and the whole stream against one call
// per reset segment with ample room on a fresh descriptor, and (when the
// flags allow) against the input handed over one byte at a time.
#include "family_list.h"
#include "fuzz_support.h"

#include "../tests/support/stream_caller.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef FUZZ_FAMILY_MODULE_DIR
#error "FUZZ_FAMILY_MODULE_DIR must name the directory of the built modules"
#endif

namespace {

using fuzz::ExactBuffer;

constexpr int kKnownFlags = 0x7F03 | BHV_NONID_ESCAPES;

using Form = icv::family::CodeId;

constexpr bool is_wide(Form f) { return icv::family::code(f).unit == 4; }

constexpr bool is_utf16(Form f) { return icv::family::code(f).unit == 2; }

// Input whose leading mark chooses the order: UTF-16, UTF-32.
constexpr bool is_marked(Form f) { return icv::family::code(f).order == icv::family::Order::mark; }

// The longest input a character can leave unfinished at the end of a call:
// three bytes of a 4-byte unit, of a surrogate pair, of a UTF-8 sequence,
// of "ESC $ (".
constexpr size_t max_incomplete(Form f) {
    switch (f) {
    case Form::EucJp:
        return 2;
    case Form::Pck:
    case Form::Cp932:
        return 1;
    default:
        return 3;
    }
}

// The most output one unit can need: hex text for every byte of the longest
// escape-sequence replay (7 bytes) and a two-byte character, plus a
// designation in ISO-2022-JP output.
constexpr size_t max_unit_output(Form out) {
    return is_wide(out) || is_utf16(out) ? 10 * 24 : 10 * 6 + 3;
}

struct ModuleInfo {
    std::string name;
    Form in;
    Form out;
    // The module that reads this module's output form, to check the output.
    size_t reader;
};

// Every module of the family's list, each with the first module of the
// list that reads its output.
const std::vector<ModuleInfo> &modules() {
    static const std::vector<ModuleInfo> all = [] {
        std::vector<ModuleInfo> m;
        for (const icv::family::Pair &p : icv::family::kPairs)
            m.push_back({icv::family::module_name(p), p.from, p.to, 0});
        for (ModuleInfo &info : m) {
            const auto reader = std::find_if(m.begin(), m.end(),
                                             [&](const ModuleInfo &r) { return r.in == info.out; });
            FUZZ_CHECK(reader != m.end());
            info.reader = static_cast<size_t>(reader - m.begin());
        }
        return m;
    }();
    return all;
}

using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);

struct Entry {
    icv_state_t *(*open_attr)(int, void *) = nullptr;
    iconv_fn iconv = nullptr;
    void (*close)(icv_state_t *) = nullptr;
};

// The modules stay loaded for the life of the process.
const Entry &module(size_t index) {
    static std::vector<Entry> entries(modules().size());
    Entry &e = entries[index];
    if (e.iconv == nullptr) {
        const std::string path =
            std::string(FUZZ_FAMILY_MODULE_DIR) + "/" + modules()[index].name + ".so";
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            std::fprintf(stderr, "fuzz_family: %s\n", dlerror());
            std::abort();
        }
        e.open_attr = reinterpret_cast<decltype(e.open_attr)>(dlsym(h, "_icv_open_attr"));
        e.close = reinterpret_cast<decltype(e.close)>(dlsym(h, "_icv_close"));
        e.iconv = reinterpret_cast<iconv_fn>(dlsym(h, "_icv_iconv"));
        FUZZ_CHECK(e.open_attr != nullptr && e.close != nullptr && e.iconv != nullptr);
    }
    return e;
}

struct Run {
    const ModuleInfo &info;
    const Entry &m;
    int flags;
};

icv_state_t *open_checked(const Run &run) {
    icv_state_t *cd = run.m.open_attr(run.flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED && cd != nullptr);
    FUZZ_CHECK(cd->flags == run.flags && cd->nonident_count == 0);
    FUZZ_CHECK((cd->esc_hist != nullptr) == (run.info.in == Form::Iso2022jp));
    return cd;
}

// A conversion call changes only the count and the stream state of the
// module's own forms; `opened` is the descriptor as open left it.
void check_fields(const Run &run, const icv_state_t *cd, const icv_state_t &opened) {
    FUZZ_CHECK(cd->flags == run.flags);
    FUZZ_CHECK(cd->trivial == 0 && cd->str_mode == 0);
    FUZZ_CHECK(cd->replacement == opened.replacement && cd->esc_hist == opened.esc_hist);
    if (run.info.out == Form::Iso2022jp) {
        // The set in force, and in bits 8-15 a half-width katakana that
        // transliteration holds until it sees whether a voiced mark follows.
        FUZZ_CHECK(cd->shift_state >= 0 && (cd->shift_state & 0xFF) <= 2 &&
                   cd->shift_state >> 16 == 0);
        FUZZ_CHECK((cd->shift_state >> 8) == 0 || (run.flags & BHV_NONID_TRANSLIT) != 0);
    } else if (is_marked(run.info.out)) // whether the output's mark is written
        FUZZ_CHECK(cd->shift_state == 0 || cd->shift_state == 1);
    else
        FUZZ_CHECK(cd->shift_state == opened.shift_state);
    if (run.info.in == Form::Iso2022jp)
        FUZZ_CHECK(cd->aux_state >= 0 && cd->aux_state <= 5 && cd->esc_hist->used >= 0 &&
                   cd->esc_hist->used <= 8);
    else
        FUZZ_CHECK(cd->aux_state == opened.aux_state);
    if (is_marked(run.info.in)) {
        FUZZ_CHECK(cd->bom_done == 0 || cd->bom_done == 1);
        FUZZ_CHECK(cd->little_endian == 0 || cd->little_endian == 1);
    } else {
        FUZZ_CHECK(cd->bom_done == opened.bom_done && cd->little_endian == opened.little_endian);
    }
}

namespace st = icvtest::streaming;

struct Stream {
    st::Bytes out;
    uint32_t count = 0;
    size_t tail = 0; // bytes of an incomplete character left at the end
};

// The rules every conversion call keeps, checked after each call of a
// stream; `count_before` is the count before the call.
void check_call(const Run &run, const icv_state_t *cd, const icv_state_t &opened,
                uint32_t count_before, const st::CallView &c) {
    FUZZ_CHECK(c.cursors_agree && c.guard_intact && c.input_intact);
    if (is_wide(run.info.out)) FUZZ_CHECK(c.written % 4 == 0);
    if (is_utf16(run.info.out)) FUZZ_CHECK(c.written % 2 == 0);
    FUZZ_CHECK(cd->nonident_count >= count_before);
    check_fields(run, cd, opened);
    // A whole unit read settles the byte order (a replaced incomplete end
    // is no unit).
    if (is_marked(run.info.in) && c.consumed >= icv::family::code(run.info.in).unit)
        FUZZ_CHECK(cd->bom_done == 1);
    const size_t inleft = c.given - c.consumed;
    if (!c.failed()) {
        FUZZ_CHECK(c.ret == cd->nonident_count);
        FUZZ_CHECK(inleft == 0);
        return;
    }
    FUZZ_CHECK(fuzz::errno_in(c.err, {EILSEQ, EINVAL, E2BIG}));
    FUZZ_CHECK(inleft >= 1);
    if (c.err == EINVAL)
        FUZZ_CHECK((run.flags & BHV_REPLACE_INVALID) == 0 && inleft <= max_incomplete(run.info.in));
    if (c.err == EILSEQ) {
        FUZZ_CHECK((run.flags & BHV_ILSEQ_POLICIES) == 0);
        const unsigned char *unit = c.in + c.consumed;
        const Form f = run.info.in;
        if (is_wide(f)) FUZZ_CHECK(inleft >= 4);
        if (is_utf16(f)) FUZZ_CHECK(inleft >= 2 && cd->bom_done == 1);
        if (f == Form::Utf32le || f == Form::Utf32be || f == Form::Utf32) {
            const uint32_t v =
                f == Form::Utf32le || (f == Form::Utf32 && cd->little_endian == 1)
                    ? fuzz::le32(unit)
                    : static_cast<uint32_t>(unit[0]) << 24 | unit[1] << 16 | unit[2] << 8 | unit[3];
            // The first unit settles the byte order before it is judged.
            FUZZ_CHECK(cd->bom_done == 1 && !fuzz::legal_unit(v));
        }
        // ASCII is a character in every byte form but ISO-2022-JP, where
        // ESC and a two-byte set's first byte may be illegal.
        if (f == Form::Utf8 || f == Form::EucJp || f == Form::Pck || f == Form::Cp932)
            FUZZ_CHECK(unit[0] >= 0x80);
    }
    if (c.err == E2BIG) FUZZ_CHECK(c.room - c.written < max_unit_output(run.info.out));
}

constexpr size_t ample_room(Form out, size_t inlen) { return inlen * max_unit_output(out) + 512; }

// The streaming caller on `cd`, every call checked (`ample`: the room
// always suffices): an illegal unit is skipped (a 4-byte unit, or one byte
// of a byte form), an incomplete tail kept for the next piece, E2BIG
// retried.  The harness makes its own checked resets.
st::Options checked(const Run &run, icv_state_t *cd, const icv_state_t &opened, bool ample) {
    st::Options opt;
    opt.skip = icv::family::code(run.info.in).unit;
    opt.end_with_reset = false;
    if (ample)
        opt.room = [&run](const st::RoomAsk &a) { return ample_room(run.info.out, a.pending); };
    opt.on_call = [&run, cd, &opened, ample,
                   count = cd->nonident_count](const st::CallView &c) mutable {
        check_call(run, cd, opened, count, c);
        FUZZ_CHECK(!ample || c.err != E2BIG);
        count = cd->nonident_count;
        return true;
    };
    return opt;
}

st::Stream run_stream(const Run &run, icv_state_t *cd, const fuzz::Bytes &input,
                      const st::Options &opt) {
    const st::Stream got =
        st::stream([&](char **in, size_t *inleft, char **out,
                       size_t *outleft) { return run.m.iconv(cd, in, inleft, out, outleft); },
                   input, opt);
    FUZZ_CHECK(got.clean() && !got.stopped);
    return got;
}

// A reset.  Forms: 0 no output buffer at all, 1 a null input pointer with an
// output buffer, 2 no input with an output buffer.  Only ISO-2022-JP output
// writes anything (ESC ( B, when not in ASCII); with too little room that is
// E2BIG with nothing changed, and the reset is retried with enough.
void checked_reset(const Run &run, icv_state_t *cd, const icv_state_t &opened, int form,
                   size_t room, st::Bytes &sink) {
    const bool iso_out = run.info.out == Form::Iso2022jp;
    // A reset without an output buffer drops the way back to ASCII; the
    // output would no longer be ISO-2022-JP text.
    if (iso_out && form == 0 && cd->shift_state != 0) form = 2;
    const uint32_t count = cd->nonident_count;
    const int32_t shift = cd->shift_state;
    for (;;) {
        ExactBuffer output(room);
        char *out = output.data();
        size_t outleft = room;
        size_t inleft = 123;
        char *nothing = nullptr;
        errno = 0;
        size_t r;
        if (form == 0)
            r = run.m.iconv(cd, nullptr, nullptr, nullptr, nullptr);
        else if (form == 1)
            r = run.m.iconv(cd, &nothing, &inleft, &out, &outleft);
        else
            r = run.m.iconv(cd, nullptr, nullptr, &out, &outleft);
        const int err = errno;
        // A katakana held by transliteration is written first, as a
        // full-width one (at most ESC $ B, two bytes and ESC ( B), and
        // counted when it is.
        const bool held = iso_out && (shift >> 8) != 0 && form != 0;
        FUZZ_CHECK(cd->nonident_count == count ||
                   (held && r != fuzz::kFailed && cd->nonident_count == count + 1));
        FUZZ_CHECK(inleft == 123);
        check_fields(run, cd, opened);
        const size_t want = held ? 8 : iso_out && shift != 0 && form != 0 ? 3 : 0;
        if (r == fuzz::kFailed) {
            FUZZ_CHECK(err == E2BIG && room < want);
            FUZZ_CHECK(out == output.data() && outleft == room && cd->shift_state == shift);
            room = want;
            continue;
        }
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(out >= output.data() && outleft <= room);
        const auto written = static_cast<size_t>(out - output.data());
        FUZZ_CHECK(written + outleft == room);
        if (held)
            FUZZ_CHECK(written >= 5 && written <= want &&
                       std::memcmp(output.data() + written - 3, "\x1b(B", 3) == 0);
        else
            FUZZ_CHECK(written == want &&
                       (want == 0 || std::memcmp(output.data(), "\x1b(B", 3) == 0));
        FUZZ_CHECK(cd->shift_state == 0);
        if (run.info.in == Form::Iso2022jp)
            FUZZ_CHECK(cd->aux_state == 0 && cd->esc_hist->used == 0);
        if (is_marked(run.info.in)) FUZZ_CHECK(cd->bom_done == 0);
        sink.insert(sink.end(), output.bytes(), output.bytes() + written);
        return;
    }
}

// A call with no input bytes left returns the count and changes nothing.
void checked_empty_call(const Run &run, icv_state_t *cd, const icv_state_t &opened) {
    const icv_state_t before = *cd;
    const esc_hist_t history = cd->esc_hist != nullptr ? *cd->esc_hist : esc_hist_t{};
    char byte = 0;
    char *in = &byte;
    size_t inleft = 0;
    char *out = nullptr;
    size_t outleft = 0;
    FUZZ_CHECK(run.m.iconv(cd, &in, &inleft, &out, &outleft) == before.nonident_count);
    FUZZ_CHECK(in == &byte && inleft == 0 && out == nullptr && outleft == 0);
    FUZZ_CHECK(std::memcmp(cd, &before, sizeof before) == 0);
    if (cd->esc_hist != nullptr)
        FUZZ_CHECK(std::memcmp(cd->esc_hist, &history, sizeof history) == 0);
    check_fields(run, cd, opened);
}

// The input converted one call per segment with ample room on a fresh
// descriptor, a reset between segments and at the end.  `resets` are the
// ends of the input given when the caller reset the stream; an incomplete
// tail before a reset is carried over it, as the caller does.
Stream reference(const Run &run, const fuzz::Bytes &payload, const std::vector<size_t> &resets) {
    icv_state_t *cd = open_checked(run);
    const icv_state_t opened = *cd;
    Stream s;
    fuzz::Bytes carry;
    size_t from = 0;
    for (size_t k = 0; k <= resets.size(); ++k) {
        const size_t to = k < resets.size() ? resets[k] : payload.size();
        fuzz::Bytes segment = carry;
        segment.insert(segment.end(), payload.begin() + static_cast<std::ptrdiff_t>(from),
                       payload.begin() + static_cast<std::ptrdiff_t>(to));
        const st::Stream got = run_stream(run, cd, segment, checked(run, cd, opened, true));
        s.out.insert(s.out.end(), got.out.begin(), got.out.end());
        carry.assign(segment.end() - static_cast<std::ptrdiff_t>(got.tail), segment.end());
        checked_reset(run, cd, opened, 2, 8, s.out);
        from = to;
    }
    s.tail = carry.size();
    s.count = cd->nonident_count;
    run.m.close(cd);
    return s;
}

// The input handed over one byte at a time (with the caller's incomplete
// tail before it), ample room: no run of characters for a bulk kernel, and
// every character cut at every place.
Stream bytewise(const Run &run, const fuzz::Bytes &payload) {
    icv_state_t *cd = open_checked(run);
    const icv_state_t opened = *cd;
    st::Options opt = checked(run, cd, opened, true);
    opt.piece = [](size_t, size_t) { return size_t{1}; };
    const st::Stream got = run_stream(run, cd, payload, opt);
    Stream s{got.out, 0, got.tail};
    checked_reset(run, cd, opened, 2, 8, s.out);
    s.count = cd->nonident_count;
    run.m.close(cd);
    return s;
}

// ISO-2022-JP as its writer makes it: ASCII, JIS X 0208 pairs under
// ESC $ B, hex text and '?' under ESC ( J; a designation only where the set
// changes (but ESC ( J), ASCII at every line feed and at the end.
bool iso2022jp_text_ok(const st::Bytes &bytes) {
    const std::string text(bytes.begin(), bytes.end());
    enum { Ascii, Roman, Kanji } set = Ascii;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0x1B) {
            if (i + 3 > text.size()) return false;
            const std::string_view esc(text.data() + i, 3);
            const auto next = esc == "\x1b(B"   ? Ascii
                              : esc == "\x1b(J" ? Roman
                              : esc == "\x1b$B" ? Kanji
                                                : set;
            // Unknown, or no change; hex text and '?' repeat ESC ( J
            // whenever the set in force is not ASCII, Roman included.
            if (next == set && !(esc == "\x1b(J" && set == Roman)) return false;
            set = next;
            i += 3;
            continue;
        }
        if (set == Kanji) {
            if (i + 2 > text.size()) return false;
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            if (b < 0x21 || b > 0x7E || b1 < 0x21 || b1 > 0x7E) return false;
            i += 2;
            continue;
        }
        if (b >= 0x80 || (set == Roman && (b < 0x21 || b > 0x7E))) return false;
        ++i;
    }
    return set == Ascii;
}

// Whether the module that reads `out`'s form takes it in one call without
// an illegal or incomplete unit.
bool reader_accepts(const ModuleInfo &info, const st::Bytes &out) {
    const ModuleInfo &reader = modules()[info.reader];
    const Run run{reader, module(static_cast<size_t>(info.reader)), 0};
    icv_state_t *cd = open_checked(run);
    const icv_state_t opened = *cd;
    st::Options opt = checked(run, cd, opened, true);
    opt.on_illegal = st::OnIllegal::Stop;
    const st::Stream got =
        st::stream([&](char **in, size_t *inleft, char **o,
                       size_t *outleft) { return run.m.iconv(cd, in, inleft, o, outleft); },
                   out, opt);
    run.m.close(cd);
    return got.calls <= 1 && got.failures.empty() && got.clean();
}

// With FUZZ_FAMILY_VERBOSE set, each input's module, flags, input and output
// go to standard error, to read a failing input by.
void describe(const char *what, const std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu):", what, bytes.size());
    for (unsigned char b : bytes)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
}

void describe(const char *what, const st::Bytes &bytes) {
    describe(what, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

// Whether the input holds an ESC character (U+001B), which a Unicode input
// carries into ISO-2022-JP output as itself.  Units of 4-byte forms stay
// aligned: the caller skips illegal ones whole.
bool has_esc_character(Form in, const fuzz::Bytes &payload) {
    if (is_utf16(in)) {
        for (size_t i = 0; i + 2 <= payload.size(); i += 2)
            if ((payload[i] == 0x1B && payload[i + 1] == 0) ||
                (payload[i] == 0 && payload[i + 1] == 0x1B))
                return true;
        return false;
    }
    if (!is_wide(in)) return std::find(payload.begin(), payload.end(), 0x1B) != payload.end();
    for (size_t i = 0; i + 4 <= payload.size(); i += 4) {
        const uint32_t le = fuzz::le32(payload.data() + i);
        const uint32_t be = __builtin_bswap32(le);
        if ((in != Form::Utf32be && le == 0x1B) || (in != Form::Utf32le && be == 0x1B)) return true;
    }
    return false;
}

bool safe_cut(const fuzz::Bytes &payload, size_t at) {
    // Hex text is at most 24 bytes long.
    const size_t from = at >= 23 ? at - 23 : 0;
    for (size_t i = from; i < at; ++i)
        if (payload[i] == 'I' || payload[i] == 'N') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (size_t i = 0; i < modules().size(); ++i)
        (void)module(i);
    return 0;
}

// The module an input names: its name and a NUL first, as the seeds have
// it, or else (a mutated name) the first byte as an index.  The rest of the
// input after either.
size_t pick_module(const uint8_t *&data, size_t &size) {
    const auto *nul =
        static_cast<const uint8_t *>(std::memchr(data, 0, std::min<size_t>(size, 64)));
    if (nul != nullptr) {
        const std::string_view name(reinterpret_cast<const char *>(data),
                                    static_cast<size_t>(nul - data));
        for (size_t i = 0; i < modules().size(); ++i)
            if (modules()[i].name == name) {
                size -= name.size() + 1;
                data = nul + 1;
                return i;
            }
    }
    const size_t index = data[0] % modules().size();
    ++data;
    --size;
    return index;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t index = pick_module(data, size);
    const ModuleInfo &info = modules()[index];
    FuzzedDataProvider fdp(data, size);

    int flags = fdp.ConsumeIntegral<uint16_t>();
    const auto extra = fdp.ConsumeIntegral<uint8_t>();
    // Restoration only in one run of two: it keeps the cuts away from hex text.
    if ((extra & 0x01) == 0) flags &= ~BHV_RESTORE_FLAGS;
    if (extra & 0x80) flags |= static_cast<int>(0x80000000u | (extra & 0x7Eu) << 16);
    const Run run{info, module(index), flags};
    const bool restore = (flags & BHV_RESTORE_FLAGS) != 0;
    const bool replace = (flags & BHV_REPLACE_INVALID) != 0;

    const fuzz::Bytes payload =
        fdp.ConsumeBytes<unsigned char>(fdp.ConsumeIntegralInRange<size_t>(0, 4096));

    const bool verbose = std::getenv("FUZZ_FAMILY_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "module %s, flags 0x%X\n", info.name.c_str(),
                     static_cast<unsigned>(flags));
        describe("input", {reinterpret_cast<const char *>(payload.data()), payload.size()});
    }

    icv_state_t *cd = open_checked(run);
    const icv_state_t opened = *cd;
    std::vector<size_t> resets;
    st::Options opt = checked(run, cd, opened, false);
    opt.before_piece = [&](size_t fed, st::Stream &sofar) {
        const auto op = fdp.ConsumeIntegral<uint8_t>();
        if (op & 0x80) {
            checked_reset(run, cd, opened, (op >> 5) & 3, op & 7, sofar.out);
            resets.push_back(fed);
        }
        if (op & 0x08) checked_empty_call(run, cd, opened);
    };
    opt.piece = [&](size_t fed, size_t rest) {
        size_t piece = fdp.ConsumeIntegralInRange<size_t>(0, 64);
        if (piece == 0 || piece > rest) piece = rest;
        // BHV_REPLACE_INVALID replaces a character cut by a call's end:
        // 2- and 4-byte forms are cut between units only, byte forms not at
        // all.  In UTF-16 a pair is one character: no cut after what may be a high
        // surrogate in either byte order.
        if (replace) {
            const size_t unit = icv::family::code(info.in).unit;
            piece = unit > 1 ? std::min(rest, (piece + unit - 1) & ~(unit - 1)) : rest;
            const auto high = [&](size_t at) { return (payload[at] & 0xFC) == 0xD8; };
            while (unit == 2 && piece >= 2 && piece < rest &&
                   (high(fed + piece - 2) || high(fed + piece - 1)))
                piece = std::min(rest, piece + 2);
        }
        // Hex text is restored only whole in one call: no cut near one.
        while (restore && piece < rest && !safe_cut(payload, fed + piece))
            piece = std::min(rest, piece + (replace ? 4 : 1));
        return piece;
    };
    opt.room = [&](const st::RoomAsk &a) {
        // Three E2BIG answers in a row, then room enough for any unit.
        FUZZ_CHECK(a.e2big_in_a_row <= 3);
        const size_t room = fdp.ConsumeIntegralInRange<size_t>(0, 255);
        return a.e2big_in_a_row >= 3 ? ample_room(info.out, a.pending) : room;
    };
    if (verbose) {
        auto check = opt.on_call;
        opt.on_call = [check](const st::CallView &c) {
            std::fprintf(stderr, "call at %zu of %zu bytes, room %zu: errno %d\n", c.offset,
                         c.given, c.room, c.err);
            return check(c);
        };
    }
    const st::Stream got = run_stream(run, cd, payload, opt);
    Stream s{got.out, 0, got.tail};
    checked_reset(run, cd, opened, 2, fdp.ConsumeIntegralInRange<size_t>(0, 7), s.out);
    s.count = cd->nonident_count;
    run.m.close(cd);
    if (verbose) {
        describe("output", s.out);
        std::fprintf(stderr, "count %u, tail %zu, resets at", s.count, s.tail);
        for (size_t at : resets)
            std::fprintf(stderr, " %zu", at);
        std::fprintf(stderr, "\n");
    }

    // A restored byte may be any byte, so only output without one is text
    // of its form; so is ISO-2022-JP output only when no ESC character of
    // the input passed into it as itself.
    if (!restore && !(info.out == Form::Iso2022jp && has_esc_character(info.in, payload))) {
        if (info.out == Form::Iso2022jp) FUZZ_CHECK(iso2022jp_text_ok(s.out));
        FUZZ_CHECK(reader_accepts(info, s.out));
    }

    // Bits outside the flag table act on nothing: the reference drops them.
    const Run plain{info, run.m, flags & kKnownFlags};
    const Stream one = reference(plain, payload, resets);
    if (verbose) {
        describe("one call per segment", one.out);
        std::fprintf(stderr, "count %u, tail %zu\n", one.count, one.tail);
    }
    FUZZ_CHECK(s.out == one.out);
    FUZZ_CHECK(s.tail == one.tail);
    FUZZ_CHECK(s.count == one.count);
    if (!restore && !replace) {
        const Stream whole = resets.empty() ? one : reference(plain, payload, {});
        const Stream bytes = bytewise(plain, payload);
        FUZZ_CHECK(bytes.out == whole.out && bytes.tail == whole.tail &&
                   bytes.count == whole.count);
    }
    return 0;
}
