// The fast road of the loop: a run of plain units (legal, mapped, with
// room, not U+0000 in a one-shot conversion, not what may begin hex text
// when restoring) converted without the per-unit machinery.  The unit the
// run stops at takes the loop's plain road, which stays the oracle: the
// result is the same byte for byte, and the differential tests hold the
// two to it.
//
// Parts with a fast form offer
//   In:  static std::size_t peek(const unsigned char *p, std::size_t left,
//                                const icv_state_t *cd, std::uint32_t &code)
//        the length of the plain character at p, 0 when it needs the plain road;
//        kAscii: 1 when its ASCII bytes are characters of their own, 2 or 4
//        when its 2- or 4-byte units below 0x80 are, 0 otherwise; ascii_ready(cd) when
//        that holds in the stream's present state; where the units may be
//        big-endian, ascii_little_endian(cd): their order in that state;
//   Out: static std::size_t poke(char *o, std::size_t left, std::int32_t &shift,
//                                std::uint32_t mapped)
//        the bytes written, 0 when it does not fit or needs the plain road;
//        kAsciiWidth (1, 2 or 4) when an ASCII character is written as
//        itself in a unit of that width, little-endian unless
//        kAsciiBigEndian, 0 otherwise; ascii_ready(shift) and run_ready(shift) when the
//        ASCII kernels and the run kernels may write in that state.
#ifndef ICV_KIT_FAST_RUN_H
#define ICV_KIT_FAST_RUN_H

#include "kernels/ascii_kernels.h"
#include "core/bytes.h"
#include "core/conversion_loop.h"
#include "core/cursor.h"
#include "core/escape_history.h"
#include "core/hex_text.h"
#include "kernels/map_runs.h"

