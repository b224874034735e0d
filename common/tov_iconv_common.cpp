// Shared frame of the converter family: descriptor allocation, open/close,
// control requests, one-shot conversion, failure policy dispatch, the output
// bindings, byte and ISO-2022-JP writers, byte-input restoration and the
// escape-sequence history.
#include "tov_iconv_internal.h"

#include <cstdlib>

using tov::put_byte;

extern "C" {

// The extern declaration comes first because a namespace-scope const has internal linkage in C++;
// without it the symbol would stay local to this object and not be exported.
TOV_EXPORT extern const std::int32_t _lib_version;
const std::int32_t _lib_version = 1;

// ---- Descriptor -------------------------------------------------------------

TOV_EXPORT icv_state_t *__icv_open_attr(int flags) {
    // Failure is reported as ICV_OPEN_FAILED with errno ENOMEM, so callers compare with that
    // value. On success every field is value-initialised before the flags are stored, and the
    // caller owns the block until _icv_close frees it.
    auto *cd = static_cast<icv_state_t *>(std::malloc(sizeof(icv_state_t)));
    if (cd == nullptr) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    *cd = icv_state_t{};
    cd->flags = flags;
    return cd;
}

// Calls the one-underscore _icv_open_attr with no flags, not the allocator above.
TOV_EXPORT icv_state_t *_icv_open(void) { return _icv_open_attr(0, nullptr); }

TOV_EXPORT void _icv_close(icv_state_t *cd) {
    // A null descriptor is reported through errno alone, since there is no return value.
    if (cd == nullptr) {
        errno = EBADF;
        return;
    }
    std::free(cd);
}

// ---- Control requests -------------------------------------------------------

TOV_EXPORT int _icv_iconvctl(icv_state_t *cd, int request, void *arg) {
    // The argument is dereferenced only in the cases that read or write it, so CTL_SET_TRANSLIT
    // and unknown requests never touch it.
    auto *value = static_cast<std::int32_t *>(arg);
    switch (request) {
    case CTL_GET_BEHAVIOR:
        *value = cd->flags;
        // The one request whose flags also come back as the return value; the others return 0 or
        // -1.
        return cd->flags;
    // Reports 1 when at least one discard bit is set, not only when all of them are.
    case CTL_GET_DISCARD:
        *value = (cd->flags & BHV_DISCARD_FLAGS) != 0 ? 1 : 0;
        return 0;
    case CTL_GET_TRANSLIT:
        *value = (cd->flags & BHV_NONID_TRANSLIT) != 0 ? 1 : 0;
        return 0;
    case CTL_SET_BEHAVIOR:
        cd->flags = *value;
        return 0;
    case CTL_SET_DISCARD:
        // Switching discarding on replaces every other flag.
        cd->flags = *value != 0 ? BHV_DISCARD_FLAGS : cd->flags & ~BHV_DISCARD_FLAGS;
        return 0;
    case CTL_SET_TRANSLIT:
        errno = ENOTSUP;
        return -1;
    case CTL_GET_TRIVIAL:
        *value = cd->trivial;
        return 0;
    default:
        // An unknown request succeeds and changes nothing.
        return 0;
    }
}

// ---- One-shot string conversion --------------------------------------------

TOV_EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                                int flags) {
    // The starting length is kept so that the consumed count can be worked out at the end,
    // whichever way the conversion stops.
    const size_t given = *inlen;
    size_t left = given;
    // Only these two behaviour flags pass through; other bits in the argument are dropped. If the
    // open fails, *inlen and the output are still untouched.
    icv_state_t *cd = _icv_open_attr(flags & (BHV_IGNORE_NUL | BHV_REPLACE_INVALID), nullptr);
    if (cd == ICV_OPEN_FAILED) return static_cast<size_t>(-1);
    cd->str_mode = 1;

    char *in = inarray;
    char *out = outarray;
    size_t result = _icv_iconv(cd, &in, &left, &out, outlen);
    if (result != static_cast<size_t>(-1)) {
        // The null input asks for a reset, which writes whatever is needed to close the output.
        // Its own count is discarded, but a failure there, such as no room, fails the whole call.
        if (_icv_iconv(cd, nullptr, &left, &out, outlen) == static_cast<size_t>(-1))
            result = static_cast<size_t>(-1);
    } else if (errno == EILSEQ) {
        // After illegal input the part already converted is still closed by a reset. That call may
        // change errno, so EILSEQ is put back. Other errors skip the reset.
        _icv_iconv(cd, nullptr, &left, &out, outlen);
        errno = EILSEQ;
    }
    // Closing may disturb errno, and the caller needs the conversion's error.
    const int saved = errno;
    _icv_close(cd);
    errno = saved;

    *inlen -= given - left;
    // *inlen now holds the bytes not consumed: with 10 given and 3 left, 10 - (10 - 3) = 3.
    return result;
}

