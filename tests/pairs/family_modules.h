// The family's modules as these tests see them: the table of the
// converters with their input and output forms, each loaded with dlopen()
// from the build tree's module directory, and the byte builders the suites
// share.  Nothing here links a module: every call goes through dlsym(), as
// a host's would.
#pragma once

#include <gtest/gtest.h>
#include <icv/icv_module.h>

#include <dlfcn.h>

#include "../support/units.h"
#include "family_list.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef FAMILY_MODULE_DIR
#error "FAMILY_MODULE_DIR must name the directory the modules are built into"
#endif

namespace famtest {

using Bytes = std::vector<unsigned char>;

// The family's codes, from the family's list.
using Form = icv::family::CodeId;

inline const char *form_name(Form f) { return icv::family::code(f).name; }

// Forms made of 4-byte units.
inline bool is_wide(Form f) { return icv::family::code(f).unit == 4; }

// Bytes per unit: 1, 2 (UTF-16) or 4.
inline size_t unit_of(Form f) { return icv::family::code(f).unit; }

inline bool is_unicode(Form f) { return icv::family::code(f).unicode; }

// Big-endian unit order: UTF-16BE and UTF-32BE, and UTF-16 and UTF-32 when
// no mark says otherwise.
inline bool is_big_endian(Form f) {
    const icv::family::Order o = icv::family::code(f).order;
    return o == icv::family::Order::be || o == icv::family::Order::mark;
}

struct ModuleSpec {
    Form from;
    Form to;
    std::string name() const { return std::string(form_name(from)) + "_TO_" + form_name(to); }
};

inline void PrintTo(const ModuleSpec &m, std::ostream *os) { *os << m.name(); }

// Every converter of the family, from the family's list.
inline std::vector<ModuleSpec> family() {
    std::vector<ModuleSpec> all;
    for (const icv::family::Pair &p : icv::family::kPairs)
        all.push_back({p.from, p.to});
    return all;
}

inline std::vector<ModuleSpec> family_where(bool (*keep)(const ModuleSpec &)) {
    std::vector<ModuleSpec> some;
    for (const ModuleSpec &m : family())
        if (keep(m)) some.push_back(m);
    return some;
}

// A gtest parameter name: letters, digits and underscores only.
inline std::string identifier(std::string s) {
    for (char &ch : s)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return s;
}

// ---- loading -----------------------------------------------------------------

struct Api {
    icv_state_t *(*open)(void) = nullptr;
    icv_state_t *(*open_attr)(int, void *) = nullptr;
    void (*close)(icv_state_t *) = nullptr;
    int (*ctl)(icv_state_t *, int, void *) = nullptr;
    size_t (*iconv)(icv_state_t *, char **, size_t *, char **, size_t *) = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    int (*non_identical)(char **, char **, size_t *, icv_state_t *, int) = nullptr;
    const int32_t *version = nullptr;
};

inline std::string module_path(const std::string &name) {
    return std::string(FAMILY_MODULE_DIR) + "/" + name + ".so";
}

// Loads a module once per process and keeps it: its tables are constant,
// so tests may share one mapping.  Null, with the reason in `why`, when the
// file or one of the entry points is missing.
inline const Api *load(const std::string &name, std::string *why = nullptr) {
    static std::map<std::string, Api> loaded;
    if (auto it = loaded.find(name); it != loaded.end()) return &it->second;
    void *handle = dlopen(module_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (why != nullptr) *why = dlerror();
        return nullptr;
    }
    Api api;
    api.open = reinterpret_cast<decltype(api.open)>(dlsym(handle, "_icv_open"));
    api.open_attr = reinterpret_cast<decltype(api.open_attr)>(dlsym(handle, "_icv_open_attr"));
    api.close = reinterpret_cast<decltype(api.close)>(dlsym(handle, "_icv_close"));
    api.ctl = reinterpret_cast<decltype(api.ctl)>(dlsym(handle, "_icv_iconvctl"));
    api.iconv = reinterpret_cast<decltype(api.iconv)>(dlsym(handle, "_icv_iconv"));
    api.iconvstr = reinterpret_cast<decltype(api.iconvstr)>(dlsym(handle, "_icv_iconvstr"));
    api.non_identical =
        reinterpret_cast<decltype(api.non_identical)>(dlsym(handle, "__icv_non_identical"));
    api.version = static_cast<const int32_t *>(dlsym(handle, "_lib_version"));
    if (!api.open || !api.open_attr || !api.close || !api.ctl || !api.iconv || !api.iconvstr ||
        !api.non_identical || !api.version) {
        if (why != nullptr) *why = name + ": an entry point is missing";
        dlclose(handle);
        return nullptr;
    }
    return &loaded.emplace(name, api).first->second;
}

// An open descriptor of one module, closed at the end of the scope.
class Cd {
  public:
    Cd(const Api &api, int flags) : api_(api), cd_(api.open_attr(flags, nullptr)) {}
    ~Cd() {
        if (ok()) api_.close(cd_);
    }
    Cd(const Cd &) = delete;
    Cd &operator=(const Cd &) = delete;