namespace tov {

// One value says "no mapping" to the loop and to the run kernels.
static_assert(kNoEntry == kUnmapped);

// What the writer puts out for every 16-bit code of the reader, from the
// mapping and the writer alone: a 4-byte value (wide outputs, kNoEntry when
// unmapped), the packed bytes of a byte output, or for a writer with
// designations the bytes it writes within the one run_ready names (0 when
// unmapped or left to the plain road).
template <class Map, class Out>
struct EntryTable {
    std::uint32_t entry[0x10000];
    static constexpr std::uint32_t of(std::uint32_t code) {
        const std::uint32_t mapped = Map::map(code);
        if constexpr (requires { Out::value(0u); })
            return mapped == kUnmapped ? kNoEntry : Out::value(mapped);
        else if constexpr (requires { Out::packed(0u); })
            return mapped == kUnmapped ? 0 : Out::packed(mapped);
        else
            return mapped == kUnmapped ? 0 : Out::run_entry(mapped);
    }
};

// One table per mapping and writer, whichever reader comes before them (the
// modules from UTF-8 and from the UTF-32 forms into one code share it):
// each entry of() its code, written out once per build as constant data in
// the table source of the output code (tools/gen_entry_tables.cpp.in), and
// linked into each module that reads it.
template <class Map, class Out>
struct EntryTables {
    static const EntryTable<Map, Out> table;
};

template <class Out>
concept HasOutputTable = requires {
    Out::value(0u);
}
|| requires { Out::packed(0u); };

// Writes one table entry; 0 when it does not fit or needs the plain road.
// `spare`: the output lies apart from the unread input, so the bytes past
// the entry's own, within the room, may be scratch.
template <class Out>
inline std::size_t put_entry(char *o, std::size_t left, std::uint32_t v, bool spare) {
    if constexpr (requires { Out::value(0u); }) {
        if (v == kNoEntry || left < 4) return 0;
        store_le32(o, v);
        return 4;
    } else {
        const std::size_t n = v >> 24;
        if (n == 0 || left < n) return 0;
        if (spare && left >= 4) {
            // One store for any length: no branch on it.
            store_le32(o, v);
            return n;
        }
        // Exactly n bytes: an output at or below the input (in place) must
        // not be written past what it holds.
        o[0] = static_cast<char>(v & 0xFFu);
        if (n > 1) o[1] = static_cast<char>((v >> 8) & 0xFFu);
        if (n > 2) o[2] = static_cast<char>((v >> 16) & 0xFFu);
        return n;
    }
}

// The run kernels' output shape for a writer: its output table, or for a
// writer with designations the bytes it writes within the one run_ready
// names; -1 for none.
template <class Out>
constexpr int run_output() {
    if constexpr (requires { Out::value(0u); })
        return static_cast<int>(RunOutput::value);
    else if constexpr (requires { Out::run_entry(0u); })
        return static_cast<int>(RunOutput::packed);
    else if constexpr (requires { Out::packed(0u); })
        return Out::kEscapeIsNotText ? -1 : static_cast<int>(RunOutput::packed);
    return -1;
}

// The table is defined in another translation unit, on purpose.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-var-template"
#endif
template <class Conv>
constexpr const std::uint32_t *run_table() {
    return EntryTables<typename Conv::Map, typename Conv::Out>::table.entry;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Whether the run table keeps every ASCII character as itself.
template <class Conv>
constexpr bool ascii_as_itself() {
    using Table = EntryTable<typename Conv::Map, typename Conv::Out>;
    constexpr bool kValue = run_output<typename Conv::Out>() == static_cast<int>(RunOutput::value);
    for (std::uint32_t c = 0; c < 0x80; ++c)
        if (Table::of(c) != (kValue ? c : (1u << 24 | c))) return false;
    return true;
}

// Whether the run table keeps every ASCII character as a unit of itself in
// another form (MapRunArgs::ascii_units): 1 and 2 packed 2-byte units,
// little- and big-endian, 3 big-endian 4-byte values, 0 none of these.
template <class Conv>
constexpr unsigned char ascii_as_units() {
    using Table = EntryTable<typename Conv::Map, typename Conv::Out>;
    constexpr int kOutput = run_output<typename Conv::Out>();
    bool le16 = true, be16 = true, be32 = true;
    for (std::uint32_t c = 0; c < 0x80; ++c) {
        le16 = le16 && Table::of(c) == (2u << 24 | c);
        be16 = be16 && Table::of(c) == (2u << 24 | c << 8);
        be32 = be32 && Table::of(c) == c << 24;
    }
    if (kOutput == static_cast<int>(RunOutput::packed)) return le16 ? 1 : be16 ? 2 : 0;
    if (kOutput == static_cast<int>(RunOutput::value)) return be32 ? 3 : 0;
    return 0;
}

template <class Out>
bool run_ready(std::int32_t shift) {
    if constexpr (requires { Out::run_ready(shift); })
        return Out::run_ready(shift);
    else
        return true;
}

template <class Conv>
struct FastRun {
    static constexpr bool kAsciiAsItself = ascii_as_itself<Conv>();
    static constexpr unsigned char kAsciiUnits = ascii_as_units<Conv>();
    // Where 4-byte units become 4-byte values the run kernels store a step
    // of ASCII as it is read, as fast as an ASCII kernel, and go on past it
    // without a call per stretch of ASCII.
    static constexpr bool runs_take_ascii() {
        using In = typename Conv::In;
        using Out = typename Conv::Out;
        if constexpr (requires(const icv_state_t *cd) { In::run_input(cd); })
            return kAsciiAsItself && In::kAscii == 4 && Out::kAsciiWidth == 4 &&
                   run_output<Out>() == static_cast<int>(RunOutput::value);
        return false;
    }
    unsigned stops = 0;
    // What becomes of a character without a mapping when the plain road
    // would only drop it or write the output's substitute: then it is taken
    // here, counted as the loop counts it, and the run goes on.  Any other
    // policy (hex text, an escape, transliteration) is the plain road's.
    enum class Unmapped : unsigned char { plain, discard, substitute };
    Unmapped unmapped = Unmapped::plain;
    // Illegal input is dropped: a reader that can tell its length lets the
    // run go on past it.
    bool drop_illegal = false;

    explicit FastRun(const icv_state_t *cd) {
        if ((cd->flags & BHV_NONID_POLICIES) == 0)
            unmapped = Unmapped::substitute;
        else if ((cd->flags & BHV_NONID_DISCARD) != 0 && (cd->flags & BHV_NONID_TRANSLIT) == 0)
            unmapped = Unmapped::discard;
        drop_illegal = (cd->flags & BHV_ILSEQ_DISCARD) != 0;
        if (cd->str_mode == 1 && (cd->flags & BHV_IGNORE_NUL) == 0) stops |= kStopNul;
        if ((cd->flags & BHV_RESTORE_FLAGS) != 0) stops |= kStopHex;
        // ESC begins a designation in ISO-2022-JP input, and is no text in
        // ISO-2022-JP output.
        if (Conv::kHistory || Conv::Out::kEscapeIsNotText) stops |= kStopEsc;
    }

    static constexpr bool out_ascii_be() {
        if constexpr (requires { Conv::Out::kAsciiBigEndian; })
            return Conv::Out::kAsciiBigEndian;
        else
            return false;
    }

    // Which ASCII kernel serves this pair of forms, if any.
    enum class AsciiShape { none, copy, widen, narrow, units, widen16, widen_be, narrow16 };
    static constexpr AsciiShape ascii_shape() {
        using In = typename Conv::In;
        using Out = typename Conv::Out;
        constexpr bool kBig = out_ascii_be();
        if constexpr (In::kAscii == 1 && Out::kAsciiWidth == 1) return AsciiShape::copy;
        if constexpr (In::kAscii == 1 && Out::kAsciiWidth == 2) return AsciiShape::widen16;
        if constexpr (In::kAscii == 1 && Out::kAsciiWidth == 4)
            return kBig ? AsciiShape::widen_be : AsciiShape::widen;
        if constexpr (In::kAscii == 2 && Out::kAsciiWidth == 1) return AsciiShape::narrow16;
        if constexpr (In::kAscii == 4 && Out::kAsciiWidth == 1) return AsciiShape::narrow;
        if constexpr (In::kAscii == 4 && Out::kAsciiWidth == 4 && !kBig) return AsciiShape::units;
        return AsciiShape::none;
    }

    // Whether the input's units are little-endian in its present state.
    static bool ascii_le(const icv_state_t *cd) {
        if constexpr (requires { Conv::In::ascii_little_endian(cd); })
            return Conv::In::ascii_little_endian(cd);
        else
            return true;
    }

    static std::size_t ascii_kernel(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops, bool le) {
        constexpr AsciiShape kShape = ascii_shape();
        if constexpr (kShape == AsciiShape::copy)
            return ascii_copy(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::widen)
            return ascii_widen(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::narrow)
            return le ? ascii_narrow(in, inleft, out, outleft, stops)
                      : ascii_narrow_be(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::units)
            return le ? ascii_units(in, inleft, out, outleft, stops)
                      : ascii_units_be(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::widen16)
            return out_ascii_be() ? ascii_widen16_be(in, inleft, out, outleft, stops)
                                  : ascii_widen16(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::widen_be)
            return ascii_widen_be(in, inleft, out, outleft, stops);
        if constexpr (kShape == AsciiShape::narrow16)
            return le ? ascii_narrow16(in, inleft, out, outleft, stops)
                      : ascii_narrow16_be(in, inleft, out, outleft, stops);
        return 0;
    }

    // A character the reader gives as `code`, without a mapping, dropped or
    // its substitute written as the plain road does; false when the plain
    // road is to take it (it has a mapping, another policy, or no room).
    bool take_unmapped(std::uint32_t code, char *&o, std::size_t &oleft, std::int32_t &shift,
                       std::uint32_t &counted, icv_state_t *cd) const {
        if (unmapped == Unmapped::plain || Conv::Map::map(code) != kUnmapped) return false;
        if (unmapped == Unmapped::discard) {
            ++counted;
            return true;
        }
        Cursor t;
        t.out = o;
        t.outleft = oleft;
        t.shift = shift;
        if (Conv::Out::put_unmapped(t, cd) != Status::done) return false;
        o = t.out;
        oleft = t.outleft;
        shift = t.shift;
        counted += t.counted;
        return true;
    }

    // Whether the run kernel for the stream's present state takes ASCII in
    // its windows.
    static bool resumes_run(const icv_state_t *cd) {
        if constexpr (requires { Conv::In::run_input(cd); } &&
                      run_output<typename Conv::Out>() >= 0) {
            const int in = Conv::In::run_input(cd);
            return in == static_cast<int>(RunInput::utf8) ||
                   in == static_cast<int>(RunInput::euc) || in == static_cast<int>(RunInput::pck) ||
                   in == static_cast<int>(RunInput::iso_1);
        }
        return false;
    }

    // kBulkMoved when it converted anything, with kBulkIlseq when it
    // dropped illegal input.
    unsigned operator()(Cursor &c, icv_state_t *cd) const {
        using In = typename Conv::In;
        using Out = typename Conv::Out;
        // A writer with a table writes nothing here until it is ready (a
        // marked form's mark is the plain road's to write).
        if constexpr (HasOutputTable<Out>)
            if (!run_ready<Out>(c.shift)) return kBulkNone;
        const unsigned char *const start = ubytes(c.in);
        const unsigned char *p = start;
        std::size_t left = c.inleft;
        char *o = c.out;
        std::size_t oleft = c.outleft;
        std::int32_t shift = c.shift;
        const auto ostart = reinterpret_cast<std::uintptr_t>(o);
        const auto istart = reinterpret_cast<std::uintptr_t>(p);
        const bool spare = ostart + oleft <= istart || ostart >= istart + left;
        const std::uint32_t *const table = run_table<Conv>();
        std::uint32_t counted = 0;
        // Right after a character taken without a mapping, a windowed run
        // kernel goes on whatever comes next: it takes ASCII as the ASCII
        // kernels do, and a call to one of those first costs more than it
        // saves in text with errors every few dozen characters.
        bool resumed = false;
        unsigned ilseq = 0;
        for (;;) {
            if constexpr (ascii_shape() != AsciiShape::none && !runs_take_ascii()) {
                // Only where a run begins: a call per character would cost
                // more than it saves in text without ASCII.
                const bool le = ascii_le(cd);
                const auto *q = reinterpret_cast<const char *>(p);
                bool ascii_next = left >= In::kAscii && !(resumed && resumes_run(cd));
                if (ascii_next) {
                    if constexpr (In::kAscii == 1)
                        ascii_next = p[0] < 0x80;
                    else if constexpr (In::kAscii == 2)
                        ascii_next = (le ? p[1] << 8 | p[0] : p[0] << 8 | p[1]) < 0x80;
                    else
                        ascii_next = (le ? load_le32(q) : load_be32(q)) < 0x80;
                }
                if (ascii_next && Out::ascii_ready(shift) && In::ascii_ready(cd)) {
                    const std::size_t n = ascii_kernel(q, left, o, oleft, stops, le);
                    p += n * In::kAscii;
                    left -= n * In::kAscii;
                    o += n * Out::kAsciiWidth;
                    oleft -= n * Out::kAsciiWidth;
                }
            }
            // The shape of the run kernel that stopped at p, or -1.
            int stopped_run = -1;
            if constexpr (requires { In::run_input(cd); } && run_output<Out>() >= 0) {
                // Runs of characters of one shape, many at a time.
                const int in_shape = In::run_input(cd);
                if (in_shape >= 0 && left != 0 &&
                    (resumed || may_begin_run(static_cast<RunInput>(in_shape), p[0])) &&
                    run_ready<Out>(shift)) {
                    stopped_run = in_shape;
                    const unsigned shape = run_shape(static_cast<RunInput>(in_shape),
                                                     static_cast<RunOutput>(run_output<Out>()));
                    const MapRunDone d = map_run(
                        shape, {p, left, o, oleft, table, stops, kAsciiAsItself, kAsciiUnits});
                    p += d.in;
                    left -= d.in;
                    o += d.out;
                    oleft -= d.out;
                    // Kernels that follow designations say where they left the set.
                    if constexpr (requires { In::run_ended(cd, d); }) In::run_ended(cd, d);
                }
            }
            resumed = false;
            if (left == 0) break;
            if constexpr (requires { In::designate(p, left, cd); }) {
                // Designations inside a run: the set changes, the run goes on.
                if (p[0] == 0x1B) {
                    const std::size_t d = In::designate(p, left, cd);
                    if (d == 0) break;
                    p += d;
                    left -= d;
                    continue;
                }
            }
            std::uint32_t code;
            const std::size_t n = In::peek(p, left, cd, code);
            if (n == 0) {
                if constexpr (requires { In::illegal(p, left, cd); }) {
                    const std::size_t k = drop_illegal ? In::illegal(p, left, cd) : 0;
                    if (k != 0) {
                        p += k;
                        left -= k;
                        ilseq = kBulkIlseq;
                        resumed = true;
                        continue;
                    }
                }
                break;
            }
            if (code == 0 && (stops & kStopNul) != 0) break;
            if ((stops & kStopHex) != 0 && is_hex_lead(code)) break;
            std::size_t w = 0;
            // A character of its own shape that the run kernel left has no
            // entry or does not fit: the table here would say the same, so
            // it is not looked up again.
            if (!HasOutputTable<Out> || stopped_run < 0 ||
                !of_run_shape(static_cast<RunInput>(stopped_run), code, n)) {
                if constexpr (HasOutputTable<Out>) {
                    if (code > 0xFFFF) {
                        const std::uint32_t mapped = Conv::Map::map(code);
                        if (mapped != kUnmapped) w = Out::poke(o, oleft, shift, mapped);
                    } else {
                        w = put_entry<Out>(o, oleft, table[code], spare);
                    }
                } else {
                    const std::uint32_t mapped = Conv::Map::map(code);
                    if (mapped != kUnmapped) w = Out::poke(o, oleft, shift, mapped);
                }
            }
            if (w == 0) {
                if (!take_unmapped(code, o, oleft, shift, counted, cd)) break;
                p += n;
                left -= n;
                resumed = true;
                continue;
            }
            p += n;
            left -= n;
            o += w;
            oleft -= w;
        }
        if (p == start) return kBulkNone;
        if constexpr (Conv::kHistory) {
            // The history keeps the last eight input bytes.
            put_history_run(cd->esc_hist, start, static_cast<std::size_t>(p - start));
        }
        c.in = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
        c.inleft = left;
        c.out = o;
        c.outleft = oleft;
        c.shift = shift;
        c.counted += counted;
        return kBulkMoved | ilseq;
    }
};

} // namespace tov

#endif // ICV_KIT_FAST_RUN_H