// ---- Failure policy dispatch -----------------------------------------------
//
// Every offending byte is handed to the writer even after one has failed, so
// the count of replacement characters is the same whatever the room; but any
// failure fails the whole unit, so nothing half-written is ever committed.

TOV_EXPORT int __icv_illegal(char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft, icv_state_t *cd, int count) {
    // The input position must already be past the offending bytes, with count of them readable
    // before it. All writing goes through local copies, which are stored back only on success.
    char *in = *inbuf;
    size_t inleft = *inbytesleft;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    const unsigned char *bytes = tov::ubytes(*inbuf);
    int result = 0;

    // The first policy set wins: discard, then hex, then replacement. With none set the result is
    // 0 and nothing is written.
    if ((cd->flags & BHV_ILSEQ_DISCARD) != 0) {
        result = 0;
    } else if ((cd->flags & BHV_ILSEQ_HEX) != 0) {
        // Counting k down from count visits the bytes in input order. For 0x8F 0x41 the text is
        // IL--8F followed by IL--41.
        for (int k = count; k >= 1; --k)
            if (__replace_hex(bytes[-k], &in, &out, &outleft, cd, 0) == -1) result = -1;
    } else if ((cd->flags & BHV_REPLACE_INVALID) != 0) {
        // One replacement character is written per offending byte, not one per unit.
        for (int k = count; k >= 1; --k)
            if (__replace_invalid(&in, &out, &outleft, cd) == -1) result = -1;
    }

    if (result != -1) {
        *inbuf = in;
        *inbytesleft = inleft;
        *outbuf = out;
        *outbytesleft = outleft;
    }
    return result;
}

TOV_EXPORT int __icv_non_identical(char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int count) {
    // Counts the character once, however many bytes it has and even if it is then discarded.
    ++cd->nonident_count;
    if ((cd->flags & BHV_NONID_DISCARD) != 0) return 0;

    char *in = *inbuf;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    const unsigned char *bytes = tov::ubytes(*inbuf);
    int result = 0;

    if ((cd->flags & BHV_NONID_HEX) != 0) {
        for (int k = count; k >= 1; --k) {
            // Only the first byte may trigger a replay of the preceding escape sequence; HEX_CONT
            // stops the later bytes from repeating it.
            const int kind = k == count ? HEX_NONID : HEX_NONID | HEX_CONT;
            if (__replace_hex(bytes[-k], &in, &out, &outleft, cd, kind) == -1) result = -1;
        }
    }

    if (result != -1) {
        *outbuf = out;
        *outbytesleft = outleft;
    }
    return result;
}

TOV_EXPORT int __icv_invalid(char **inbuf, char **outbuf, size_t *outbytesleft,
                             icv_state_t *cd) {
    // Writes a single replacement whatever the length of the cut-off input; read_unit uses it for
    // a tail shorter than 4 bytes.
    return __replace_invalid(inbuf, outbuf, outbytesleft, cd);
}

// ---- Output bindings, fixed for the output form of the module built --------

#if defined(TOV_OUTPUT_FORM_WCHAR)
#define TOV_HEX_WRITER __replace_hex_wchar
// This writer takes no input position, so the macro drops that argument. Only the UTF8 binding
// passes it on.
#define TOV_INVALID_WRITER(in, out, left, cd) __replace_invalid_wchar(out, left, cd)
#elif defined(TOV_OUTPUT_FORM_ASCII)
#define TOV_HEX_WRITER __replace_hex_ascii
#define TOV_INVALID_WRITER(in, out, left, cd) __replace_invalid_ascii(out, left, cd)
#elif defined(TOV_OUTPUT_FORM_ISO2022JP)
#define TOV_HEX_WRITER __replace_hex_iso2022jp
#define TOV_INVALID_WRITER(in, out, left, cd) __replace_invalid_iso2022jp(out, left, cd)
#elif defined(TOV_OUTPUT_FORM_UTF8)
#define TOV_HEX_WRITER __replace_hex_utf32
#define TOV_INVALID_WRITER(in, out, left, cd) __replace_invalid_utf32(in, out, left, cd)
#else
#error "define the output form of the module: TOV_OUTPUT_FORM_WCHAR, _ASCII, _ISO2022JP or _UTF8"
#endif

TOV_EXPORT int __replace_hex(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                             icv_state_t *cd, int kind) {
    // The mask brings a sign-extended byte into range: -128 becomes 0x80.
    return TOV_HEX_WRITER(byte & 0xFF, inbuf, outbuf, outbytesleft, cd, kind);
}

