// The escape-sequence history of a descriptor and its replay: when a byte
// is written as hex text right after a designation, the designation's bytes
// are written as hex text first, so the text shows what the input said.
#ifndef ICV_KIT_ESCAPE_HISTORY_H
#define ICV_KIT_ESCAPE_HISTORY_H

#include "core/cursor.h"

#include <cstring>

namespace tov {

struct EscapeSequence {
    unsigned char bytes[7];
    int length;
};

// Searched in this order; the first match wins.
inline constexpr EscapeSequence kEscapeSequences[] = {
    {{0x1B, 0x28, 0x42}, 3},                         // ESC ( B     ASCII
    {{0x1B, 0x28, 0x49}, 3},                         // ESC ( I     JIS X 0201 Katakana
    {{0x1B, 0x28, 0x4A}, 3},                         // ESC ( J     JIS X 0201 Roman
    {{0x1B, 0x24, 0x40}, 3},                         // ESC $ @     JIS X 0208-1978
    {{0x1B, 0x24, 0x42}, 3},                         // ESC $ B     JIS X 0208
    {{0x1B, 0x24, 0x28, 0x42}, 4},                   // ESC $ ( B
    {{0x1B, 0x24, 0x28, 0x44}, 4},                   // ESC $ ( D   JIS X 0212
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42}, 6},       // ESC & @ ESC $ B
    {{0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42}, 7}, // ESC & @ ESC $ ( B
    {{0x1B, 0x24, 0x28, 0x4F}, 4},                   // ESC $ ( O   JIS X 0213 plane 1
    {{0x1B, 0x24, 0x28, 0x50}, 4},                   // ESC $ ( P   JIS X 0213 plane 2
    {{0x1B, 0x24, 0x28, 0x51}, 4},                   // ESC $ ( Q   JIS X 0213 plane 1 (2004)
};

inline void clear_history(esc_hist_t *hist) {
    std::memset(hist->buf, 0, sizeof hist->buf);
    hist->used = 0;
}

inline void put_history(esc_hist_t *hist, unsigned char b) {
    if (hist->used < 8) {
        hist->buf[hist->used++] = b;
    } else {
        // Seven bytes down: a loop the compiler keeps inline, where a
        // memmove is a call per input byte of ISO-2022-JP.
        for (int i = 0; i < 7; ++i)
            hist->buf[i] = hist->buf[i + 1];
        hist->buf[7] = b;
    }
}

// The `n` bytes at p, in order, as put_history would take them one by one.
inline void put_history_run(esc_hist_t *hist, const unsigned char *p, std::size_t n) {
    if (n >= 8) {
        std::memcpy(hist->buf, p + n - 8, 8);
        hist->used = 8;
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        put_history(hist, p[i]);
}

// Compares with the bytes just before the most recent one: 0 when equal.
inline int compare_history(const esc_hist_t *hist, const unsigned char *seq, int len) {
    if (len < 0) return -1;
    const int start = hist->used >= 8 ? 7 - len : hist->used - len - 1;
    if (start < 0) return start;
    return std::memcmp(hist->buf + start, seq, static_cast<std::size_t>(len));
}

// Writes the designation that stands just before the most recent byte, one
// hex text per byte, through the module's hex binding.  On failure the
// caller drops its working cursor, so only a whole sequence is committed.
template <class Bound>
Status replay_escape(Cursor &c, icv_state_t *cd, int kind) {
    for (const EscapeSequence &seq : kEscapeSequences) {
        if (compare_history(cd->esc_hist, seq.bytes, seq.length) != 0) continue;
        for (int i = 0; i < seq.length; ++i) {
            const Status s = Bound::template hex<Bound>(c, cd, seq.bytes[i], kind | HEX_CONT);
            if (failed(s)) return s;
        }
        return Status::done;
    }
    return Status::done;
}

} // namespace tov

#endif // ICV_KIT_ESCAPE_HISTORY_H
