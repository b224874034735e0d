// icv._icv: the host library's conversions for Python.  An Engine is one
// host handle and the bookkeeping of icvconv's streamer: illegal input is
// handed to its policy one unit at a time, a character cut at the end of
// the input waits for the next call, hex text is never split between calls,
// and a character without a mapping is located when the caller asked for
// it to fail.  The GIL is released while converting; the output is written
// straight into the bytes object that is returned.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <icv/icvhost.h>

#include "family_list.h"
#include "icv_threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t kFailed = static_cast<size_t>(-1);
constexpr size_t kHexTextUnits = 6;
// Enough for what any one character becomes (hex text of its bytes).
constexpr size_t kStepOutput = 4096;
// The carried bytes are joined with this much of the next input: more than
// any unit or hex text needs to complete.
constexpr size_t kJoin = 64;
// Characters widened to UTF-32 at a time when encoding a narrow string.
constexpr size_t kWidenChunk = 16384;

// --- moving characters between Python's string kinds and UTF-32LE ------------
// The conversions run at a gigabyte a second and more; a scalar pass over
// their output would cost as much again, so these take 16 units a step
// where the CPU has AVX2 (chosen once, at the first call).

// d[i] = p[i] as 2-byte units; returns the OR of every value, so that the
// caller sees at once whether any is above U+FFFF (then d is not the text)
// or all are below U+0100.
uint32_t narrow_plain(const unsigned char *p, size_t n, Py_UCS2 *d) {
    uint32_t any = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        any |= v;
        d[i] = static_cast<Py_UCS2>(v);
    }
    return any;
}

template <class Unit>
void widen_plain(const Unit *s, size_t n, uint32_t *d) {
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint32_t narrow_avx2(const unsigned char *p, size_t n, Py_UCS2 *d) {
    __m256i any = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 4 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 4 * i + 32));
        any = _mm256_or_si256(any, _mm256_or_si256(a, b));
        // packus saturates values above 0xFFFF: the OR says so, and the
        // caller then takes the 4-byte values instead.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), packed);
    }
    const __m128i half =
        _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
    const __m128i quarter = _mm_or_si128(half, _mm_unpackhi_epi64(half, half));
    uint32_t acc = static_cast<uint32_t>(_mm_cvtsi128_si32(quarter)) |
                   static_cast<uint32_t>(_mm_extract_epi32(quarter, 1));
    return acc | narrow_plain(p + 4 * i, n - i, d + i);
}

__attribute__((target("avx2"))) void widen_avx2(const Py_UCS1 *s, size_t n, uint32_t *d) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_cvtepu8_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 8),
                            _mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)));
    }
    widen_plain(s + i, n - i, d + i);
}

__attribute__((target("avx2"))) void widen_avx2(const Py_UCS2 *s, size_t n, uint32_t *d) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i),
                            _mm256_cvtepu16_epi32(_mm256_castsi256_si128(u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 8),
                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(u, 1)));
    }
    widen_plain(s + i, n - i, d + i);
}

bool has_avx2() {
    static const bool kHas = __builtin_cpu_supports("avx2");
    return kHas;
}

uint32_t narrow_units(const unsigned char *p, size_t n, Py_UCS2 *d) {
    return has_avx2() ? narrow_avx2(p, n, d) : narrow_plain(p, n, d);
}
template <class Unit>
void widen_units(const Unit *s, size_t n, uint32_t *d) {
    if (has_avx2())
        widen_avx2(s, n, d);
    else
        widen_plain(s, n, d);
}
#else
uint32_t narrow_units(const unsigned char *p, size_t n, Py_UCS2 *d) {
    return narrow_plain(p, n, d);
}
template <class Unit>
void widen_units(const Unit *s, size_t n, uint32_t *d) {
    widen_plain(s, n, d);
}
#endif

size_t running_count(icv_host_t *h) {
    // A call with no input bytes reports the descriptor's count.
    char dummy = 0;
    char *ip = &dummy, *op = &dummy;
    size_t il = 0, ol = 0;
    return icv_host_convert(h, &ip, &il, &op, &ol);
}

// The little the engine must know of a code: its units and their order.
struct Form {
    size_t unit = 1;
    bool big_endian = false;
    bool mark = false; // UTF-16, UTF-32: a leading mark chooses input's order,
                       // output begins with one
    bool iso2022jp = false;
};

Form form_of(const char *name) {
    const char *c = icv_host_canonical(name);
    const std::string n = c != nullptr ? c : name;
    Form f;
    using icv::family::Order;
    for (const auto &k : icv::family::kCodes) {
        if (n != k.name) continue;
        f.unit = k.unit;
        f.big_endian = k.order == Order::be || k.order == Order::mark;
        f.mark = k.order == Order::mark;
    }
    f.iso2022jp = n == "ISO-2022-JP";
    return f;
}

// The output: a bytes object grown geometrically, the GIL taken only for
// growing it.
struct Out {
    PyObject *obj = nullptr;
    size_t len = 0;
    size_t cap = 0;
    PyThreadState **ts = nullptr; // non-null while the GIL is released
    bool failed = false;

    bool reserve(size_t extra) {
        if (cap - len >= extra) return true;
        size_t want = std::max(cap * 2, len + extra);
        if (ts != nullptr) PyEval_RestoreThread(*ts);
        bool ok = _PyBytes_Resize(&obj, static_cast<Py_ssize_t>(want)) == 0;
        if (ts != nullptr) *ts = PyEval_SaveThread();
        if (!ok) {
            obj = nullptr;
            failed = true;
            return false;
        }
        cap = want;
        return true;
    }
    char *end() { return PyBytes_AS_STRING(obj) + len; }
};

// Text built from UTF-32LE output: a string of 2-byte characters, made of
// 4-byte ones when one above U+FFFF comes, given its final size and kind
// at the end.
struct Text {
    PyObject *str = nullptr;
    size_t len = 0, cap = 0;
    int kind = PyUnicode_2BYTE_KIND;
    uint32_t max = 0; // the OR of every value: below 0x100 or 0x10000 when all are
    bool failed = false;

