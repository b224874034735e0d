// A whole one-shot conversion on several threads (icv_threads.h).
#include "icv_threads.h"

#include <icv/icvhost.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace icvpy {

namespace {

constexpr size_t kFailed = static_cast<size_t>(-1);
// Input handed to the module at a time: its output is scanned (decode) or
// its input widened (encode) while both are in the caches.
constexpr size_t kStepBytes = 65536;
constexpr size_t kStepChars = 16384;

size_t running_count(icv_host_t *h) {
    char dummy = 0;
    char *ip = &dummy, *op = &dummy;
    size_t il = 0, ol = 0;
    return icv_host_convert(h, &ip, &il, &op, &ol);
}

// Runs fn(i) for every i below n on up to `jobs` threads, this one among
// them; threads that cannot be started leave their share to the others.
template <class Fn>
void run(unsigned jobs, size_t n, Fn fn) {
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
            fn(i);
    };
    std::vector<std::thread> threads;
    const size_t more = std::min<size_t>(jobs, n) - 1;
    try {
        threads.reserve(more);
        for (size_t t = 0; t < more; ++t)
            threads.emplace_back(work);
    } catch (const std::exception &) {
        // Fewer threads: the work is the same.
    }
    work();
    for (auto &t : threads)
        t.join();
}

// The OR of n UTF-16 units, and whether any is a surrogate.
uint32_t scan_plain(const uint16_t *u, size_t n, bool &surrogate) {
    uint32_t any = 0;
    bool s = false;
    for (size_t i = 0; i < n; ++i) {
        any |= u[i];
        s = s || (u[i] & 0xF800) == 0xD800;
    }
    surrogate = surrogate || s;
    return any;
}

// Whether any of n units is one that the UTF-16 route would read other
// than the string holds it: a surrogate (a pair would become one
// character) or U+FFFE/U+FFFF (illegal units, replaced per byte).
bool special_plain(const uint16_t *u, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((u[i] & 0xF800) == 0xD800 || u[i] >= 0xFFFE) return true;
    return false;
}

void narrow_plain(const uint16_t *u, size_t n, unsigned char *d) {
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned char>(u[i]);
}

void widen_plain(const unsigned char *s, size_t n, uint16_t *d) {
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint32_t scan_avx2(const uint16_t *u, size_t n, bool &surrogate) {
    __m256i any = _mm256_setzero_si256(), sur = _mm256_setzero_si256();
    const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xD800));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + i));
        any = _mm256_or_si256(any, v);
        sur = _mm256_or_si256(sur, _mm256_cmpeq_epi16(_mm256_and_si256(v, mask), high));
    }
    surrogate = surrogate || !_mm256_testz_si256(sur, sur);
    const __m128i h = _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
    const __m128i q = _mm_or_si128(h, _mm_srli_si128(h, 8));
    const __m128i o = _mm_or_si128(q, _mm_srli_si128(q, 4));
    const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(o));
    return ((w | (w >> 16)) & 0xFFFF) | scan_plain(u + i, n - i, surrogate);
}

__attribute__((target("avx2"))) bool special_avx2(const uint16_t *u, size_t n) {
    const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xD800));
    const __m256i fffe = _mm256_set1_epi16(static_cast<short>(0xFFFE));
    __m256i hit = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + i));
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi16(_mm256_and_si256(v, mask), high));
        // v >= 0xFFFE: max(v, 0xFFFE) == v, unsigned.
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi16(_mm256_max_epu16(v, fffe), v));
    }
    return !_mm256_testz_si256(hit, hit) || special_plain(u + i, n - i);
}

__attribute__((target("avx2"))) void narrow_avx2(const uint16_t *u, size_t n, unsigned char *d) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + i + 16));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), packed);
    }
    narrow_plain(u + i, n - i, d + i);
}

__attribute__((target("avx2"))) void widen_avx2(const unsigned char *s, size_t n, uint16_t *d) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_cvtepu8_epi16(b));
    }
    widen_plain(s + i, n - i, d + i);
}

bool has_avx2() {
    static const bool kHas = __builtin_cpu_supports("avx2");
    return kHas;
}