TOV_EXPORT int __replace_invalid(char **inbuf, char **outbuf, size_t *outbytesleft,
                                 icv_state_t *cd) {
    (void)inbuf;
    return TOV_INVALID_WRITER(inbuf, outbuf, outbytesleft, cd);
}

// ---- Byte and ISO-2022-JP writers --------------------------------------------

namespace {

constexpr unsigned char kDesignateRoman[] = {0x1B, 0x28, 0x4A};    // ESC ( J
constexpr unsigned char kDesignateJisX0208[] = {0x1B, 0x24, 0x42}; // ESC $ B

// On failure the cursor has already moved past the bytes that fitted, so callers pass local copies
// and drop them on false.
bool put_bytes(char *&out, size_t &left, const unsigned char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!put_byte(out, left, bytes[i])) return false;
    return true;
}

} // namespace

TOV_EXPORT int __replace_hex_ascii(int byte, char **inbuf, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd, int kind) {
    // The text is ASCII, so each character is one byte: six for the byte itself, plus six for each
    // byte of a replayed escape sequence.
    return tov::write_hex_text(byte, inbuf, outbuf, outbytesleft, cd, kind,
                               [](char *&out, size_t &left, unsigned c) {
                                   return put_byte(out, left, c);
                               });
}

// Never replays: ISO-2022-JP output carries its own designations.
TOV_EXPORT int __replace_hex_iso2022jp(int byte, char **inbuf, char **outbuf,
                                       size_t *outbytesleft, icv_state_t *cd, int kind) {
    (void)inbuf;
    char *out = *outbuf;
    size_t left = *outbytesleft;
    // The text is single-byte, so any other designation must be left first. That makes 9 bytes
    // instead of 6, and all must fit or none is committed.
    if (cd->shift_state != 0 && !put_bytes(out, left, kDesignateRoman, sizeof kDesignateRoman))
        return -1;
    const auto text = tov::hex_text(byte, kind);
    if (!put_bytes(out, left, text.data(), text.size())) return -1;
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

// Replacement writers count every call, before any test of room.
TOV_EXPORT int __replace_invalid_ascii(char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    ++cd->nonident_count;
    const std::uint32_t v = cd->replacement;
    // The replacement is stored high byte first and its leading zero bytes are skipped. 0x3F gives
    // n = 1 and writes bytes[2]; 0xA2AE gives n = 2 and writes A2 AE.
    const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
    const size_t n = v <= 0xFFu ? 1 : v <= 0xFFFFu ? 2 : 3;
    char *out = *outbuf;
    size_t left = *outbytesleft;
    if (!put_bytes(out, left, bytes + (3 - n), n)) return -1;
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

TOV_EXPORT int __replace_invalid_iso2022jp(char **outbuf, size_t *outbytesleft,
                                           icv_state_t *cd) {
    ++cd->nonident_count;
    const std::uint32_t v = cd->replacement;
    char *out = *outbuf;
    size_t left = *outbytesleft;
    // Values up to 0x7E are single-byte characters and need the Roman designation unless the shift
    // state is 0.
    if (v <= 0x7Eu) {
        if (cd->shift_state != 0 && !put_bytes(out, left, kDesignateRoman, sizeof kDesignateRoman))
            return -1;
        if (!put_byte(out, left, v)) return -1;
    } else if (v >= 0x100u) {
        // State 1 means JIS X 0208 is already in force, so the escape is left out. The two bytes
        // are written without stripping the high bit, so the value must already be in 7-bit form:
        // 0x222E gives 22 2E.
        if (cd->shift_state != 1 &&
            !put_bytes(out, left, kDesignateJisX0208, sizeof kDesignateJisX0208))
            return -1;
        if (!put_byte(out, left, v >> 8) || !put_byte(out, left, v)) return -1;
    }
    // 0x7F-0xFF has no ISO-2022-JP form: nothing is written.
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

// ---- Hex restoration for byte input ----------------------------------------

TOV_EXPORT int __restore_hex_ascii(char **inbuf, size_t *inbytesleft, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd) {
    const char *p = *inbuf - 1;
    // Each text form is restored only under its own flag.
    const bool il = (cd->flags & BHV_ILSEQ_UNHEX) != 0 && std::memcmp(p, "IL--", 4) == 0;
    const bool ni = (cd->flags & BHV_NONID_UNHEX) != 0 && std::memcmp(p, "NI--", 4) == 0;
    if (!il && !ni) return 0;
    const int hi = tov::hex_value(tov::ubytes(p)[4]);
    const int lo = tov::hex_value(tov::ubytes(p)[5]);
    // Lowercase or other non-hex characters mean that this is ordinary text, left for the caller
    // to convert.
    if (hi < 0 || lo < 0) return 0;
    char *out = *outbuf;
    size_t left = *outbytesleft;
    // "IL--8F" gives 8 * 16 + 15 = 0x8F. Only five bytes are then skipped, since the first was
    // already consumed.
    if (!put_byte(out, left, static_cast<unsigned>(hi * 16 + lo))) return -1;
    *outbuf = out;
    *outbytesleft = left;
    *inbuf += 5;
    *inbytesleft -= 5;
    // The caller tells 1, a byte restored, from 0, not hex text, and -1, no room.
    return 1;
}

// ---- Escape-sequence history -------------------------------------------------

namespace {

struct EscapeSequence {
    // Seven is the longest sequence __cmpbuf can find: the history holds eight bytes and the
    // newest is not compared.
    unsigned char bytes[7];
    int length;
};

// Searched in this order; the first match wins.
constexpr EscapeSequence kEscapeSequences[] = {
    {{0x1B, 0x28, 0x42}, 3},                   // ESC ( B
    {{0x1B, 0x28, 0x49}, 3},                   // ESC ( I
    {{0x1B, 0x28, 0x4A}, 3},                   // ESC ( J
    {{0x1B, 0x24, 0x40}, 3},                   // ESC $ @
    {{0x1B, 0x24, 0x42}, 3},                   // ESC $ B
    {{0x1B, 0x24, 0x28, 0x42}, 4},             // ESC $ ( B
    {{0x1B, 0x24, 0x28, 0x44}, 4},             // ESC $ ( D
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42}, 6}, // ESC & @ ESC $ B
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42}, 7},
    {{0x1B, 0x24, 0x28, 0x4F}, 4},             // ESC $ ( O
    {{0x1B, 0x24, 0x28, 0x50}, 4},             // ESC $ ( P
    {{0x1B, 0x24, 0x28, 0x51}, 4},             // ESC $ ( Q
};

} // namespace