    // With the GIL.
    bool grow(size_t want, int new_kind) {
        PyObject *n = PyUnicode_New(static_cast<Py_ssize_t>(want),
                                    new_kind == PyUnicode_2BYTE_KIND ? 0xFFFF : 0x10FFFF);
        if (n == nullptr) {
            failed = true;
            return false;
        }
        if (str != nullptr) {
            if (new_kind == kind) {
                std::memcpy(PyUnicode_DATA(n), PyUnicode_DATA(str), len * kind);
            } else {
                const Py_UCS2 *from = static_cast<const Py_UCS2 *>(PyUnicode_DATA(str));
                Py_UCS4 *to = static_cast<Py_UCS4 *>(PyUnicode_DATA(n));
                for (size_t i = 0; i < len; ++i)
                    to[i] = from[i];
            }
            Py_DECREF(str);
        }
        str = n;
        cap = want;
        kind = new_kind;
        return true;
    }

    // Appends n UTF-32LE values; GIL released (ts), taken to grow.
    bool append(const unsigned char *p, size_t n, PyThreadState **ts) {
        if (cap - len < n && !grow_unlocked(std::max(cap + cap / 2, len + n), kind, ts))
            return false;
        if (kind == PyUnicode_2BYTE_KIND) {
            // Narrowed on the guess that all are below U+10000, as Japanese
            // text is; the OR of the values says whether it held.
            const uint32_t any =
                narrow_units(p, n, static_cast<Py_UCS2 *>(PyUnicode_DATA(str)) + len);
            max |= any;
            if (any <= 0xFFFF) {
                len += n;
                return true;
            }
            if (!grow_unlocked(cap, PyUnicode_4BYTE_KIND, ts)) return false;
        }
        std::memcpy(static_cast<Py_UCS4 *>(PyUnicode_DATA(str)) + len, p, 4 * n);
        len += n;
        return true;
    }

    bool grow_unlocked(size_t want, int new_kind, PyThreadState **ts) {
        PyEval_RestoreThread(*ts);
        const bool ok = grow(want, new_kind);
        *ts = PyEval_SaveThread();
        return ok;
    }

    // With the GIL: the string, in the narrowest kind that holds it.
    PyObject *finish() {
        if (str == nullptr) return PyUnicode_New(0, 0);
        if (max < 0x100 || (kind == PyUnicode_4BYTE_KIND && max <= 0xFFFF)) {
            PyObject *r =
                PyUnicode_FromKindAndData(kind, PyUnicode_DATA(str), static_cast<Py_ssize_t>(len));
            Py_CLEAR(str);
            return r;
        }
        if (PyUnicode_Resize(&str, static_cast<Py_ssize_t>(len)) != 0) {
            Py_CLEAR(str);
            return nullptr;
        }
        PyObject *r = str;
        str = nullptr;
        return r;
    }
    ~Text() { Py_XDECREF(str); }
};

struct Error {
    const char *reason = nullptr; // null: none
    size_t start = 0, end = 0;    // offsets into the input
    int err = 0;                  // errno of an unexpected failure
};

struct Engine {
    PyObject_HEAD icv_host_t *h;
    std::string *from, *to, *moduledir;
    bool has_moduledir;
    int flags;      // the caller's
    int fail_flags; // without an illegal-input policy: the descriptor's own
    bool strict_illegal, strict_unmapped;
    Form in, outf; // in: a marked form in the order its stream's first unit chose
    size_t count;
    std::string *last_escape;    // ISO-2022-JP input: the designation in force
    bool out_jis;                // ISO-2022-JP output: in JIS X 0208 after the last output
    bool out_begun;              // the stream has output (a marked output's mark)
    unsigned char first_unit[4]; // of a marked input, to bring a descriptor to its order
    size_t first_unit_len;
    unsigned long long offset; // of the stream, at the start of the current call
    bool busy;
};

icv_host_t *open_handle(Engine *e, int flags) {
    return icv_host_open_flags(e->to->c_str(), e->from->c_str(),
                               e->has_moduledir ? e->moduledir->c_str() : nullptr, flags);
}

// Whether a marked input's first unit is the little-endian mark.
bool little_endian_mark(const Engine &e) {
    const unsigned char *u = e.first_unit;
    return u[0] == 0xFF && u[1] == 0xFE && (e.in.unit == 2 || (u[2] == 0 && u[3] == 0));
}

void set_flags(icv_host_t *h, int flags) {
    int f = flags;
    icv_host_ctl(h, CTL_SET_BEHAVIOR, &f);
}

// A unit of f's width at p, in f's order.
uint32_t unit_value(const Form &f, const unsigned char *p) {
    uint32_t v = 0;
    for (size_t i = 0; i < f.unit; ++i)
        v |= uint32_t{p[i]} << (8 * (f.big_endian ? f.unit - 1 - i : i));
    return v;
}

uint32_t text_char(const Form &f, const unsigned char *p, size_t i) {
    return unit_value(f, p + f.unit * i);
}

bool is_hex_digit(uint32_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'); }

bool is_hex_text(const Form &f, const unsigned char *p, size_t n, int flags) {
    if ((flags & BHV_RESTORE_FLAGS) == 0 || n < kHexTextUnits * f.unit) return false;
    const uint32_t a = text_char(f, p, 0), b = text_char(f, p, 1);
    const bool il = a == 'I' && b == 'L', ni = a == 'N' && b == 'I';
    // Units restore either prefix under either flag; bytes each under its own.
    if (f.unit > 1
            ? !(il || ni)
            : !((il && (flags & BHV_ILSEQ_UNHEX) != 0) || (ni && (flags & BHV_NONID_UNHEX) != 0)))
        return false;
    return text_char(f, p, 2) == '-' && text_char(f, p, 3) == '-' &&
           is_hex_digit(text_char(f, p, 4)) && is_hex_digit(text_char(f, p, 5));
}

// How much of p[0:n] may be converted before more input comes: whole
// units, and nothing from an 'I' or 'N' whose hex text is not wholly here.
size_t convertible_prefix(const Form &f, const unsigned char *p, size_t n, int flags) {
    const size_t whole = n - n % f.unit;
    if ((flags & BHV_RESTORE_FLAGS) == 0) return whole;
    const size_t text = kHexTextUnits * f.unit;
    size_t pos = 0;
    while (pos < whole) {
        const uint32_t u = text_char(f, p + pos, 0);
        if (u == 'I' || u == 'N') {
            if (whole - pos < text) return pos;
            if (is_hex_text(f, p + pos, whole - pos, BHV_RESTORE_FLAGS)) {
                pos += text;
                continue;
            }
        }
        pos += f.unit;
    }
    return whole;
}

size_t designation_length(const unsigned char *p, size_t n) {
    if (n >= 3 && (p[1] == '(' || (p[1] == '$' && (p[2] == '@' || p[2] == 'B')))) return 3;
    if (n >= 4 && p[1] == '$' && p[2] == '(') return 4;
    return 0;
}

void note_escapes(Engine *e, const unsigned char *p, size_t n) {
    for (size_t i = n; i-- > 0;) {
        if (p[i] != 0x1B) continue;
        const size_t len = designation_length(p + i, n - i);
        if (len > 0) {
            e->last_escape->assign(reinterpret_cast<const char *>(p + i), len);
            return;
        }
    }
}

// ISO-2022-JP output: whether the output ends in JIS X 0208, given the
// state before it.
bool ends_in_jis(const char *p, size_t n, bool before) {
    for (size_t i = n; i-- > 0;)
        if (p[i] == 0x1B && i + 1 < n) return p[i + 1] == '$';
    return before;
}

// One call of the module on the handle, the output appended to out.
struct Call {
    size_t consumed = 0, produced = 0, result = 0;
    int err = 0;
    bool ok = false;
};

Call call(icv_host_t *h, const unsigned char *p, size_t n, Out &out, size_t room) {
    Call c;
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(p));
    size_t il = n;
    char *op = out.end();
    size_t ol = room;
    errno = 0;
    c.result = icv_host_convert(h, &ip, &il, &op, &ol);
    c.ok = c.result != kFailed;
    c.err = c.ok ? 0 : errno;
    c.consumed = n - il;
    c.produced = room - ol;
    out.len += c.produced;
    return c;
}

