// The one conversion loop of the family.  A converter is a reader, a
// mapping and a writer put together:
//
//   struct Converter {
//       using In  = ...;  // static Status read(Cursor &, icv_state_t *, std::uint32_t &code)
//       using Map = ...;  // static std::uint32_t map(std::uint32_t code), kUnmapped if none
//       using Out = ...;  // static Status put(Cursor &, icv_state_t *, std::uint32_t mapped)
//                         // static Status put_unmapped(Cursor &, icv_state_t *)
//                         // optional: static Status finish(Cursor &, icv_state_t *),
//                         //   what a reset with an output buffer writes
//       static void reset(icv_state_t *);   // the stream's state at open
//       static constexpr bool kHistory;     // whether the input keeps an escape history
//   };
//
// The loop owns the cursors: it reads one unit on a working Cursor, maps
// and writes it, and commits the caller's cursors once per unit, so a unit
// that fails leaves no trace (no output, no count).  A bulk kernel, when the
// converter has one, converts the run of simple units before each unit.
#ifndef ICV_KIT_CONVERSION_LOOP_H
#define ICV_KIT_CONVERSION_LOOP_H

#include "core/binding.h"
#include "core/descriptor.h"
#include "core/policies.h"

#include <concepts>

namespace tov {

inline constexpr std::uint32_t kUnmapped = 0xFFFFFFFFu;

template <class Conv>
icv_state_t *open_converter(int flags) {
    icv_state_t *cd = allocate_descriptor(flags, Conv::kHistory);
    if (cd != ICV_OPEN_FAILED) Conv::reset(cd);
    return cd;
}

// The code point a code stands for, kUnmapped when it has none: the
// converter's own view when it offers one, otherwise the code itself.
template <class Conv>
constexpr std::uint32_t code_point_of(std::uint32_t code) {
    if constexpr (requires { Conv::code_point(code); })
        return Conv::code_point(code);
    else
        return code;
}

static_assert(kUnmapped == kNoCodePoint);

// Maps and writes one character read by the input side; `consumed` is the
// number of its input bytes, just before c.in.  A character without a
// mapping is transliterated when that is asked for and the converter can,
// and otherwise goes to the policy with its code point.
template <class Conv>
inline Status deliver(Cursor &c, icv_state_t *cd, std::uint32_t code, int consumed,
                      bool nonid_policy) {
    const std::uint32_t mapped = Conv::Map::map(code);
    if (mapped != kUnmapped) return Conv::Out::put(c, cd, mapped);
    if (!nonid_policy) return Conv::Out::put_unmapped(c, cd);
    const std::uint32_t cp = code_point_of<Conv>(code);
    if constexpr (requires { Conv::transliterate(c, cd, cp); }) {
        if ((cd->flags & BHV_NONID_TRANSLIT) != 0 && cp != kUnmapped) {
            const Status s = Conv::transliterate(c, cd, cp);
            if (s != Status::skipped) return s;
        }
    }
    return unmapped_char<Bound>(c, cd, consumed, cp, Conv::Out::put_unmapped);
}

// Whether the stream holds output back from its last call (a half-width
// katakana waiting for its voiced mark), which goes first.
template <class Conv>
bool holds_output(const Cursor &c) {
    if constexpr (requires(Cursor & k, icv_state_t * cd) { Conv::release_held(k, cd); })
        return Conv::holds(c.shift);
    else
        return false;
}

template <class Conv>
Status release_held(Cursor &c, icv_state_t *cd) {
    if constexpr (requires(Cursor & k) { Conv::release_held(k, cd); })
        return Conv::release_held(c, cd);
    else
        return Status::done;
}

// A call without input: back to the stream's initial state, writing first
// what the output needs to end there when an output buffer is given.
template <class Conv>
std::size_t reset_stream(icv_state_t *cd, char **outbuf, std::size_t *outbytesleft) {
    if constexpr (requires(Cursor & c) { Conv::Out::finish(c, cd); }) {
        if (outbuf != nullptr && *outbuf != nullptr && outbytesleft != nullptr) {
            Cursor c(nullptr, 0, *outbuf, *outbytesleft, cd);
            Status s = holds_output<Conv>(c) ? release_held<Conv>(c, cd) : Status::done;
            if (!failed(s)) s = Conv::Out::finish(c, cd);
            if (failed(s)) {
                raise(s);
                return static_cast<std::size_t>(-1);
            }
            *outbuf = c.out;
            *outbytesleft = c.outleft;
            c.settle(cd);
        } else {
            // No room given: the state alone goes back to the initial one,
            // and what the stream held is dropped.
            cd->shift_state = 0;
        }
    }
    Conv::reset(cd);
    return 0;
}

// What a bulk kernel says of its call: nothing converted, something, and
// whether it dropped illegal input on the way (EILSEQ when the call ends).
enum : unsigned { kBulkNone = 0, kBulkMoved = 1, kBulkIlseq = 2 };

struct NoBulk {
    bool operator()(Cursor &, icv_state_t *) const { return false; }
};

// The parts' contracts, as the comment at the top of this file states them.
template <class R>
concept UnitReader = requires(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
    { R::read(c, cd, code) } -> std::same_as<Status>;
};
template <class M>
concept CodeMapping = requires(std::uint32_t code) {
    { M::map(code) } -> std::same_as<std::uint32_t>;
};
template <class W>
concept UnitWriter = requires(Cursor &c, icv_state_t *cd, std::uint32_t mapped) {
    { W::put(c, cd, mapped) } -> std::same_as<Status>;
    { W::put_unmapped(c, cd) } -> std::same_as<Status>;
};
template <class C>
concept ConverterParts = UnitReader<typename C::In> && CodeMapping<typename C::Map> &&
    UnitWriter<typename C::Out> && requires(icv_state_t *cd) {
    C::reset(cd);
    { C::kHistory } -> std::convertible_to<bool>;
};

struct MakeNoBulk {
    NoBulk operator()(const icv_state_t *) const { return {}; }
};

// The conversion call.  make_bulk(cd) gives the bulk kernel once the
// descriptor is known to be one and there is input: the one check per call.
template <ConverterParts Conv, typename MakeBulk = MakeNoBulk>
std::size_t convert(icv_state_t *cd, char **inbuf, std::size_t *inbytesleft, char **outbuf,
                    std::size_t *outbytesleft, MakeBulk make_bulk = MakeBulk{}) {
    constexpr auto kFailed = static_cast<std::size_t>(-1);
    if (is_bad_descriptor(cd)) {
        errno = EBADF;
        return kFailed;
    }
    if (inbuf == nullptr || *inbuf == nullptr) return reset_stream<Conv>(cd, outbuf, outbytesleft);

    Cursor c(*inbuf, *inbytesleft, *outbuf, *outbytesleft, cd);
    if (c.inleft == 0) return cd->nonident_count;
    const auto bulk = make_bulk(cd);

    const bool stop_at_nul = cd->str_mode == 1 && (cd->flags & BHV_IGNORE_NUL) == 0;
    const bool nonid_policy = (cd->flags & BHV_NONID_POLICIES) != 0;
    bool ilseq = false;
    auto commit = [&] {
        *inbuf = c.in;
        *inbytesleft = c.inleft;
        *outbuf = c.out;
        *outbytesleft = c.outleft;
    };

    if (holds_output<Conv>(c)) {
        const Status s = release_held<Conv>(c, cd);
        if (failed(s)) {
            raise(s);
            return kFailed;
        }
        c.settle(cd);
        c.counted = 0;
        commit();
        if (c.inleft == 0) return cd->nonident_count;
    }
    for (;;) {
        if (const unsigned moved = bulk(c, cd); moved != kBulkNone) {
            // The fast road counts what it took without a mapping.
            if ((moved & kBulkIlseq) != 0) ilseq = true;
            commit();
            c.settle(cd);
            c.counted = 0;
            if (c.inleft == 0) break;
        }
        Cursor u = c;
        [[maybe_unused]] esc_hist_t saved{};
        if constexpr (Conv::kHistory) saved = *cd->esc_hist;
        std::uint32_t code = 0;
        Status s = Conv::In::read(u, cd, code);
        if (s == Status::done) {
            if (code == 0 && stop_at_nul) {
                if constexpr (Conv::kHistory) *cd->esc_hist = saved;
                break;
            }
            s = deliver<Conv>(u, cd, code, static_cast<int>(c.inleft - u.inleft), nonid_policy);
        }
        if (failed(s)) {
            if constexpr (Conv::kHistory) *cd->esc_hist = saved;
            raise(s);
            return kFailed;
        }
        if (s == Status::skipped_ilseq) ilseq = true;
        if constexpr (Conv::kHistory) Conv::In::settle(cd, c.in, u.in);
        u.settle(cd);
        u.counted = 0;
        c = u;
        commit();
        if (c.inleft == 0) break;
    }
    if (ilseq) errno = EILSEQ;
    return cd->nonident_count;
}

} // namespace tov

#endif // ICV_KIT_CONVERSION_LOOP_H
