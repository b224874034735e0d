// The family's helpers called directly: the eucJP and PCK wide-character
// readers, the three hex restorations (also with counts shorter than a text,
// the input ending an exact-size block), the hex and replacement writers of
// every output form, the failure policies and the escape history, on one
// descriptor whose flags, replacement character, shift state and escape
// history come from the fuzz input.  Each call is compared with a small model
// of what it must write, return and count, and of where the cursors end.
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

using fuzz::Bytes;
using fuzz::ExactBuffer;

// ---- Model ------------------------------------------------------------------

struct Seq {
    // Room for the longest entry in kEscapes, seven bytes. Shorter entries are zero-filled behind
    // their bytes, so length, not the array size, says how much to compare.
    unsigned char bytes[7];
    int length;
};

// The escape sequences a replay looks for, first match wins.
constexpr Seq kEscapes[] = {
    {{0x1B, 0x28, 0x42}, 3},
    {{0x1B, 0x28, 0x49}, 3},
    {{0x1B, 0x28, 0x4A}, 3},
    {{0x1B, 0x24, 0x40}, 3},
    {{0x1B, 0x24, 0x42}, 3},
    {{0x1B, 0x24, 0x28, 0x42}, 4},
    {{0x1B, 0x24, 0x28, 0x44}, 4},
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42}, 6},
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42}, 7},
    {{0x1B, 0x24, 0x28, 0x4F}, 4},
    {{0x1B, 0x24, 0x28, 0x50}, 4},
    {{0x1B, 0x24, 0x28, 0x51}, 4},
};

// Start of the compared bytes: they end just before the most recent byte.
int cmp_start(const esc_hist_t &h, int len) { return h.used >= 8 ? 7 - len : h.used - len - 1; }

// The most recent byte is left out of the comparison. With used 8 and len 3 the compared bytes are
// buf[4] to buf[6]; with used 5 they are buf[1] to buf[3]. With used 3 the start is -1, so three
// bytes alone do not match a three-byte sequence.
bool history_ends_with(const esc_hist_t &h, const unsigned char *seq, int len) {
    const int start = cmp_start(h, len);
    return start >= 0 && fuzz::same_bytes(h.buf + start, seq, static_cast<size_t>(len));
}

const Seq *replayed(const icv_state_t &cd, int kind) {
    // A continuation byte replays nothing. replay_text marks its own bytes with HEX_CONT too, so a
    // replay cannot set off another one.
    if (cd.esc_hist == nullptr || (kind & HEX_CONT) != 0) return nullptr;
    // Table order decides what is expected. A history that holds ESC & @ ESC $ B before its last
    // byte already matches the shorter ESC $ B, so the three-byte text is the one returned.
    for (const Seq &s : kEscapes)
        if (history_ends_with(*cd.esc_hist, s.bytes, s.length)) return &s;
    return nullptr;
}

// The six characters of one hex text. HEX_CONT is masked off before the prefix is chosen, so a
// continuation keeps the prefix of its kind: byte 0x1B gives "IL--1B" for kind 0 or plain
// HEX_CONT, and "NI--1B" once HEX_NONID is set.
Bytes text(int byte, int kind) {
    const bool ni = (kind & ~HEX_CONT) != 0;
    const char *digits = "0123456789ABCDEF";
    // Callers may pass more than eight bits (hex_writer draws up to 0x3FF); the low eight are what
    // the text shows, so 0x31B also reads "1B".
    const unsigned b = static_cast<unsigned>(byte) & 0xFF;
    return {static_cast<unsigned char>(ni ? 'N' : 'I'),
            static_cast<unsigned char>(ni ? 'I' : 'L'),
            '-',
            '-',
            static_cast<unsigned char>(digits[b >> 4]),
            static_cast<unsigned char>(digits[b & 15])};
}

// One little-endian 4-byte unit per character, which turns a six-character hex text into 24 bytes.
Bytes widen(const Bytes &chars) {
    Bytes out;
    for (unsigned char c : chars)
        fuzz::put_le32(out, c);
    return out;
}