// Room for the output of n more input bytes: most of it fits at once.
size_t room_for(const Engine *e, size_t n) {
    // A character of a unit output takes a unit (hex text and pairs aside);
    // otherwise up to 2 bytes per byte, 3 of UTF-8 per 2-byte unit, 4 per
    // 4-byte unit.
    const size_t per = e->outf.unit > 1 ? e->outf.unit : std::min<size_t>(e->in.unit + 1, 4);
    return n / e->in.unit * per + 64;
}

struct Span {
    Engine *e;
    icv_host_t *h;
    Out &out;
    Error &error;
    size_t base; // offset of p[0] in the caller's input
    unsigned long long stream_base;
    Text *text = nullptr; // where UTF-32LE output goes, piece by piece
};

bool convert_plain(Span &s, const unsigned char *p, size_t n);

// Brings a new descriptor to the stream's state at `at`: the input's order,
// and, once output has begun, past a marked output's mark (written, with
// the output of an 'A', into a scratch buffer), then ISO-2022-JP input's
// designation.
void prime(Span &s, icv_host_t *h, unsigned long long at, bool out_begun) {
    Engine *e = s.e;
    std::string bytes;
    if (e->in.mark && e->first_unit_len == e->in.unit && at > 0)
        bytes.assign(reinterpret_cast<const char *>(e->first_unit), e->in.unit);
    if (e->outf.mark && out_begun) {
        // 'A' is 0x41 in every input form: a byte, or a unit in the input's order.
        const size_t u = e->in.unit;
        for (size_t i = 0; i < u; ++i)
            bytes += static_cast<char>(i == (e->in.big_endian ? u - 1 : 0) ? 'A' : '\0');
    }
    if (e->in.iso2022jp) bytes += *e->last_escape;
    if (bytes.empty()) return;
    char buf[kStepOutput];
    char *ip = bytes.data(), *op = buf;
    size_t il = bytes.size(), ol = sizeof buf;
    icv_host_convert(h, &ip, &il, &op, &ol);
}

// A long call over p[a:b] counted a character without a mapping: find the
// first on a second descriptor brought to the same state, one character a
// time, then convert what came before it on a third, which takes the place
// of the first descriptor, standing at that character.  The output of the
// long call is dropped from out_at on.
bool locate(Span &s, const unsigned char *p, size_t a, size_t b, size_t out_at) {
    Engine *e = s.e;
    const unsigned long long at = s.stream_base + a;
    icv_host_t *probe = open_handle(e, e->fail_flags);
    icv_host_t *next = probe != nullptr ? open_handle(e, e->fail_flags) : nullptr;
    if (next == nullptr) {
        if (probe != nullptr) icv_host_close(probe);
        s.error.err = errno != 0 ? errno : ENOMEM;
        return false;
    }
    // Output before out_at has the mark; a new descriptor would write another.
    const bool out_begun = e->out_begun || out_at > 0;
    prime(s, probe, at, out_begun);
    prime(s, next, at, out_begun);
    const size_t base = running_count(probe);
    size_t pos = a, len = 0;
    bool found = false;
    char buf[kStepOutput];
    while (pos < b) {
        const bool text = is_hex_text(e->in, p + pos, b - pos, e->flags);
        len = std::min(b - pos, text ? kHexTextUnits * e->in.unit : e->in.unit);
        size_t consumed = 0;
        for (;;) {
            char *ip = const_cast<char *>(reinterpret_cast<const char *>(p + pos)), *op = buf;
            size_t il = len, ol = sizeof buf;
            errno = 0;
            const size_t r = icv_host_convert(probe, &ip, &il, &op, &ol);
            consumed = len - il;
            if (r == kFailed && errno == EINVAL && consumed == 0 && len < b - pos) {
                len = std::min(b - pos, len + e->in.unit);
                continue;
            }
            break;
        }
        if (consumed == 0) break; // the probe does not follow
        if (running_count(probe) != base) {
            found = true;
            len = consumed;
            break;
        }
        pos += consumed;
    }
    icv_host_close(probe);
    out_at = std::min(out_at, s.out.len);
    const bool jis =
        e->outf.iso2022jp && ends_in_jis(PyBytes_AS_STRING(s.out.obj), out_at, e->out_jis);
    s.out.len = out_at;
    if (jis) {
        // The new descriptor writes as from ASCII.
        if (!s.out.reserve(3)) {
            icv_host_close(next);
            return false;
        }
        std::memcpy(s.out.end(), "\x1b(B", 3);
        s.out.len += 3;
    }
    icv_host_close(s.h);
    s.h = e->h = next;
    e->count = running_count(next);
    if (!found) {
        // Nothing to fail after all (the count rose elsewhere): go on.
        return convert_plain(s, p + a, b - a);
    }
    if (!convert_plain(s, p + a, pos - a)) return false;
    e->count = running_count(next);
    s.error.reason = "no mapping";
    s.error.start = s.base + pos;
    s.error.end = s.base + pos + len;
    return false;
}