uint32_t scan_units(const uint16_t *u, size_t n, bool &surrogate) {
    return has_avx2() ? scan_avx2(u, n, surrogate) : scan_plain(u, n, surrogate);
}
bool special_units(const uint16_t *u, size_t n) {
    return has_avx2() ? special_avx2(u, n) : special_plain(u, n);
}
void narrow_units(const uint16_t *u, size_t n, unsigned char *d) {
    if (has_avx2())
        narrow_avx2(u, n, d);
    else
        narrow_plain(u, n, d);
}
void widen_units(const unsigned char *s, size_t n, uint16_t *d) {
    if (has_avx2())
        widen_avx2(s, n, d);
    else
        widen_plain(s, n, d);
}
#else
uint32_t scan_units(const uint16_t *u, size_t n, bool &surrogate) {
    return scan_plain(u, n, surrogate);
}
bool special_units(const uint16_t *u, size_t n) { return special_plain(u, n); }
void narrow_units(const uint16_t *u, size_t n, unsigned char *d) { narrow_plain(u, n, d); }
void widen_units(const unsigned char *s, size_t n, uint16_t *d) { widen_plain(s, n, d); }
#endif

// Converts n bytes at ip on h, appending to out and growing it.  Returns
// the bytes consumed: all of them, or (incomplete) fewer when the input
// ends inside a character; kFailed on anything else.
size_t convert_into(icv_host_t *h, const unsigned char *ip, size_t n, Buffer &out, size_t room,
                    bool &incomplete) {
    char *in = const_cast<char *>(reinterpret_cast<const char *>(ip));
    size_t il = n;
    for (;;) {
        if (!out.reserve(room)) return kFailed;
        char *op = reinterpret_cast<char *>(out.p + out.len);
        size_t ol = out.cap - out.len;
        const size_t before = ol;
        errno = 0;
        const size_t r = icv_host_convert(h, &in, &il, &op, &ol);
        out.len += before - ol;
        if (r != kFailed) return il == 0 ? n : kFailed;
        if (errno == EINVAL) {
            incomplete = true;
            return n - il;
        }
        if (errno != E2BIG) return kFailed;
        room = std::max<size_t>(room, 64) * 2;
    }
}

// The stream's end: nothing pending, and what the output needs to end in
// its initial state written.
bool end_into(icv_host_t *h, Buffer &out) {
    if (!out.reserve(64)) return false;
    char *op = reinterpret_cast<char *>(out.p + out.len);
    size_t ol = out.cap - out.len;
    const size_t before = ol;
    const size_t r = icv_host_convert(h, nullptr, nullptr, &op, &ol);
    out.len += before - ol;
    return r != kFailed;
}

struct Handle {
    icv_host_t *h;
    explicit Handle(icv_host_t *p) : h(p) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() {
        if (h != nullptr) icv_host_close(h);
    }
};

void decode_piece(const Codes &c, const unsigned char *p, Piece &pc) {
    Handle h(icv_host_open_flags("UTF-16LE", c.from.c_str(), c.moduledir, c.flags));
    if (h.h == nullptr) return;
    const size_t count = running_count(h.h);
    for (size_t pos = pc.a; pos < pc.b;) {
        // A step may end inside a character: the next one begins with it.
        const size_t n = std::min(kStepBytes, pc.b - pos);
        const size_t at = pc.out.len;
        bool incomplete = false;
        // A unit of input writes at most two UTF-16 units.
        const size_t used = convert_into(h.h, p + pos, n, pc.out, 2 * n + 64, incomplete);
        if (used == kFailed || (incomplete && (used == 0 || pos + n == pc.b))) return;
        pc.any |= scan_units(reinterpret_cast<const uint16_t *>(pc.out.p + at),
                             (pc.out.len - at) / 2, pc.surrogates);
        pos += used;
    }
    if (!end_into(h.h, pc.out)) return;
    pc.ok = !(c.fail_unmapped && running_count(h.h) != count);
}