    bool ok() const { return cd_ != nullptr && cd_ != ICV_OPEN_FAILED; }
    icv_state_t *get() const { return cd_; }
    icv_state_t *operator->() const { return cd_; }

  private:
    const Api &api_;
    icv_state_t *cd_;
};

// ---- byte builders ---------------------------------------------------------------

inline void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        append(all, p);
    return all;
}

inline void put_unit(Bytes &b, uint32_t u, bool big_endian) {
    if (big_endian)
        icvtest::put_be32(b, u);
    else
        icvtest::put_le32(b, u);
}

inline void put_unit16(Bytes &b, uint32_t u, bool big_endian) {
    const auto hi = static_cast<unsigned char>(u >> 8), lo = static_cast<unsigned char>(u);
    b.push_back(big_endian ? hi : lo);
    b.push_back(big_endian ? lo : hi);
}

// Units of a unit form (2 or 4 bytes), in the form's byte order.
inline Bytes units(Form f, std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) {
        if (unit_of(f) == 2)
            put_unit16(b, v, is_big_endian(f));
        else
            put_unit(b, v, is_big_endian(f));
    }
    return b;
}

using icvtest::put_utf8;

// Code points in a Unicode form (UTF-16 and UTF-32 without a mark:
// big-endian); above U+FFFF a surrogate pair in UTF-16.
inline Bytes unicode(Form f, std::u32string_view cps) {
    Bytes b;
    for (char32_t c : cps) {
        const auto cp = static_cast<uint32_t>(c);
        if (f == Form::Utf8) {
            put_utf8(b, cp);
        } else if (unit_of(f) == 2 && cp > 0xFFFF) {
            put_unit16(b, 0xD800 | (cp - 0x10000) >> 10, is_big_endian(f));
            put_unit16(b, 0xDC00 | (cp & 0x3FF), is_big_endian(f));
        } else {
            append(b, units(f, {cp}));
        }
    }
    return b;
}

// What a Unicode output form writes before anything else: UTF-16 and
// UTF-32 output begin with a little-endian byte-order mark.
inline Bytes output_mark(Form f) {
    if (f == Form::Utf16) return {0xFF, 0xFE};
    if (f == Form::Utf32) return {0xFF, 0xFE, 0x00, 0x00};
    return {};
}

// Code points as a Unicode output form writes them after its mark: UTF-16
// and UTF-32 output are little-endian.
inline Bytes unicode_out(Form f, std::u32string_view cps) {
    if (f == Form::Utf16) return unicode(Form::Utf16le, cps);
    if (f == Form::Utf32) return unicode(Form::Utf32le, cps);
    return unicode(f, cps);
}

// ASCII text in any form: one byte, or one unit, per character.  (ASCII is
// its own eucwchar and pckwchar value, and ISO-2022-JP's initial set.)
inline Bytes ascii(Form f, std::string_view s) {
    Bytes b;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (unit_of(f) > 1)
            append(b, units(f, {c}));
        else
            b.push_back(c);
    }
    return b;
}

inline Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A few characters of JIS X 0208 with their codes, written out by hand, so
// that the suites can build text in the Japanese forms without the modules.
struct KanjiCodes {
    char32_t cp;
    uint16_t euc;  // EUC code; JIS X 0208 is the same less 0x8080
    uint16_t sjis; // Shift_JIS code
};
inline constexpr KanjiCodes kKanjiCodes[] = {
    {U'\u3042', 0xA4A2, 0x82A0}, // あ
    {U'\u3044', 0xA4A4, 0x82A2}, // い
    {U'\u4E9C', 0xB0A1, 0x889F}, // 亜
    {U'\u65E5', 0xC6FC, 0x93FA}, // 日
};

// Hiragana (U+3041-U+3093) by the rule of JIS X 0208 row 4 (cells
// 0x21-0x73; in Shift_JIS an even row, trail bytes from 0x9F), the rest
// from the table.
inline std::optional<KanjiCodes> codes_of(char32_t cp) {
    if (cp >= 0x3041 && cp <= 0x3093) {
        const auto cell = static_cast<uint16_t>(cp - 0x3041);
        return KanjiCodes{cp, static_cast<uint16_t>(0xA4A1 + cell),
                          static_cast<uint16_t>(0x829F + cell)};
    }
    for (const KanjiCodes &k : kKanjiCodes)
        if (k.cp == cp) return k;
    ADD_FAILURE() << "no hand-written codes for U+" << std::hex << static_cast<uint32_t>(cp);
    return std::nullopt;
}