// Converts p[0:n] on the span's descriptor, known to hold only whole
// characters without anything to fail.
bool convert_plain(Span &s, const unsigned char *p, size_t n) {
    size_t pos = 0;
    while (pos < n) {
        if (!s.out.reserve(room_for(s.e, n - pos))) return false;
        Call c = call(s.h, p + pos, n - pos, s.out, s.out.cap - s.out.len);
        pos += c.consumed;
        if (c.ok) break;
        if (c.err == E2BIG) {
            if (!s.out.reserve(s.out.cap - s.out.len + 1)) return false;
            continue;
        }
        if (c.consumed == 0) {
            s.error.err = c.err;
            return false;
        }
    }
    return true;
}

// The module stopped at illegal input at p[pos]: finds how much input it
// needs to see that, then fails or hands exactly that unit to the policy in
// a call of its own.  Returns false to stop (an error, or more input needed
// to decide: wait set).
bool handle_illegal(Span &s, const unsigned char *p, size_t &pos, size_t n, bool final,
                    bool &wait) {
    Engine *e = s.e;
    size_t k = 0;
    for (size_t m = std::min(n - pos, e->in.unit);;) {
        if (!s.out.reserve(kStepOutput)) return false;
        Call c = call(s.h, p + pos, m, s.out, s.out.cap - s.out.len);
        if (c.ok || c.consumed > 0) {
            // Fewer bytes converted after all; go on from there.
            pos += c.consumed;
            e->count = c.ok ? c.result : running_count(s.h);
            return true;
        }
        if (c.err == E2BIG) {
            if (!s.out.reserve(s.out.cap - s.out.len + kStepOutput)) return false;
            continue;
        }
        if (c.err == EILSEQ) {
            k = m;
            break;
        }
        if (c.err == EINVAL && m < n - pos) {
            m = std::min(n - pos, m + e->in.unit);
            continue;
        }
        if (c.err == EINVAL && !final) {
            wait = true;
            return false;
        }
        s.error.err = c.err;
        return false;
    }
    const int policy = e->flags & BHV_ILSEQ_POLICIES;
    if (e->strict_illegal || policy == 0) {
        // A sequence of bytes is cut by the byte after it.
        // A unit is its own: a high surrogate is illegal by the unit after it.
        const size_t own = e->in.unit > 1 ? e->in.unit : (e->in.iso2022jp || k == 1 ? 1 : k - 1);
        s.error.reason = "illegal sequence";
        s.error.start = s.base + pos;
        s.error.end = s.base + pos + own;
        return false;
    }
    set_flags(s.h, e->fail_flags | policy);
    const bool discard = (policy & BHV_ILSEQ_DISCARD) != 0;
    // No more room than the unit's own replacement needs, so that nothing
    // after it is taken along.
    // Only a surrogate followed by a unit that is not its pair is seen with
    // more than its own unit.
    size_t room = discard ? 0 : e->in.unit > 1 && k == e->in.unit ? kStepOutput : 1;
    Call c;
    for (;;) {
        if (!s.out.reserve(room + 1)) {
            set_flags(s.h, e->fail_flags);
            return false;
        }
        c = call(s.h, p + pos, k, s.out, room);
        if (c.consumed > 0) break;
        if (c.err != E2BIG) {
            set_flags(s.h, e->fail_flags);
            s.error.err = c.err;
            return false;
        }
        ++room;
    }
    set_flags(s.h, e->fail_flags);
    e->count = c.ok ? c.result : running_count(s.h);
    pos += c.consumed;
    return true;
}

// The input ends inside a character at p[pos].
bool handle_incomplete(Span &s, const unsigned char *p, size_t &pos, size_t n) {
    Engine *e = s.e;
    if (e->strict_illegal || (e->flags & BHV_REPLACE_INVALID) == 0) {
        s.error.reason = "incomplete character at the end";
        s.error.start = s.base + pos;
        s.error.end = s.base + n;
        return false;
    }
    set_flags(s.h, e->fail_flags | (e->flags & BHV_ILSEQ_POLICIES));
    Call c;
    for (;;) {
        if (!s.out.reserve(room_for(e, n - pos) + kStepOutput)) break;
        c = call(s.h, p + pos, n - pos, s.out, s.out.cap - s.out.len);
        if (c.ok || c.err != E2BIG) break;
        pos += c.consumed;
    }
    set_flags(s.h, e->fail_flags);
    if (s.out.failed) return false;
    if (!c.ok) {
        s.error.err = c.err;
        return false;
    }
    pos = n;
    e->count = c.result;
    return true;
}

// Converts p[0:n]; with final, the input ends there.  Returns the bytes
// consumed: all, or up to an error, or (not final) up to what must wait
// for more input.
size_t convert_span(Span &s, const unsigned char *p, size_t n, bool final) {
    Engine *e = s.e;
    const size_t limit = final ? n : convertible_prefix(e->in, p, n, e->flags);
    size_t pos = 0;
    while (pos < limit) {
        if (!s.out.reserve(room_for(e, limit - pos))) return pos;
        const size_t a = pos, out_at = s.out.len;
        Call c = call(s.h, p + pos, limit - pos, s.out, s.out.cap - s.out.len);
        const size_t before = e->count;
        e->count = c.ok ? c.result : running_count(s.h);
        if (e->strict_unmapped && e->in.iso2022jp) note_escapes(e, p + a, c.consumed);
        if (e->strict_unmapped && e->count != before) {
            if (e->in.iso2022jp) {
                // The designation before the long call is the one to prime with.
                e->last_escape->clear();
                note_escapes(e, p, a);
            }
            if (!locate(s, p, a, a + c.consumed, out_at)) return pos;
            pos = a + c.consumed;
            if (e->in.iso2022jp) note_escapes(e, p, pos);
            continue;
        }
        pos += c.consumed;
        if (c.ok) break;
        if (c.err == E2BIG) {
            if (!s.out.reserve(s.out.cap - s.out.len + 1)) return pos;
        } else if (c.err == EINVAL) {
            if (!final) return pos;
            if (!handle_incomplete(s, p, pos, limit)) return pos;
        } else if (c.err == EILSEQ) {
            bool wait = false;
            if (!handle_illegal(s, p, pos, limit, final, wait)) return pos;
        } else {
            s.error.err = c.err;
            return pos;
        }
    }
    return pos;
}