// The escape sequence a writer replays goes through the module's hex
// binding, which writes wide characters.
Bytes replay_text(const Seq *s, int kind) {
    Bytes out;
    if (s == nullptr) return out;
    for (int i = 0; i < s->length; ++i) {
        // Adding HEX_CONT keeps the prefix of `kind`. ESC $ B becomes three texts of 24 bytes, 72
        // bytes in all.
        const Bytes t = widen(text(s->bytes[i], kind | HEX_CONT));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// hex_writer and replacement_writer cast a number from 0 to 4 to this type, so a new enumerator
// needs their ranges widened as well. Binding stands for __replace_hex and __replace_invalid,
// which the model treats like the wide form.
enum class Form { Wide, Ascii, Iso2022jp, Utf8, Binding };

// The full output for one byte: whatever has to come before the text, then the text itself. The
// result is one piece, so callers compare its total size with the room and never expect half of
// it.
Bytes hex_writer_output(const icv_state_t &cd, Form form, int byte, int kind) {
    Bytes out;
    if (form == Form::Iso2022jp) {
        // Outside shift state 0 the text needs ESC ( J first. In state 1, byte 0x41 of kind 0
        // gives 1B 28 4A and then "IL--41", nine bytes. The escape history plays no part in this
        // form.
        if (cd.shift_state != 0) out = {0x1B, 0x28, 0x4A};
    } else {
        // The replayed part is wide even when the byte's own text is not. For the Ascii form with
        // ESC ( B in the history that makes 72 bytes of replay and 6 of text, 78 together.
        out = replay_text(replayed(cd, kind), kind);
    }
    const Bytes own =
        form == Form::Wide || form == Form::Binding ? widen(text(byte, kind)) : text(byte, kind);
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

// Encodes by size alone: 0xFFFD gives EF BF BD and 0x10FFFF gives F4 8F BF BF. Surrogates and
// values above 0x10FFFF are not rejected here; replace_invalid_model turns them away before it
// calls this.
Bytes utf8(uint32_t cp) {
    if (cp <= 0x7F) return {static_cast<unsigned char>(cp)};
    if (cp <= 0x7FF)
        return {static_cast<unsigned char>(0xC0 | cp >> 6),
                static_cast<unsigned char>(0x80 | (cp & 0x3F))};
    if (cp <= 0xFFFF)
        return {static_cast<unsigned char>(0xE0 | cp >> 12),
                static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)),
                static_cast<unsigned char>(0x80 | (cp & 0x3F))};
    return {static_cast<unsigned char>(0xF0 | cp >> 18),
            static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<unsigned char>(0x80 | (cp & 0x3F))};
}

// What a call is expected to do.
struct Expect {
    // The default values describe a call that succeeds, writes nothing and consumes nothing. The
    // models return a plain Expect{} for a discarded unit and for input that is no hex text.
    int result = 0;
    int err = 0;           // errno when result is -1
    Bytes out;             // bytes output (committed) on success
    size_t in_advance = 0; // input bytes consumed on success
    uint32_t counted = 0;  // rise of nonident_count on success; a failed call counts nothing
};

// Output, input advance and count stay zero, which matches verify: after a failure it wants the
// cursors and the count as they were before the call.
Expect fails(int err) {
    Expect e;
    e.result = -1;
    e.err = err;
    return e;
}

// Pieces written one after another into `room`, as the dispatch loops do:
// a piece that does not fit is skipped, and any skipped piece fails the call.
Expect sequential(const std::vector<Bytes> &pieces, size_t room, uint32_t counted) {
    Expect e;
    e.counted = counted;
    bool failed = false;
    for (const Bytes &p : pieces) {
        if (p.size() > room) {
            failed = true;
            // Later pieces are still tried, but they cannot rescue the call. With room 30 and
            // pieces of 96 and 24 bytes the second one fits, yet the result is E2BIG and its bytes
            // are dropped from the expectation.
            continue;
        }
        room -= p.size();
        e.out.insert(e.out.end(), p.begin(), p.end());
    }
    return failed ? fails(E2BIG) : e;
}

// An output that fills the room exactly succeeds, and an empty one succeeds even with no room at
// all. The count is taken over only on success.
Expect all_or_nothing(Bytes out, size_t room, uint32_t counted = 0) {
    if (out.size() > room) return fails(E2BIG);
    Expect e;
    e.out = std::move(out);
    e.counted = counted;
    return e;
}

Bytes le_bytes(uint32_t v) {
    Bytes b;
    fuzz::put_le32(b, v);
    return b;
}

// Replacement bytes for ISO-2022-JP, with a designation only where the shift state calls for one.
// 0x2422 gives ESC $ B 24 22 in state 0 and just 24 22 in state 1.
Bytes iso2022jp_replacement(const icv_state_t &cd) {
    const uint32_t v = cd.replacement;
    if (v <= 0x7E) {
        Bytes b;
        if (cd.shift_state != 0) b = {0x1B, 0x28, 0x4A};
        b.push_back(static_cast<unsigned char>(v));
        return b;
    }
    // Values from 0x7F to 0xFF have no output here, yet the call still succeeds and
    // replace_invalid_model still counts one.
    if (v <= 0xFF) return {};
    Bytes b;
    if (cd.shift_state != 1) b = {0x1B, 0x24, 0x42};
    // Two bytes are written whatever the size of the value; higher bits are dropped, so 0x8FA2AF
    // ends in A2 AF.
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
    return b;
}

// The value picks the length, high byte first: 0xFF is one byte, 0xA1B2 is A1 B2 and 0x8FA2AF is
// 8F A2 AF. Bits above the low 24 are lost.
Bytes ascii_replacement(uint32_t v) {
    if (v <= 0xFF) return {static_cast<unsigned char>(v)};
    if (v <= 0xFFFF) return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

// __icv_illegal over the `count` bytes before the input position.
Expect illegal_model(const icv_state_t &cd, const unsigned char *before, int count, size_t room) {
    // The flags are tested in the order discard, hex, replace, and the first one set wins. With
    // none of them set no piece is made, and the call is expected to succeed without output.
    std::vector<Bytes> pieces;
    uint32_t counted = 0;
    if ((cd.flags & BHV_ILSEQ_DISCARD) != 0) return Expect{};
    if ((cd.flags & BHV_ILSEQ_HEX) != 0) {
        // k runs downwards so that the bytes come out in input order. The kind is 0 for each byte,
        // without HEX_CONT, so a matching escape history is replayed before every one of them.
        for (int k = count; k >= 1; --k)
            pieces.push_back(hex_writer_output(cd, Form::Binding, before[-k], 0));
    } else if ((cd.flags & BHV_REPLACE_INVALID) != 0) {
        // Each byte gets its own replacement: an illegal 4-byte unit yields four units, 16 bytes,
        // and raises the count by 4.
        for (int k = count; k >= 1; --k)
            pieces.push_back(le_bytes(cd.replacement));
        // policy also passes a count of -1. The loop then makes no pieces, and the clamp keeps the
        // cast from turning -1 into a huge count.
        counted = static_cast<uint32_t>(std::max(count, 0));
    }
    return sequential(pieces, room, counted);
}

// The character is counted; without discard or hex (translit has no table)
// it gets `substitute`, the writer's own.
Expect non_identical_model(const icv_state_t &cd, const unsigned char *before, int count,
                           size_t room, const Bytes &substitute) {
    // Discard and hex are the two choices that suppress the substitute. In each branch a
    // successful call counts one character, however many bytes it had.
    if ((cd.flags & (BHV_NONID_DISCARD | BHV_NONID_HEX)) == 0)
        return all_or_nothing(substitute, room, 1);
    std::vector<Bytes> pieces;
    // Only the first byte goes without HEX_CONT, so the escape history is replayed at most once
    // per character. Bytes 41 42 without a matching history give NI--41 and NI--42, 48 bytes wide.
    if ((cd.flags & BHV_NONID_DISCARD) == 0)
        for (int k = count; k >= 1; --k)
            pieces.push_back(hex_writer_output(cd, Form::Binding, before[-k],
                                               k == count ? HEX_NONID : HEX_NONID | HEX_CONT));
    return sequential(pieces, room, 1);
}

Expect replace_invalid_model(const icv_state_t &cd, Form form, const unsigned char *before,
                             size_t room) {
    // The wide, ASCII and ISO-2022-JP forms take the replacement value without a range check and
    // count one on success. UTF-8 has rules of its own below.
    switch (form) {
    case Form::Wide:
    case Form::Binding:
        return all_or_nothing(le_bytes(cd.replacement), room, 1);
    case Form::Ascii:
        return all_or_nothing(ascii_replacement(cd.replacement), room, 1);
    case Form::Iso2022jp:
        return all_or_nothing(iso2022jp_replacement(cd), room, 1);
    case Form::Utf8:
        break;
    }
    const uint32_t v = cd.replacement;
    // With a non-identical policy set, U+FFFD is handled as a non-identical character made of the
    // one byte before the input position. That is why the caller must have at least one byte
    // there.
    if ((cd.flags & BHV_NONID_POLICIES) != 0 && v == 0xFFFD)
        return non_identical_model(cd, before, 1, room, utf8(0xFFFD));
    // A surrogate or a value above 0x10FFFF has no UTF-8 form, so the call fails with EILSEQ
    // whatever the room.
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return fails(EILSEQ);
    Expect e = all_or_nothing(utf8(v), room);
    // Only U+FFFD raises the count in this form; a '?' is written without being counted. The
    // result is tested first because a failed call must count nothing.
    if (e.result == 0 && v == 0xFFFD) e.counted = 1;
    return e;
}

// Hex text of six 4-byte units at p (the first is the I or N), or -1.
int hex_units(const unsigned char *p, bool little_endian) {
    // Reads 24 bytes from p without checking a length, so callers make sure that many are there.
    uint32_t u[6];
    for (int i = 0; i < 6; ++i) {
        const unsigned char *q = p + 4 * i;
        u[i] = little_endian
                   ? fuzz::le32(q)
                   : static_cast<uint32_t>(q[0]) << 24 | static_cast<uint32_t>(q[1]) << 16 |
                         static_cast<uint32_t>(q[2]) << 8 | q[3];
    }
    // Whole 32-bit values are compared, so a unit whose low byte is '-' but which has higher bits
    // set is no match.
    const bool prefix = ((u[0] == 'I' && u[1] == 'L') || (u[0] == 'N' && u[1] == 'I')) &&
                        u[2] == '-' && u[3] == '-';
    auto digit = [](uint32_t c) {
        return c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
               : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
                                      : -1;
    };
    if (!prefix || digit(u[4]) < 0 || digit(u[5]) < 0) return -1;
    // For "NI--1B" this is 1 * 16 + 11, or 0x1B. Lowercase digits have already been refused.
    return digit(u[4]) * 16 + digit(u[5]);
}

// A restoration's result: 1 (byte restored), 0 (no text) or -1.
struct Restore {
    // Kept apart from e.result, which stays 0 for a restored byte: restore_units copies this value
    // into the expectation, while reader_model leaves the 0, the reader's own result after a
    // restoration.
    int result;
    Expect e;
};

Restore restore_units_model(const unsigned char *p, bool little_endian, size_t room, size_t width) {
    const int byte = hex_units(p, little_endian);
    if (byte < 0) return {0, Expect{}};
    // Room is looked at only once a text has been recognised, so input without a text gives 0 even
    // when the output is full.
    if (room < width) return {-1, fails(E2BIG)};
    Expect e;
    e.out = width == 4 ? le_bytes(static_cast<uint32_t>(byte))
                       : Bytes{static_cast<unsigned char>(byte)};
    // Five units of four bytes; the first unit was consumed before the restoration was called.
    e.in_advance = 20;
    return {1, e};
}

// Code of an eucwchar value, or -1 when it is illegal.
int eucwchar_code(uint32_t v) {
    // Two 7-bit fields hold the character bytes, a third must be zero, and bits 28 and 29 select
    // the set. 0x30001222 splits into high 0x24 and low 0x22 and gives the code 0xA4A2.
    const uint32_t low = v & 0x7F, high = v >> 7 & 0x7F, top = v >> 14 & 0x7F;
    auto in94 = [](uint32_t f) { return f >= 0x21 && f <= 0x7E; };
    switch (v & 0x30000000u) {
    case 0:
        if (high == 0 && top == 0) return static_cast<int>(low);
        // These values have bit 7 set, so high is 1 and the test above misses them. 0x85 becomes
        // 0x1085.
        if (v >= 0x80 && v <= 0xFF) return static_cast<int>(v | 0x1000);
        return -1;
    case 0x30000000u:
        return top == 0 && in94(high) && in94(low) ? static_cast<int>(0x8080 | high << 8 | low)
                                                   : -1;
    case 0x10000000u:
        return high == 0 && top == 0 && in94(low) ? static_cast<int>(0x80 | low) : -1;
    default:
        // The second byte keeps its high bit clear, which sets these codes apart from the
        // 0x30000000 set: 0x20001131 gives 0xA231.
        return top == 0 && in94(high) && in94(low) ? static_cast<int>(0x8000 | high << 8 | low)
                                                   : -1;
    }
}

// Shift_JIS code of a pckwchar value, or -1; a value with bit 31 set is
// illegal input in this project.
int pckwchar_code(uint32_t v) {
    // One-byte codes stand for themselves. Two-byte codes are packed into two ranges: 0x100 to
    // 0x1FBC maps to 0x8140 to 0x9FFC, and 0x1FBD to 0x3C79 maps to 0xE040 to 0xFCFC. The gaps
    // between these ranges are illegal.
    if (v < 0x80 || (v >= 0xA1 && v <= 0xDF)) return static_cast<int>(v);
    uint32_t sjis;
    if (v >= 0x100 && v <= 0x1FBC)
        sjis = v + 0x8040;
    else if (v >= 0x1FBD && v <= 0x3C79)
        sjis = v + 0xC083;
    else
        return -1;
    // The ranges also cover values whose second byte cannot occur: 0x13F maps to 0x817F and is
    // refused here.
    const uint32_t t = sjis & 0xFF;
    return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC) ? static_cast<int>(sjis) : -1;
}

struct ReadExpect {
    Expect e;
    int code = -1; // delivered code when the result is 4
};

// The checks run in a fixed order: an incomplete unit, an illegal value, a hex text, and last an
// ordinary code. Only the last gives result 4 and a code; the other successes give 0.
ReadExpect reader_model(const icv_state_t &cd, bool pck, const unsigned char *in, size_t n,
                        size_t room) {
    ReadExpect r;
    if (n < 4) {
        if ((cd.flags & BHV_REPLACE_INVALID) == 0) return {fails(EINVAL)};
        r.e = all_or_nothing(le_bytes(cd.replacement), room, 1);
        // The whole remainder is consumed, be it zero to three bytes. Setting this after a failed
        // write does no harm, since verify ignores the advance of a failed call.
        r.e.in_advance = n;
        return r;
    }
    const uint32_t v = fuzz::le32(in);
    const int code = pck ? pckwchar_code(v) : eucwchar_code(v);
    if (code < 0) {
        if ((cd.flags & BHV_ILSEQ_POLICIES) == 0) return {fails(EILSEQ)};
        // illegal_model looks backwards from its pointer, so it is given the end of the unit. For
        // the PCK value 0x80 with the hex policy it writes the texts of 80, 00, 00 and 00.
        r.e = illegal_model(cd, in + 4, 4, room);
        r.e.in_advance = 4;
        return r;
    }
    if ((cd.flags & BHV_RESTORE_FLAGS) != 0 && n >= 24 && (v == 'I' || v == 'N')) {
        const Restore rs = restore_units_model(in, true, room, 1);
        if (rs.result == -1) return {rs.e};
        if (rs.result == 1) {
            r.e = rs.e;
            r.e.in_advance = 24;
            return r;
        }
    }
    r.e.result = 4;
    r.e.in_advance = 4;
    r.code = code;
    return r;
}

// ---- Running a call -----------------------------------------------------------

// The caller's buffers and cursors around one call: input and output are
// exact-size heap blocks, the positions may start anywhere inside them.
struct Call {
    // The buffers must be declared before the cursors: members are initialized in declaration
    // order, and in and out point into these blocks.
    ExactBuffer input;
    ExactBuffer output;
    char *in;
    size_t inleft;
    char *out;
    size_t outleft;

    Call(const Bytes &bytes, size_t in_offset, size_t room)
        : input(bytes.data(), bytes.size()), output(room), in(input.data() + in_offset),
          inleft(bytes.size() - in_offset), out(output.data()), outleft(room) {}

    const unsigned char *in_bytes() const { return input.bytes() + (in - input.data()); }
};

// Compares the outcome of a call with the model; in0 and inleft0 are the
// input cursors before the call.
void verify(const Call &c, char *in0, size_t inleft0, int result, int err, uint32_t count_before,
            const icv_state_t &cd, const Expect &want) {
    FUZZ_CHECK(result == want.result);
    // Unsigned subtraction gives the right rise even if the counter wraps. It is checked for
    // failed calls too, where the models expect 0.
    FUZZ_CHECK(cd.nonident_count - count_before == want.counted);
    if (want.result == -1) {
        // errno is compared only after a failure; its value after a success is not looked at.
        FUZZ_CHECK(err == want.err);
        FUZZ_CHECK(c.in == in0 && c.inleft == inleft0);
        FUZZ_CHECK(c.out == c.output.data() && c.outleft == c.output.size());
        return;
    }
    FUZZ_CHECK(c.in == in0 + want.in_advance && c.inleft == inleft0 - want.in_advance);
    const auto written = static_cast<size_t>(c.out - c.output.data());
    FUZZ_CHECK(written == want.out.size() && c.outleft == c.output.size() - written);
    FUZZ_CHECK(fuzz::same_bytes(c.output.data(), want.out.data(), written));
}

// One descriptor serves all steps of an input, so its count and the history carry over from one
// step to the next. Each step therefore notes the count first and builds its model from the
// descriptor before it makes the call.
class Session {
  public:
    explicit Session(FuzzedDataProvider &fdp) : fdp_(fdp) {
        cd_ = _icv_open_attr(fdp.ConsumeIntegral<int32_t>(), nullptr);
        FUZZ_CHECK(cd_ != ICV_OPEN_FAILED);
        static constexpr uint32_t kReplacements[] = {0x3F,     0x41,     0x7E,    0x7F,   0xFF,
                                                     0x100,    0x2422,   0xA1B2,  0xD800, 0xFFFD,
                                                     0x10FFFF, 0x110000, 0x8FA2AF};
        const auto pick = fdp.ConsumeIntegral<uint8_t>();
        // Picks below 208 choose one of the 13 listed values, each equally often; the other 48
        // picks take an arbitrary 32-bit value.
        cd_->replacement =
            pick < 13 * 16 ? kReplacements[pick % 13] : fdp.ConsumeIntegral<uint32_t>();
        cd_->shift_state = fdp.ConsumeIntegralInRange<int32_t>(0, 2);
        cd_->little_endian = fdp.ConsumeBool() ? 1 : 0;
        if (fdp.ConsumeBool()) {
            __clearbuf(&hist_);
            FUZZ_CHECK(hist_.used == 0);
            // The descriptor borrows the session's own history. Bytes that history() appends then
            // change what the hex writers replay in later steps.
            cd_->esc_hist = &hist_;
        }
    }
    ~Session() { _icv_close(cd_); }

    void step() {
        switch (fdp_.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            read(false);
            break;
        case 1:
            read(true);
            break;
        case 2:
            restore_units(true);
            break;
        case 3:
            restore_units(false);
            break;
        case 4:
            restore_ascii();
            break;
        case 5:
            hex_writer();
            break;
        case 6:
            replacement_writer();
            break;
        case 7:
            policy();
            break;
        case 8:
            history();
            break;
        default:
            compose();
            break;
        }
    }

  private:
    Bytes input(size_t max) {
        return fdp_.ConsumeBytes<unsigned char>(fdp_.ConsumeIntegralInRange<size_t>(0, max));
    }
    size_t room() { return fdp_.ConsumeIntegralInRange<size_t>(0, 200); }
    int kind() {
        static constexpr int kKinds[] = {0, HEX_NONID, HEX_NONID | HEX_CONT, HEX_CONT};
        return kKinds[fdp_.ConsumeIntegralInRange<int>(0, 3)];
    }
    // A byte likely to build escape sequences.
    int history_byte() {
        static constexpr unsigned char kBytes[] = {0x1B, 0x24, 0x28, 0x26, 0x40, 0x42,
                                                   0x44, 0x49, 0x4A, 0x4F, 0x50, 0x51};
        const auto b = fdp_.ConsumeIntegral<uint8_t>();
        // Three picks in four come from the table, as 12 * 16 is 192 out of 256.
        return b < 12 * 16 ? kBytes[b % 12] : b;
    }

    void read(bool pck) {
        const Bytes bytes = input(40);
        Call c(bytes, 0, room());
        char *in0 = c.in;
        const size_t inleft0 = c.inleft;
        const uint32_t count = cd_->nonident_count;
        const ReadExpect want = reader_model(*cd_, pck, c.in_bytes(), c.inleft, c.output.size());
        // A marker that must survive: the code may be written only when the reader returns 4.
        uint16_t code = 0xBEEF;
        errno = 0;
        const int r = pck ? __read_pckwchar(&code, &c.in, &c.inleft, &c.out, &c.outleft, cd_)
                          : __read_eucwchar(&code, &c.in, &c.inleft, &c.out, &c.outleft, cd_);
        verify(c, in0, inleft0, r, errno, count, *cd_, want.e);
        FUZZ_CHECK(code == (r == 4 ? want.code : 0xBEEF));
    }

    // A well-formed text now and then, so that short counts meet one; then
    // the input is cut anywhere after its first character (the block ends
    // there) and the count may stop short of what the block holds.
    Bytes restore_input(size_t max, size_t first, const Bytes &text) {
        Bytes bytes = input(max);
        if (fdp_.ConsumeBool()) {
            // Growing first makes the copy below fit, whatever length was drawn.
            if (bytes.size() < text.size()) bytes.resize(text.size(), 0);
            std::copy(text.begin(), text.end(), bytes.begin());
        }
        // At least `first` bytes remain, because the Call starts its cursor that far into the
        // block.
        bytes.resize(fdp_.ConsumeIntegralInRange<size_t>(first, std::max(first, bytes.size())), 0);
        return bytes;
    }
    void maybe_short_count(Call &c) {
        // The block may then hold more bytes than the count admits. A helper that looks past the
        // count would find a text where the model expects none.
        if (fdp_.ConsumeBool()) c.inleft = fdp_.ConsumeIntegralInRange<size_t>(0, c.inleft);
    }
    Bytes some_text(size_t width, bool little_endian) {
        const int byte = fdp_.ConsumeIntegral<uint8_t>();
        const Bytes chars = text(byte, fdp_.ConsumeBool() ? HEX_NONID : 0);
        if (width == 1) return chars;
        Bytes out;
        for (unsigned char ch : chars) {
            if (little_endian)
                fuzz::put_le32(out, ch);
            else
                out.insert(out.end(), {0, 0, 0, ch});
        }
        return out;
    }

    // __restore_hex_ucs (UTF-32, byte order from the descriptor) or
    // __restore_hex_wchar (always little-endian): the caller has consumed the
    // first unit; fewer than 20 bytes counted after it are never a text.
    void restore_units(bool ucs) {
        // The same order is used to build the sample text and to read it back in the model, so a
        // planted text is a real one for the helper under test.
        const bool little_endian = !ucs || cd_->little_endian != 0;
        const Bytes bytes = restore_input(40, 4, some_text(4, little_endian));
        Call c(bytes, 4, room());
        maybe_short_count(c);
        char *in0 = c.in;
        const size_t inleft0 = c.inleft;
        const uint32_t count = cd_->nonident_count;
        // The length test also guards the model, which reads 24 bytes from the start of the block:
        // 4 consumed and at least 20 counted.
        const Restore want =
            c.inleft < 20 ? Restore{0, Expect{}}
                          : restore_units_model(c.input.bytes(), little_endian, c.output.size(), 1);
        errno = 0;
        const int r = ucs ? __restore_hex_ucs(&c.in, &c.inleft, &c.out, &c.outleft, cd_)
                          : __restore_hex_wchar(&c.in, &c.inleft, &c.out, &c.outleft, cd_);
        Expect e = want.e;
        e.result = want.result;
        verify(c, in0, inleft0, r, errno, count, *cd_, e);
    }

    // The caller has consumed the first byte; fewer than 5 bytes counted
    // after it are never a text.
    void restore_ascii() {
        const Bytes bytes = restore_input(12, 1, some_text(1, true));
        // Zero to three bytes of room, so that E2BIG comes up often for an output of one byte.
        Call c(bytes, 1, room() % 4);
        maybe_short_count(c);
        char *in0 = c.in;
        const size_t inleft0 = c.inleft;
        const uint32_t count = cd_->nonident_count;
        const unsigned char *p = c.input.bytes();
        auto digit = [](unsigned char ch) {
            return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        };
        // Tested before each memcmp below, which keeps the comparison and the digit reads inside
        // the block. Each prefix also needs its own flag: "IL--" BHV_ILSEQ_UNHEX, "NI--"
        // BHV_NONID_UNHEX.
        const bool whole = c.inleft >= 5;
        const bool il =
            whole && (cd_->flags & BHV_ILSEQ_UNHEX) != 0 && std::memcmp(p, "IL--", 4) == 0;
        const bool ni =
            whole && (cd_->flags & BHV_NONID_UNHEX) != 0 && std::memcmp(p, "NI--", 4) == 0;
        Expect want;
        if ((il || ni) && digit(p[4]) >= 0 && digit(p[5]) >= 0) {
            want = all_or_nothing({static_cast<unsigned char>(digit(p[4]) * 16 + digit(p[5]))},
                                  c.output.size());
            // An E2BIG expectation must stay as it is; only a byte that fits turns into result 1
            // and five more consumed bytes.
            if (want.result == 0) {
                want.result = 1;
                want.in_advance = 5;
            }
        }
        errno = 0;
        const int r = __restore_hex_ascii(&c.in, &c.inleft, &c.out, &c.outleft, cd_);
        verify(c, in0, inleft0, r, errno, count, *cd_, want);
    }

    void hex_writer() {
        const auto form = static_cast<Form>(fdp_.ConsumeIntegralInRange<int>(0, 4));
        const int byte = fdp_.ConsumeIntegralInRange<int>(0, 0x3FF);
        const int k = kind();
        const Bytes bytes = input(4);
        // The cursor starts at the end of the input, as if the bytes were already consumed, and
        // verify expects the writer to leave it there.
        Call c(bytes, bytes.size(), room());
        char *in0 = c.in;
        const uint32_t count = cd_->nonident_count;
        const Expect want = all_or_nothing(hex_writer_output(*cd_, form, byte, k), c.output.size());
        errno = 0;
        int r = 0;
        switch (form) {
        case Form::Wide:
            r = __replace_hex_wchar(byte, &c.in, &c.out, &c.outleft, cd_, k);
            break;
        case Form::Ascii:
            r = __replace_hex_ascii(byte, &c.in, &c.out, &c.outleft, cd_, k);
            break;
        case Form::Iso2022jp:
            r = __replace_hex_iso2022jp(byte, &c.in, &c.out, &c.outleft, cd_, k);
            break;
        case Form::Utf8:
            r = __replace_hex_utf32(byte, &c.in, &c.out, &c.outleft, cd_, k);
            break;
        case Form::Binding:
            r = __replace_hex(byte, &c.in, &c.out, &c.outleft, cd_, k);
            break;
        }
        verify(c, in0, c.inleft, r, errno, count, *cd_, want);
    }

    void replacement_writer() {
        const auto form = static_cast<Form>(fdp_.ConsumeIntegralInRange<int>(0, 4));
        Bytes bytes = input(4);
        if (bytes.empty()) bytes.push_back(0); // the U+FFFD dispatch reads the byte before
        Call c(bytes, bytes.size(), room() % 32);
        char *in0 = c.in;
        const uint32_t count = cd_->nonident_count;
        const Expect want = replace_invalid_model(*cd_, form, c.in_bytes(), c.output.size());
        errno = 0;
        int r = 0;
        switch (form) {
        case Form::Wide:
            r = __replace_invalid_wchar(&c.out, &c.outleft, cd_);
            break;
        case Form::Ascii:
            r = __replace_invalid_ascii(&c.out, &c.outleft, cd_);
            break;
        case Form::Iso2022jp:
            r = __replace_invalid_iso2022jp(&c.out, &c.outleft, cd_);
            break;
        case Form::Utf8:
            r = __replace_invalid_utf32(&c.in, &c.out, &c.outleft, cd_);
            break;
        case Form::Binding:
            r = __replace_invalid(&c.in, &c.out, &c.outleft, cd_);
            break;
        }
        verify(c, in0, c.inleft, r, errno, count, *cd_, want);
    }

    void policy() {
        const int which = fdp_.ConsumeIntegralInRange<int>(0, 2);
        const Bytes bytes = input(8);
        // The count never exceeds the bytes in front of the cursor, so the models' backward reads
        // stay in the block. Zero and -1 try the case without any bytes.
        const int n = fdp_.ConsumeIntegralInRange<int>(-1, static_cast<int>(bytes.size()));
        Call c(bytes, bytes.size(), room());
        char *in0 = c.in;
        const size_t inleft0 = c.inleft;
        const uint32_t count = cd_->nonident_count;
        Expect want;
        errno = 0;
        int r = 0;
        if (which == 0) {
            want = illegal_model(*cd_, c.in_bytes(), n, c.output.size());
            r = __icv_illegal(&c.in, &c.inleft, &c.out, &c.outleft, cd_, n);
        } else if (which == 1) {
            // The module's writer substitutes the eucwchar value of '?'.
            want = non_identical_model(*cd_, c.in_bytes(), n, c.output.size(), le_bytes(0x3F));
            r = __icv_non_identical(&c.in, &c.out, &c.outleft, cd_, n);
        } else {
            want = replace_invalid_model(*cd_, Form::Binding, c.in_bytes(), c.output.size());
            r = __icv_invalid(&c.in, &c.out, &c.outleft, cd_);
        }
        verify(c, in0, inleft0, r, errno, count, *cd_, want);
    }

    // Appends bytes to the history against a model of the last eight, then
    // compares with __cmpbuf and replays with __next_of_esc_seq.
    void history() {
        if (fdp_.ConsumeIntegral<uint8_t>() < 16) {
            __clearbuf(&hist_);
            model_.clear();
        }
        const int puts = fdp_.ConsumeIntegralInRange<int>(0, 10);
        for (int i = 0; i < puts; ++i) {
            const int b = fdp_.ConsumeBool() ? history_byte() : fdp_.ConsumeIntegral<int>();
            __putbuf(&hist_, b);
            model_.push_back(static_cast<unsigned char>(b));
            // Dropping the oldest byte mirrors a full history. hist_ and model_ have to change
            // together, as the two checks below compare them across steps.
            if (model_.size() > 8) model_.erase(model_.begin());
        }
        FUZZ_CHECK(hist_.used == static_cast<signed char>(model_.size()));
        FUZZ_CHECK(fuzz::same_bytes(hist_.buf, model_.data(), model_.size()));

        Bytes seq;
        if (fdp_.ConsumeBool()) {
            // The upper bound is the last index of kEscapes and has to follow the table when its
            // length changes.
            const Seq &s = kEscapes[fdp_.ConsumeIntegralInRange<size_t>(0, 11)];
            seq.assign(s.bytes, s.bytes + s.length);
        } else {
            seq = input(8);
        }
        ExactBuffer exact(seq.data(), seq.size());
        const int len = static_cast<int>(seq.size());
        const int got = __cmpbuf(&hist_, exact.bytes(), len);
        const int start = cmp_start(hist_, len);
        // The sequence is longer than the bytes before the most recent one, for example 3 against
        // a history of 2. __cmpbuf must then answer with a negative value.
        if (start < 0) {
            FUZZ_CHECK(got < 0);
        } else {
            const int want =
                seq.empty() ? 0 : std::memcmp(hist_.buf + start, seq.data(), seq.size());
            // Only the sign is compared, because memcmp promises no particular magnitude.
            FUZZ_CHECK((got == 0) == (want == 0) && (got < 0) == (want < 0));
        }

        esc_hist_t *attached = cd_->esc_hist;
        // The replay is tested even in sessions without an attached history. The old pointer goes
        // back at the end, or later steps would expect replays the session did not choose.
        cd_->esc_hist = &hist_;
        const int k = kind();
        const Bytes bytes = input(2);
        Call c(bytes, bytes.size(), room());
        char *in0 = c.in;
        const uint32_t count = cd_->nonident_count;
        const Seq *match = nullptr;
        // The table is searched directly and not through replayed(), which finds nothing for a
        // kind with HEX_CONT, while this call is expected to replay for each of the four kinds.
        for (const Seq &s : kEscapes)
            if (history_ends_with(hist_, s.bytes, s.length)) {
                match = &s;
                break;
            }
        const Expect want = all_or_nothing(replay_text(match, k), c.output.size());
        errno = 0;
        const int r = __next_of_esc_seq(&c.in, &c.out, &c.outleft, cd_, k);
        verify(c, in0, c.inleft, r, errno, count, *cd_, want);
        cd_->esc_hist = attached;
    }

    void compose() {
        const int cs = fdp_.ConsumeIntegral<int>();
        const int b1 = fdp_.ConsumeIntegral<int>();
        const int b2 = fdp_.ConsumeIntegral<int>();
        const uint32_t u1 = static_cast<uint32_t>(b1) & 0xFF, u2 = static_cast<uint32_t>(b2) & 0xFF;
        uint32_t want;
        switch (cs) {
        case 0:
            want = u1;
            break;
        case 1:
            // Bit 7 of both bytes is dropped: A4 A2 becomes 0x30001222, the value eucwchar_code
            // turns back into 0xA4A2.
            want = 0x30000000u | (u1 & 0x7F) << 7 | (u2 & 0x7F);
            break;
        case 2:
            want = 0x10000000u | (u1 & 0x7F);
            break;
        default:
            want = 0x20000000u | (u1 & 0x7F) << 7 | (u2 & 0x7F);
            break;
        }
        FUZZ_CHECK(static_cast<uint32_t>(__get_eucwchar(cs, b1, b2)) == want);

        // Any length above 1 is treated as two bytes. Only the range of the pair is checked, not
        // its second byte: 0x817F gives 0x13F, which pckwchar_code refuses.
        const auto length = fdp_.ConsumeIntegral<uint32_t>();
        const uint32_t sjis = u1 << 8 | u2;
        int32_t pck = -1;
        if (length <= 1)
            pck = static_cast<int32_t>(u1);
        else if (sjis >= 0x8140 && sjis <= 0x9FFC)
            pck = static_cast<int32_t>(sjis - 0x8040);
        else if (sjis >= 0xE040 && sjis <= 0xFCFC)
            pck = static_cast<int32_t>(sjis - 0xC083);
        FUZZ_CHECK(__get_pckwchar(length, b1, b2) == pck);
    }

    // Held by reference and shared with the entry point, whose loop sees the bytes the steps use
    // up. The provider must outlive the session.
    FuzzedDataProvider &fdp_;
    icv_state_t *cd_;
    esc_hist_t hist_{};
    Bytes model_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    Session s(fdp);
    // At most 32 steps bound the work for one input. An empty input still opens and closes a
    // descriptor but runs no step.
    for (int i = 0; i < 32 && fdp.remaining_bytes() > 0; ++i)
        s.step();
    return 0;
}
