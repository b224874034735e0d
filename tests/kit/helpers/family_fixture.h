// Small helpers shared by the family helper tests: a descriptor owner,
// byte builders for the three text forms and cursor holders that make
// "nothing committed" easy to check.
#pragma once

#include <gtest/gtest.h>
#include <icv/tov_iconv.h>

#include "../../support/units.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace famtest {

using Bytes = std::vector<unsigned char>;

// Descriptor opened the way the host opens one; tests set fields directly.
class Descriptor {
  public:
    explicit Descriptor(int flags = 0) : cd_(_icv_open_attr(flags, nullptr)) {}
    ~Descriptor() {
        if (ok()) {
            cd_->esc_hist = nullptr;
            _icv_close(cd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    bool ok() const { return cd_ != nullptr && cd_ != ICV_OPEN_FAILED; }
    icv_state_t *get() const { return cd_; }
    icv_state_t *operator->() const { return cd_; }

  private:
    icv_state_t *cd_;
};

inline void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// 32-bit units in stored form, least significant byte first.
using icvtest::le32;

// ASCII text as one byte per character (byte and UTF-8 forms).
inline Bytes ascii(std::string_view s) {
    Bytes b;
    for (char c : s) {
        b.push_back(static_cast<unsigned char>(c));
    }
    return b;
}

// ASCII text as one 4-byte wide character per character.
inline Bytes wide(std::string_view s) {
    Bytes b;
    for (char c : s) {
        append(b, le32({static_cast<unsigned char>(c)}));
    }
    return b;
}

// Hex text of a byte, built independently of the writers.
inline std::string hex_text(bool nonid, unsigned byte) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = nonid ? "NI--" : "IL--";
    s += digits[(byte >> 4) & 0xF];
    s += digits[byte & 0xF];
    return s;
}

inline std::string hex(const Bytes &b) {
    std::string s;
    char tmp[4];
    for (unsigned char c : b) {
        std::snprintf(tmp, sizeof tmp, "%02X ", c);
        s += tmp;
    }
    if (!s.empty()) {
        s.pop_back();
    }
    return s;
}

// Output area with room `room`; the buffer is larger and pre-filled so that
// bytes stored beyond the reported room can be seen.
struct Out {
    static constexpr unsigned char kFill = 0xEE;

    explicit Out(size_t room, size_t capacity = 1024)
        : buf(capacity < room ? room : capacity, kFill),
          start(reinterpret_cast<char *>(buf.data())), pos(start), left(room), room0(room) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    size_t used() const { return static_cast<size_t>(pos - start); }
    Bytes written() const {
        return Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used()));
    }
    // True when the cursor and the count are where they started.
    bool untouched() const { return pos == start && left == room0; }
    // Raw buffer content beyond the cursor, for "stored but not output" checks.
    Bytes raw(size_t n) const {
        return Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }

    Bytes buf;
    char *start;
    char *pos;
    size_t left;
    size_t room0;
};

// Input area; `pos` may be placed past bytes already consumed.
struct In {
    explicit In(Bytes data, size_t skip = 0)
        : buf(std::move(data)), start(reinterpret_cast<char *>(buf.data())), pos(start + skip),
          left(buf.size() - skip), pos0(pos), left0(left) {}
    In(const In &) = delete;
    In &operator=(const In &) = delete;

    size_t consumed() const { return static_cast<size_t>(pos - pos0); }
    bool untouched() const { return pos == pos0 && left == left0; }

    Bytes buf;
    char *start;
    char *pos;
    size_t left;
    char *pos0;
    size_t left0;
};

// History holding exactly the given bytes, oldest first.
inline esc_hist_t history(const Bytes &bytes) {
    esc_hist_t h{};
    __clearbuf(&h);
    for (unsigned char b : bytes) {
        __putbuf(&h, b);
    }
    return h;
}

// ---- illegal values handed by the wide-character readers to the policies

struct PolicyCase {
    const char *name;
    int flags;
    size_t room;
    int result;
    int err;
    Bytes output;           // committed output on success
    uint32_t nonident_rise; // a policy that fails counts nothing
};

// Both readers hand an illegal value to the same policies; the offending
// bytes are the four of the value in input order.
inline std::vector<PolicyCase> policy_cases(uint32_t value) {
    Bytes hex4;
    for (int i = 0; i < 4; ++i) {
        append(hex4, wide(hex_text(false, (value >> (8 * i)) & 0xFF)));
    }
    const Bytes q4 = le32({0x3F, 0x3F, 0x3F, 0x3F});
    return {
        {"none", 0, 256, -1, EILSEQ, {}, 0},
        {"restore_flags_are_no_policy", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, 256, -1, EILSEQ, {}, 0},
        {"nonid_flags_are_no_policy", BHV_NONID_HEX | BHV_NONID_DISCARD, 256, -1, EILSEQ, {}, 0},
        {"discard", BHV_ILSEQ_DISCARD, 256, 0, EILSEQ, {}, 0},
        {"discard_wins_over_hex", BHV_ILSEQ_DISCARD | BHV_ILSEQ_HEX, 256, 0, EILSEQ, {}, 0},
        {"hex", BHV_ILSEQ_HEX, 256, 0, EILSEQ, hex4, 0},
        {"hex_wins_over_replace", BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, 256, 0, EILSEQ, hex4, 0},
        {"hex_exact_room", BHV_ILSEQ_HEX, 96, 0, EILSEQ, hex4, 0},
        {"hex_short_room", BHV_ILSEQ_HEX, 95, -1, E2BIG, {}, 0},
        {"replace", BHV_REPLACE_INVALID, 256, 0, EILSEQ, q4, 4},
        {"replace_short_room", BHV_REPLACE_INVALID, 12, -1, E2BIG, {}, 0},
    };
}

inline void run_policy(int (*reader)(uint16_t *, char **, size_t *, char **, size_t *,
                                     icv_state_t *),
                       uint32_t value, const PolicyCase &c) {
    SCOPED_TRACE(c.name);
    Descriptor cd(c.flags);
    In in(le32({value, 0x41}));
    Out out(c.room);
    uint16_t code = 0xBEEF;
    errno = 0;
    int r = reader(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(code, 0xBEEF);
    EXPECT_EQ(cd->nonident_count, c.nonident_rise);
    if (r == 0) {
        EXPECT_EQ(in.consumed(), 4u);
        EXPECT_EQ(in.left, 4u);
        EXPECT_EQ(hex(out.written()), hex(c.output));
        EXPECT_EQ(out.left, c.room - c.output.size());
    } else {
        EXPECT_TRUE(in.untouched());
        EXPECT_TRUE(out.untouched());
    }
}

} // namespace famtest