// Input taken at a time: the output of a piece stays in the caches, and a
// character without a mapping is looked for in one piece.
constexpr size_t kPiece = 65536;

bool stopped(const Span &s) {
    return s.error.reason != nullptr || s.error.err != 0 || s.out.failed;
}

bool drain(Span &s) {
    if (s.text == nullptr || s.out.len == 0) return true;
    const bool ok =
        s.text->append(reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(s.out.obj)),
                       s.out.len / 4, s.out.ts);
    s.out.len = 0;
    if (!ok) s.out.failed = true;
    return ok;
}

// convert_span over p[0:n] a piece at a time.
size_t convert_pieces(Span &s, const unsigned char *p, size_t n, bool final) {
    size_t pos = 0;
    const size_t base = s.base;
    const unsigned long long stream_base = s.stream_base;
    while (pos < n) {
        const size_t len = std::min(kPiece, n - pos);
        const bool last = pos + len == n;
        s.base = base + pos;
        s.stream_base = stream_base + pos;
        const size_t c = convert_span(s, p + pos, len, final && last);
        pos += c;
        if (!drain(s) || stopped(s)) break;
        if (last || (c == 0 && len == n - pos)) break;
    }
    s.base = base;
    s.stream_base = stream_base;
    return pos;
}

// The stream's end: the descriptor writes what its output needs to end in
// its initial state.
bool end_stream(Span &s) {
    for (;;) {
        if (!s.out.reserve(64)) return false;
        char *op = s.out.end();
        size_t ol = s.out.cap - s.out.len;
        const size_t room = ol;
        errno = 0;
        const size_t r = icv_host_convert(s.h, nullptr, nullptr, &op, &ol);
        s.out.len += room - ol;
        if (r != kFailed) return true;
        if (errno != E2BIG) {
            s.error.err = errno;
            return false;
        }
        if (!s.out.reserve(s.out.cap - s.out.len + 64)) return false;
    }
}

// --- the Python type ----------------------------------------------------------

PyObject *lookup_error(const char *from, const char *to) {
    const char *why = icv_host_error();
    PyErr_Format(PyExc_LookupError, "no conversion from %s to %s: %s", from, to,
                 why != nullptr && *why != '\0' ? why : std::strerror(EINVAL));
    return nullptr;
}

PyObject *host_failure(int err, const char *what) {
    if (err == ENOMEM) return PyErr_NoMemory();
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    (void)what;
    return nullptr;
}

int Engine_init(Engine *e, PyObject *args, PyObject *kw) {
    static const char *names[] = {"from_code",       "to_code",   "flags", "strict_illegal",
                                  "strict_unmapped", "moduledir", nullptr};
    const char *from = nullptr, *to = nullptr, *moduledir = nullptr;
    int flags = 0, strict_illegal = 1, strict_unmapped = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "ss|ippz", const_cast<char **>(names), &from, &to,
                                     &flags, &strict_illegal, &strict_unmapped, &moduledir))
        return -1;
    if (e->h != nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Engine already initialised");
        return -1;
    }
    try {
        e->from = new std::string(from);
        e->to = new std::string(to);
        e->moduledir = new std::string(moduledir != nullptr ? moduledir : "");
        e->last_escape = new std::string();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    e->has_moduledir = moduledir != nullptr;
    e->flags = flags;
    e->fail_flags = flags & ~BHV_ILSEQ_POLICIES;
    e->strict_illegal = strict_illegal != 0;
    e->strict_unmapped = strict_unmapped != 0;
    e->in = form_of(from);
    e->outf = form_of(to);
    errno = 0;
    e->h = open_handle(e, e->fail_flags);
    if (e->h == nullptr) {
        if (errno == EINVAL) {
            lookup_error(from, to);
        } else if (errno == ENOMEM) {
            PyErr_NoMemory();
        } else {
            const char *why = icv_host_error();
            PyErr_Format(PyExc_OSError, "cannot open the conversion from %s to %s: %s", from, to,
                         why != nullptr && *why != '\0' ? why : std::strerror(errno));
        }
        return -1;
    }
    e->count = running_count(e->h);
    return 0;
}

void Engine_dealloc(Engine *e) {
    if (e->h != nullptr) icv_host_close(e->h);
    delete e->from;
    delete e->to;
    delete e->moduledir;
    delete e->last_escape;
    PyTypeObject *type = Py_TYPE(e);
    type->tp_free(reinterpret_cast<PyObject *>(e));
    Py_DECREF(type); // a heap type
}

bool claim(Engine *e) {
    if (e->h == nullptr) {
        PyErr_SetString(PyExc_ValueError, "Engine not initialised");
        return false;
    }
    if (e->busy) {
        PyErr_SetString(PyExc_RuntimeError, "a converter is used by one thread at a time");
        return false;
    }
    e->busy = true;
    return true;
}

void reset_stream(Engine *e) {
    icv_host_convert(e->h, nullptr, nullptr, nullptr, nullptr);
    set_flags(e->h, e->fail_flags);
    e->count = running_count(e->h);
    e->last_escape->clear();
    e->out_jis = false;
    e->out_begun = false;
    e->first_unit_len = 0;
    if (e->in.mark) e->in.big_endian = true; // until a mark says otherwise
    e->offset = 0;
}

// Output kinds: bytes, or text from UTF-8 or UTF-32LE output.
enum Kind { kBytes = 0, kUtf8 = 1, kUtf32 = 2 };

PyObject *finish_output(Out &out, int kind) {
    if (kind == kBytes) {
        if (_PyBytes_Resize(&out.obj, static_cast<Py_ssize_t>(out.len)) != 0) return nullptr;
        PyObject *r = out.obj;
        out.obj = nullptr;
        return r;
    }
    const char *d = PyBytes_AS_STRING(out.obj);
    PyObject *r = kind == kUtf8
                      ? PyUnicode_DecodeUTF8(d, static_cast<Py_ssize_t>(out.len), "surrogateescape")
                      : PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, d,
                                                  static_cast<Py_ssize_t>(out.len / 4));
    Py_CLEAR(out.obj);
    return r;
}