void encode_piece(const Codes &c, const void *text, Source src, Piece &pc) {
    const char *from = src == Source::ascii  ? "UTF-8"
                       : src == Source::ucs4 ? "UTF-32LE"
                                             : "UTF-16LE";
    Handle h(icv_host_open_flags(c.to.c_str(), from, c.moduledir, c.flags));
    if (h.h == nullptr) return;
    const size_t count = running_count(h.h);
    uint16_t wide[kStepChars];
    for (size_t pos = pc.a; pos < pc.b;) {
        const size_t n = std::min(kStepChars, pc.b - pos);
        const unsigned char *ip = nullptr;
        size_t bytes = 0;
        switch (src) {
        case Source::ascii:
            ip = static_cast<const unsigned char *>(text) + pos;
            bytes = n;
            break;
        case Source::latin1:
            widen_units(static_cast<const unsigned char *>(text) + pos, n, wide);
            ip = reinterpret_cast<const unsigned char *>(wide);
            bytes = 2 * n;
            break;
        case Source::ucs2: {
            const uint16_t *u = static_cast<const uint16_t *>(text) + pos;
            if (special_units(u, n)) return;
            ip = reinterpret_cast<const unsigned char *>(u);
            bytes = 2 * n;
            break;
        }
        case Source::ucs4:
            ip = static_cast<const unsigned char *>(text) + 4 * pos;
            bytes = 4 * n;
            break;
        }
        // Most characters take at most 3 bytes; more grows the buffer.
        // Whole characters always convert: an incomplete one is a fault.
        bool incomplete = false;
        if (convert_into(h.h, ip, bytes, pc.out, 3 * n + 64, incomplete) != bytes || incomplete)
            return;
        pos += n;
    }
    if (!end_into(h.h, pc.out)) return;
    pc.ok = !(c.fail_unmapped && running_count(h.h) != count);
}

// ISO-2022-JP: whether ASCII is in force after p[0:end], given that it is
// at p[from]: the last designation before end says.
bool ascii_at(const unsigned char *p, size_t from, size_t end) {
    for (size_t i = end; i-- > from;) {
        if (p[i] != 0x1B) continue;
        const unsigned char *e = p + i + 1;
        const size_t left = end - i - 1;
        if (left >= 2 && e[0] == '&' && e[1] == '@') continue; // announces, designates nothing
        return left >= 2 && e[0] == '(' && e[1] == 'B';
    }
    return true;
}

// Whether the unit at p is a line feed in c's form.
bool is_lf(const Codes &c, const unsigned char *p) {
    for (size_t k = 0; k < c.unit; ++k)
        if (p[k] != ((k == (c.big_endian ? c.unit - 1 : 0)) ? 0x0A : 0)) return false;
    return true;
}

} // namespace

void advise_huge(void *p, size_t n) {
    // Fresh pages cost a fault each; in 2 MB pages, 512 times fewer.  Only
    // whole huge pages inside the block are advised.
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    if (b > a) ::madvise(reinterpret_cast<void *>(a), b - a, MADV_HUGEPAGE);
}

bool Buffer::reserve(size_t extra) {
    if (cap - len >= extra) return true;
    // From the C library's heap, whose pages a later call may find there
    // already, faulted in and cleared.
    const size_t want = std::max(cap * 2, len + extra);
    void *n = owned ? std::realloc(p, want) : std::malloc(want);
    if (n == nullptr) return false;
    if (!owned && len > 0) std::memcpy(n, p, len);
    p = static_cast<unsigned char *>(n);
    cap = want;
    owned = true;
    advise_huge(p, cap);
    return true;
}

void Buffer::release() {
    if (owned) std::free(p);
    p = nullptr;
    len = cap = 0;
    owned = true;
}

Buffer::~Buffer() { release(); }

bool Whole::share_arena(size_t per) {
    constexpr size_t kPad = 4096;
    size_t total = 0;
    for (const auto &pc : pieces_)
        total += per * (pc->b - pc->a) + kPad;
    if (!arena_.reserve(total)) return false;
    size_t at = 0;
    for (auto &pc : pieces_) {
        pc->out.p = arena_.p + at;
        pc->out.cap = per * (pc->b - pc->a) + kPad;
        pc->out.owned = false;
        at += pc->out.cap;
    }
    return true;
}