// ASCII, hiragana and the characters above in any form.  ISO-2022-JP designates JIS
// X 0208 before a kanji and ASCII before anything else, as the family's
// writer does; `end_in_ascii` adds the return a reset writes.
inline Bytes encode(Form f, std::u32string_view cps, bool end_in_ascii = true) {
    if (is_unicode(f)) return unicode(f, cps);
    Bytes b;
    bool jis = false;
    for (char32_t cp : cps) {
        if (cp < 0x80) {
            if (f == Form::Iso2022jp && jis) append(b, {0x1B, 0x28, 0x42});
            jis = false;
            if (is_wide(f))
                put_unit(b, static_cast<uint32_t>(cp), false);
            else
                b.push_back(static_cast<unsigned char>(cp));
            continue;
        }
        const std::optional<KanjiCodes> k = codes_of(cp);
        if (!k) continue;
        switch (f) {
        case Form::EucJp:
            append(b,
                   {static_cast<unsigned char>(k->euc >> 8), static_cast<unsigned char>(k->euc)});
            break;
        case Form::Pck:
        case Form::Cp932:
            append(b,
                   {static_cast<unsigned char>(k->sjis >> 8), static_cast<unsigned char>(k->sjis)});
            break;
        case Form::EucWchar:
            put_unit(b, 0x30000000u | (k->euc >> 8 & 0x7Fu) << 7 | (k->euc & 0x7Fu), false);
            break;
        case Form::PckWchar:
            put_unit(b, k->sjis <= 0x9FFC ? k->sjis - 0x8040u : k->sjis - 0xC083u, false);
            break;
        case Form::Iso2022jp:
            if (!jis) append(b, {0x1B, 0x24, 0x42});
            jis = true;
            append(b, {static_cast<unsigned char>(k->euc >> 8 & 0x7F),
                       static_cast<unsigned char>(k->euc & 0x7F)});
            break;
        default: // a Japanese code this helper does not know yet
            ADD_FAILURE() << "no kanji bytes for code " << static_cast<int>(f);
            break;
        }
    }
    if (jis && end_in_ascii) append(b, {0x1B, 0x28, 0x42});
    return b;
}

// What an output form holds for the given code points from the start of a
// stream, before a reset ends it.
inline Bytes output_text(Form to, std::u32string_view cps) {
    if (is_unicode(to)) return cps.empty() ? Bytes{} : cat({output_mark(to), unicode_out(to, cps)});
    return encode(to, cps, false);
}

// The same further on in a stream that has begun (no mark).
inline Bytes output_more(Form to, std::u32string_view cps) {
    return is_unicode(to) ? unicode_out(to, cps) : encode(to, cps, false);
}

inline std::u32string widen(std::string_view s) {
    std::u32string w;
    for (char ch : s)
        w.push_back(static_cast<unsigned char>(ch));
    return w;
}

// The hex texts of some bytes, written out independently of the modules.
inline std::string hex_texts(bool nonid, const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes) {
        s += nonid ? "NI--" : "IL--";
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

inline std::string show(const Bytes &b) {
    std::string s;
    char tmp[4];
    for (unsigned char c : b) {
        std::snprintf(tmp, sizeof tmp, "%02X ", c);
        s += tmp;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// ---- one call ------------------------------------------------------------------------

// The result of one _icv_iconv call over a whole input with a given room;
// the output buffer is exactly `room` bytes, so a write past it is caught
// by the sanitizers.
struct Call {
    size_t result = 0;
    int err = 0;
    size_t consumed = 0;
    Bytes out;
    uint32_t count = 0; // nonident_count after the call
};

inline Call convert(const Api &api, icv_state_t *cd, const unsigned char *input, size_t n,
                    size_t room) {
    // An exact-size copy, so a read past the end is caught too; an empty
    // input still gets a buffer, since a null position would ask for a reset.
    Bytes in(input, input + n);
    if (n == 0) in.push_back(0xEE);
    in.shrink_to_fit();
    Bytes out(room);
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = n;
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = room;
    Call c;
    errno = 0;
    c.result = api.iconv(cd, &ip, &il, &op, &ol);
    c.err = errno;
    c.consumed = n - il;
    EXPECT_EQ(ip, reinterpret_cast<char *>(in.data()) + c.consumed);
    EXPECT_EQ(op, reinterpret_cast<char *>(out.data()) + (room - ol));
    out.resize(room - ol);
    c.out = std::move(out);
    c.count = cd->nonident_count;
    return c;
}

inline Call convert(const Api &api, icv_state_t *cd, const Bytes &input, size_t room) {
    return convert(api, cd, input.data(), input.size(), room);
}

// A reset with an output buffer of `room` bytes.
inline Call reset(const Api &api, icv_state_t *cd, size_t room) {
    Bytes out(room);
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = room;
    Call c;
    errno = 0;
    c.result = api.iconv(cd, nullptr, nullptr, &op, &ol);
    c.err = errno;
    out.resize(room - ol);
    c.out = std::move(out);
    c.count = cd->nonident_count;
    return c;
}

inline constexpr size_t kFailed = static_cast<size_t>(-1);

} // namespace famtest