PyObject *error_tuple(const Error &err) {
    if (err.reason == nullptr) Py_RETURN_NONE;
    return Py_BuildValue("(snn)", err.reason, static_cast<Py_ssize_t>(err.start),
                         static_cast<Py_ssize_t>(err.end));
}

void track_output(Engine *e, Out &out, size_t from) {
    if (out.len > from) e->out_begun = true;
    if (e->outf.iso2022jp && out.obj != nullptr && out.len > from)
        e->out_jis = ends_in_jis(PyBytes_AS_STRING(out.obj) + from, out.len - from, e->out_jis);
}

// run(carry, data, final, kind) -> (output, consumed, rest, error)
// Converts carry + data.  consumed counts from the start of carry; rest is
// what waits for more input (no error) and error is None or (reason,
// start, end) with offsets into carry + data; the converter then stands at
// the failing unit, and the caller goes on after it.
PyObject *Engine_run(Engine *e, PyObject *args) {
    Py_buffer carry, data;
    int final = 0, kind = kBytes;
    if (!PyArg_ParseTuple(args, "y*y*|pi", &carry, &data, &final, &kind)) return nullptr;
    PyObject *result = nullptr;
    std::vector<unsigned char> joined;
    Out out;
    Error err;
    Text text;
    const bool text_kind = kind == kUtf32;
    const int kind2 = PyUnicode_2BYTE_KIND;
    size_t consumed = 0;
    if (!claim(e)) goto done;
    {
        const auto *cp = static_cast<const unsigned char *>(carry.buf);
        const auto *dp = static_cast<const unsigned char *>(data.buf);
        const size_t cl = static_cast<size_t>(carry.len), dl = static_cast<size_t>(data.len);
        out.obj = PyBytes_FromStringAndSize(nullptr, 0);
        if (out.obj == nullptr) goto release;
        if (text_kind && (!out.reserve(4 * kPiece + kStepOutput) || !text.grow(cl + dl, kind2))) {
            if (!PyErr_Occurred()) PyErr_NoMemory();
            goto release;
        }
        if (e->in.mark && e->offset == 0 && e->first_unit_len < e->in.unit) {
            // The mark may come a byte at a time.
            for (size_t i = 0; i < cl + dl && i < e->in.unit; ++i)
                e->first_unit[i] = i < cl ? cp[i] : dp[i - cl];
            e->first_unit_len = std::min(e->in.unit, cl + dl);
            if (e->first_unit_len == e->in.unit) e->in.big_endian = !little_endian_mark(*e);
        }
        try {
            if (cl > 0) joined.assign(cp, cp + cl);
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
            goto release;
        }
        PyThreadState *ts = PyEval_SaveThread();
        out.ts = &ts;
        Span s{e, e->h, out, err, 0, e->offset};
        if (text_kind) s.text = &text;
        const auto stopped = [&] { return err.reason != nullptr || err.err != 0 || out.failed; };
        // From the data's dstart on, nothing carried remains; past dl, the
        // data was converted with the carried bytes.
        size_t dstart = 0;
        if (cl > 0) {
            // The carried bytes with the head of the data, then the data
            // from where that stopped.
            const size_t head = std::min(dl, kJoin);
            dstart = dl + 1;
            try {
                joined.insert(joined.end(), dp, dp + head);
            } catch (const std::bad_alloc &) {
                out.failed = true;
            }
            if (!out.failed) {
                consumed = convert_pieces(s, joined.data(), joined.size(), final && head == dl);
                if (!stopped() && head < dl) {
                    if (consumed >= cl) {
                        dstart = consumed - cl;
                    } else {
                        // Waiting for more than the head: join it all (rare).
                        try {
                            joined.erase(joined.begin(),
                                         joined.begin() + static_cast<std::ptrdiff_t>(consumed));
                            joined.insert(joined.end(), dp + head, dp + dl);
                        } catch (const std::bad_alloc &) {
                            out.failed = true;
                        }
                        if (!out.failed) {
                            s.base = consumed;
                            s.stream_base = e->offset + consumed;
                            consumed += convert_pieces(s, joined.data(), joined.size(), final);
                        }
                    }
                }
            }
        }
        if (dstart <= dl && !stopped()) {
            s.base = cl + dstart;
            s.stream_base = e->offset + cl + dstart;
            consumed = cl + dstart + convert_pieces(s, dp + dstart, dl - dstart, final);
        }
        const bool clean = err.reason == nullptr && err.err == 0 && !out.failed;
        if (clean && final && consumed == cl + dl) {
            if (!end_stream(s)) err.err = err.err != 0 ? err.err : EIO;
            drain(s);
        }
        out.ts = nullptr;
        PyEval_RestoreThread(ts);
        if (out.failed) {
            if (!PyErr_Occurred()) PyErr_NoMemory();
            goto release;
        }
        if (err.err != 0) {
            host_failure(err.err, "convert");
            goto release;
        }
        track_output(e, out, 0);
        if (final && err.reason == nullptr) e->out_jis = false;
        e->offset += consumed;
        // What waits: the carry's and the data's bytes after consumed.
        PyObject *rest = nullptr;
        if (err.reason != nullptr) {
            rest = Py_None;
            Py_INCREF(rest);
        } else if (consumed >= cl) {
            rest = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(dp) + (consumed - cl),
                                             static_cast<Py_ssize_t>(cl + dl - consumed));
        } else {
            std::string r(reinterpret_cast<const char *>(cp) + consumed, cl - consumed);
            r.append(reinterpret_cast<const char *>(dp), dl);
            rest = PyBytes_FromStringAndSize(r.data(), static_cast<Py_ssize_t>(r.size()));
        }
        if (rest == nullptr) goto release;
        PyObject *o = text_kind ? text.finish() : finish_output(out, kind);
        PyObject *et = error_tuple(err);
        if (o != nullptr && et != nullptr)
            result = Py_BuildValue("(NnNN)", o, static_cast<Py_ssize_t>(consumed), rest, et);
        else {
            Py_XDECREF(o);
            Py_XDECREF(et);
            Py_DECREF(rest);
        }
    }
release:
    e->busy = false;
done:
    Py_XDECREF(out.obj);
    PyBuffer_Release(&carry);
    PyBuffer_Release(&data);
    return result;
}