bool Whole::cut_bytes(const Codes &c, const unsigned char *p, size_t n, size_t piece) {
    pieces_.clear();
    piece = std::max<size_t>(piece - piece % c.unit, c.unit);
    try {
        size_t a = 0;
        while (a < n) {
            size_t b = n;
            for (size_t pos = a + piece; pos + c.unit <= n; pos += c.unit) {
                if (c.unit == 1) {
                    const void *lf = std::memchr(p + pos, 0x0A, n - pos);
                    if (lf == nullptr) break;
                    pos = static_cast<size_t>(static_cast<const unsigned char *>(lf) - p);
                } else if (!is_lf(c, p + pos)) {
                    continue;
                }
                if (!c.iso2022jp || ascii_at(p, a, pos)) {
                    b = pos + c.unit;
                    break;
                }
            }
            add_piece(a, b);
            a = b;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return pieces_.size() > 1;
}

void Whole::add_piece(size_t a, size_t b) {
    auto pc = std::make_unique<Piece>();
    pc->a = a;
    pc->b = b;
    pieces_.push_back(std::move(pc));
}

bool Whole::cut_text(const void *p, int kind, size_t n, size_t piece) {
    pieces_.clear();
    const auto unit_at = [&](size_t i) -> uint32_t {
        if (kind == 1) return static_cast<const unsigned char *>(p)[i];
        if (kind == 2) return static_cast<const uint16_t *>(p)[i];
        return static_cast<const uint32_t *>(p)[i];
    };
    try {
        size_t a = 0;
        while (a < n) {
            size_t b = n;
            for (size_t pos = a + piece; pos < n; ++pos) {
                if (unit_at(pos) == 0x0A) {
                    b = pos + 1;
                    break;
                }
            }
            add_piece(a, b);
            a = b;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return pieces_.size() > 1;
}

bool Whole::decode(const Codes &c, const unsigned char *p, unsigned jobs) {
    // A byte of input writes at most one UTF-16 unit (a unit of 4 bytes two).
    if (!share_arena(2)) return false;
    std::atomic<bool> failed{false};
    run(jobs, pieces_.size(), [&](size_t i) {
        if (failed.load(std::memory_order_relaxed)) return;
        Piece &pc = *pieces_[i];
        decode_piece(c, p, pc);
        // A character above U+FFFF needs 4-byte units: one thread does that.
        if (!pc.ok || pc.surrogates) failed.store(true, std::memory_order_relaxed);
    });
    return !failed.load();
}

bool Whole::encode(const Codes &c, const void *p, Source src, unsigned jobs) {
    // A unit of output a character; at most 3 bytes of a byte code for most.
    const size_t per = src == Source::ascii ? c.out_unit : std::max<size_t>(c.out_unit, 3);
    if (!share_arena(per)) return false;
    std::atomic<bool> failed{false};
    run(jobs, pieces_.size(), [&](size_t i) {
        if (failed.load(std::memory_order_relaxed)) return;
        Piece &pc = *pieces_[i];
        encode_piece(c, p, src, pc);
        if (!pc.ok) failed.store(true, std::memory_order_relaxed);
    });
    return !failed.load();
}

size_t Whole::total() const {
    size_t t = 0;
    for (const auto &pc : pieces_)
        t += pc->out.len;
    return t;
}

uint32_t Whole::any() const {
    uint32_t a = 0;
    for (const auto &pc : pieces_)
        a |= pc->any;
    return a;
}

void Whole::gather(unsigned char *dst, bool narrow, unsigned jobs) {
    std::vector<size_t> at(pieces_.size());
    size_t off = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        at[i] = off;
        off += narrow ? pieces_[i]->out.len / 2 : pieces_[i]->out.len;
    }
    run(jobs, pieces_.size(), [&](size_t i) {
        Buffer &o = pieces_[i]->out;
        if (narrow)
            narrow_units(reinterpret_cast<const uint16_t *>(o.p), o.len / 2, dst + at[i]);
        else if (o.len > 0)
            std::memcpy(dst + at[i], o.p, o.len);
        // Freed as soon as copied: the output is not held twice for long.
        o.release();
    });
}

} // namespace icvpy