TOV_EXPORT void __clearbuf(esc_hist_t *hist) {
    std::memset(hist->buf, 0, sizeof hist->buf);
    hist->used = 0;
}

TOV_EXPORT void __putbuf(esc_hist_t *hist, int byte) {
    const auto b = static_cast<unsigned char>(byte);
    // Bytes lie oldest first. Once eight are held, each new one pushes out the oldest and used
    // stays at 8; the ranges overlap, hence memmove.
    if (hist->used < 8) {
        hist->buf[hist->used++] = b;
    } else {
        std::memmove(hist->buf, hist->buf + 1, 7);
        hist->buf[7] = b;
    }
}

// Compares with the bytes just before the most recent one.
TOV_EXPORT int __cmpbuf(const esc_hist_t *hist, const unsigned char *seq, int len) {
    if (len < 0) return -1;
    // Leaves out the newest byte. After 1B 24 42 80, used is 4, so a length of 3 starts at 0 and
    // compares 1B 24 42.
    const int start = hist->used >= 8 ? 7 - len : hist->used - len - 1;
    // Too short a history gives a negative value, which callers read as a mismatch because only 0
    // means equal.
    if (start < 0) return start;
    return std::memcmp(hist->buf + start, seq, static_cast<size_t>(len));
}

// Works on copies of the cursors and commits only a wholly written sequence,
// so a caller that makes room and retries never writes part of it twice.
TOV_EXPORT int __next_of_esc_seq(char **inbuf, char **outbuf, size_t *outbytesleft,
                                 icv_state_t *cd, int kind) {
    // Needs a non-null esc_hist, which write_hex_text checks before calling.
    for (const EscapeSequence &seq : kEscapeSequences) {
        if (__cmpbuf(cd->esc_hist, seq.bytes, seq.length) != 0) continue;
        char *in = *inbuf;
        char *out = *outbuf;
        size_t left = *outbytesleft;
        // HEX_CONT keeps __replace_hex from coming back here to replay the same sequence without
        // end, while the other kind bits still choose between IL and NI. A replayed ESC ( B of
        // kind 0 becomes IL--1B, IL--28, IL--42.
        for (int i = 0; i < seq.length; ++i)
            if (__replace_hex(seq.bytes[i], &in, &out, &left, cd, kind | HEX_CONT) == -1)
                return -1;
        *inbuf = in;
        *outbuf = out;
        *outbytesleft = left;
        return 0;
    }
    // No match is no error: the caller goes on to write the byte's own text.
    return 0;
}

} // extern "C"