// encode(text, start, final) -> (output, end, error)
// Converts text[start:] from UTF-32LE, widened a chunk at a time from a
// narrower string; end and the error's offsets count characters.
PyObject *Engine_encode(Engine *e, PyObject *args) {
    PyObject *text;
    Py_ssize_t start = 0;
    int final = 1;
    if (!PyArg_ParseTuple(args, "U|np", &text, &start, &final)) return nullptr;
    const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
    if (start < 0 || start > len) {
        PyErr_SetString(PyExc_IndexError, "start out of range");
        return nullptr;
    }
    if (!claim(e)) return nullptr;
    Out out;
    Error err;
    out.obj = PyBytes_FromStringAndSize(nullptr, 0);
    if (out.obj == nullptr) {
        e->busy = false;
        return nullptr;
    }
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    std::vector<uint32_t> wide;
    if (kind != PyUnicode_4BYTE_KIND) {
        try {
            wide.resize(std::min<size_t>(kWidenChunk, static_cast<size_t>(len - start)));
        } catch (const std::bad_alloc &) {
            Py_DECREF(out.obj);
            e->busy = false;
            return PyErr_NoMemory();
        }
    }
    size_t done_chars = static_cast<size_t>(start);
    PyThreadState *ts = PyEval_SaveThread();
    out.ts = &ts;
    Span s{e, e->h, out, err, 0, e->offset};
    const size_t total = static_cast<size_t>(len);
    bool clean = true;
    while (clean && done_chars < total) {
        const size_t n = kind == PyUnicode_4BYTE_KIND ? total - done_chars
                                                      : std::min(kWidenChunk, total - done_chars);
        const unsigned char *p;
        if (kind == PyUnicode_4BYTE_KIND) {
            p = static_cast<const unsigned char *>(data) + 4 * done_chars;
        } else {
            if (kind == PyUnicode_1BYTE_KIND)
                widen_units(static_cast<const Py_UCS1 *>(data) + done_chars, n, wide.data());
            else
                widen_units(static_cast<const Py_UCS2 *>(data) + done_chars, n, wide.data());
            p = reinterpret_cast<const unsigned char *>(wide.data());
        }
        s.base = 4 * done_chars;
        s.stream_base = e->offset;
        const size_t c = convert_span(s, p, 4 * n, final && done_chars + n == total);
        e->offset += c;
        done_chars += c / 4;
        clean = err.reason == nullptr && err.err == 0 && !out.failed;
        if (clean && c < 4 * n) {
            err.err = EIO; // whole characters always convert
            clean = false;
        }
    }
    if (clean && final) {
        if (!end_stream(s)) err.err = err.err != 0 ? err.err : EIO;
    }
    out.ts = nullptr;
    PyEval_RestoreThread(ts);
    e->busy = false;
    if (out.failed) {
        Py_XDECREF(out.obj);
        return PyErr_NoMemory();
    }
    if (err.err != 0) {
        Py_XDECREF(out.obj);
        return host_failure(err.err, "encode");
    }
    track_output(e, out, 0);
    if (final && err.reason == nullptr) e->out_jis = false;
    err.start /= 4;
    err.end /= 4;
    PyObject *o = finish_output(out, kBytes);
    if (o == nullptr) return nullptr;
    PyObject *et = error_tuple(err);
    if (et == nullptr) {
        Py_DECREF(o);
        return nullptr;
    }
    return Py_BuildValue("(NnN)", o, static_cast<Py_ssize_t>(done_chars), et);
}

// --- large one-shot calls on several threads ------------------------------------

// Pieces of about a quarter of a thread's share, within these bounds (in
// input units, or characters).
constexpr size_t kMinPiece = 256u << 10;
constexpr size_t kMaxPiece = 4u << 20;

size_t piece_for(size_t n, unsigned jobs, Py_ssize_t given) {
    if (given > 0) return static_cast<size_t>(given);
    return std::clamp<size_t>(n / (4 * size_t{jobs}), kMinPiece, kMaxPiece);
}

icvpy::Codes codes_of(const Engine *e) {
    icvpy::Codes c;
    c.from = *e->from;
    c.to = *e->to;
    c.moduledir = e->has_moduledir ? e->moduledir->c_str() : nullptr;
    c.flags = e->fail_flags;
    c.fail_unmapped = e->strict_unmapped;
    c.unit = e->in.unit;
    c.out_unit = e->outf.unit;
    c.big_endian = e->in.big_endian;
    c.iso2022jp = e->in.iso2022jp;
    return c;
}

// whole_decode(data, jobs, piece=0) -> str, or None when the bytes do not go that way
// (too few pieces, or anything but a clean conversion): the caller then
// converts them on one thread.  The engine's stream is not touched.
PyObject *Engine_whole_decode(Engine *e, PyObject *args) {
    Py_buffer data;
    unsigned jobs = 1;
    Py_ssize_t piece = 0; // units a piece; 0: chosen by the size
    if (!PyArg_ParseTuple(args, "y*I|n", &data, &jobs, &piece)) return nullptr;
    PyObject *result = nullptr;
    const auto *p = static_cast<const unsigned char *>(data.buf);
    const size_t n = static_cast<size_t>(data.len);
    if (jobs < 2 || e->in.mark || !claim(e)) goto done;
    {
        const icvpy::Codes c = codes_of(e);
        icvpy::Whole w;
        PyThreadState *ts = PyEval_SaveThread();
        const bool ok = w.cut_bytes(c, p, n, piece_for(n, jobs, piece)) && w.decode(c, p, jobs);
        PyEval_RestoreThread(ts);
        if (ok) {
            // UTF-16 units, as they are or narrowed when all are below U+0100.
            const uint32_t any = w.any();
            const bool narrow = any < 0x100;
            const size_t chars = w.total() / 2;
            result = PyUnicode_New(static_cast<Py_ssize_t>(chars), any < 0x80 ? 0x7F
                                                                   : narrow   ? 0xFF
                                                                              : 0xFFFF);
            if (result != nullptr) {
                auto *d = static_cast<unsigned char *>(PyUnicode_DATA(result));
                icvpy::advise_huge(d, chars * (narrow ? 1 : 2));
                ts = PyEval_SaveThread();
                w.gather(d, narrow, jobs);
                PyEval_RestoreThread(ts);
            }
        }
        e->busy = false;
    }
done:
    PyBuffer_Release(&data);
    if (result == nullptr && !PyErr_Occurred()) Py_RETURN_NONE;
    return result;
}

// whole_encode(text, jobs, piece=0) -> bytes, or None as for whole_decode.  The
// string's own units are converted: ASCII as UTF-8, 1- and 2-byte
// characters as UTF-16LE, 4-byte ones as UTF-32LE.
PyObject *Engine_whole_encode(Engine *e, PyObject *args) {
    PyObject *text;
    unsigned jobs = 1;
    Py_ssize_t piece = 0;
    if (!PyArg_ParseTuple(args, "UI|n", &text, &jobs, &piece)) return nullptr;
    if (jobs < 2 || e->outf.mark) Py_RETURN_NONE;
    if (!claim(e)) return nullptr;
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text));
    const icvpy::Source src = kind == PyUnicode_4BYTE_KIND   ? icvpy::Source::ucs4
                              : kind == PyUnicode_2BYTE_KIND ? icvpy::Source::ucs2
                              : PyUnicode_IS_ASCII(text)     ? icvpy::Source::ascii
                                                             : icvpy::Source::latin1;
    const icvpy::Codes c = codes_of(e);
    icvpy::Whole w;
    PyThreadState *ts = PyEval_SaveThread();
    const bool ok =
        w.cut_text(data, kind, n, piece_for(n, jobs, piece)) && w.encode(c, data, src, jobs);
    PyEval_RestoreThread(ts);
    PyObject *result = nullptr;
    if (ok) {
        result = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(w.total()));
        if (result != nullptr) {
            auto *d = reinterpret_cast<unsigned char *>(PyBytes_AS_STRING(result));
            icvpy::advise_huge(d, w.total());
            ts = PyEval_SaveThread();
            w.gather(d, false, jobs);
            PyEval_RestoreThread(ts);
        }
    }
    e->busy = false;
    if (result == nullptr && !PyErr_Occurred()) Py_RETURN_NONE;
    return result;
}

PyObject *Engine_reset(Engine *e, PyObject *) {
    if (!claim(e)) return nullptr;
    reset_stream(e);
    e->busy = false;
    Py_RETURN_NONE;
}

PyObject *Engine_count(Engine *e, void *) {
    if (e->h == nullptr) return PyLong_FromLong(0);
    return PyLong_FromSize_t(e->count);
}

PyMethodDef Engine_methods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Engine_run)), METH_VARARGS,
     "run(carry, data, final=False, kind=0) -> (output, consumed, rest, error)"},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Engine_encode)),
     METH_VARARGS, "encode(text, start=0, final=True) -> (output, end, error)"},
    {"whole_decode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Engine_whole_decode)), METH_VARARGS,
     "whole_decode(data, jobs, piece=0) -> str, or None: a one-shot decode on threads"},
    {"whole_encode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Engine_whole_encode)), METH_VARARGS,
     "whole_encode(text, jobs, piece=0) -> bytes, or None: a one-shot encode on threads"},
    {"reset", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Engine_reset)),
     METH_NOARGS, "reset(): begin a new stream"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef Engine_getset[] = {
    {"count", reinterpret_cast<getter>(reinterpret_cast<void (*)()>(Engine_count)), nullptr,
     "non-identical conversions counted by the module since open", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot Engine_slots[] = {
    {Py_tp_doc, const_cast<char *>("One conversion: a host handle and its stream.")},
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(Engine_init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Engine_dealloc)},
    {Py_tp_methods, Engine_methods},
    {Py_tp_getset, Engine_getset},
    {0, nullptr},
};

PyType_Spec Engine_spec = {"icv._icv.Engine", sizeof(Engine), 0, Py_TPFLAGS_DEFAULT, Engine_slots};

// --- module functions -----------------------------------------------------------

PyObject *mod_canonical(PyObject *, PyObject *args) {
    const char *name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    const char *c = icv_host_canonical(name);
    return PyUnicode_FromString(c != nullptr ? c : name);
}

// form(name) -> (unit, little-endian code after the mark or None): a
// code's unit width, and for a marked output the code its units are in.
PyObject *mod_form(PyObject *, PyObject *args) {
    const char *name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    const Form f = form_of(name);
    const char *le = nullptr;
    using icv::family::Order;
    for (const auto &k : icv::family::kCodes)
        if (f.mark && k.unicode && k.unit == f.unit && k.order == Order::le) le = k.name;
    return Py_BuildValue("(nz)", static_cast<Py_ssize_t>(f.unit), le);
}

int add_alias(const char *alias, const char *code, void *ctx) {
    PyObject *t = Py_BuildValue("(ss)", alias, code);
    if (t == nullptr) return 1;
    const int r = PyList_Append(static_cast<PyObject *>(ctx), t);
    Py_DECREF(t);
    return r != 0;
}

PyObject *mod_aliases(PyObject *, PyObject *) {
    PyObject *list = PyList_New(0);
    if (list == nullptr) return nullptr;
    icv_host_aliases(add_alias, list);
    if (PyErr_Occurred()) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

PyObject *mod_pairs(PyObject *, PyObject *args) {
    const char *moduledir = nullptr;
    if (!PyArg_ParseTuple(args, "|z", &moduledir)) return nullptr;
    PyObject *list = PyList_New(0);
    if (list == nullptr) return nullptr;
    if (icv_host_list(moduledir, add_alias, list) < 0 && !PyErr_Occurred()) {
        Py_DECREF(list);
        PyErr_Format(PyExc_OSError, "cannot list the conversions: %s", icv_host_error());
        return nullptr;
    }
    if (PyErr_Occurred()) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

PyMethodDef module_methods[] = {
    {"canonical", mod_canonical, METH_VARARGS, "canonical(name): the code a name stands for"},
    {"form", mod_form, METH_VARARGS, "form(name) -> (unit, little-endian code after its mark)"},
    {"aliases", mod_aliases, METH_NOARGS, "aliases(): [(alias, code), ...]"},
    {"pairs", mod_pairs, METH_VARARGS, "pairs(moduledir=None): [(from, to), ...]"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "_icv",
                          "The host library's conversions.",
                          -1,
                          module_methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

} // namespace

PyMODINIT_FUNC PyInit__icv(void) {
    PyObject *m = PyModule_Create(&module_def);
    if (m == nullptr) return nullptr;
    PyObject *type = PyType_FromSpec(&Engine_spec);
    if (type == nullptr || PyModule_AddObject(m, "Engine", type) < 0) {
        Py_XDECREF(type);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
