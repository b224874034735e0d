/*
 * Runs whole-buffer conversions through three engines and reports each as a Conversion, so that a
 * caller can time and compare them alike. Modules are shared objects whose entry points are looked
 * up at load time, while glibc and ICU are held as open converters that are reused from call to
 * call. Each conversion starts from the initial state, consumes all input and flushes any closing
 * sequence before it counts as ok. Setup failures go to die(), but conversion failures are
 * returned with ok left false.
 */
#include "runners.h"

#include "bench_util.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace bench {

Module Module::load(const std::filesystem::path &dir, const std::string &name) {
    Module m;
    m.name_ = name;
    m.path_ = (dir / (name + ".so")).string();
    // RTLD_LOCAL keeps the equal symbol names of different modules from binding to each other.
    // RTLD_NOW resolves all functions here, so neither a missing one nor the cost of binding turns
    // up during a timed run.
    void *h = dlopen(m.path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) die("cannot load " + m.path_ + ": " + dlerror());
    m.open_attr_ = reinterpret_cast<icv_state_t *(*)(int, void *)>(dlsym(h, "_icv_open_attr"));
    m.iconv_ = reinterpret_cast<size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *)>(
        dlsym(h, "_icv_iconv"));
    m.close_ = reinterpret_cast<void (*)(icv_state_t *)>(dlsym(h, "_icv_close"));
    if (m.open_attr_ == nullptr || m.iconv_ == nullptr || m.close_ == nullptr)
        die(m.path_ + " lacks an entry point");
    return m;
}

icv_state_t *Module::open(int flags) const {
    icv_state_t *cd = open_attr_(flags, nullptr);
    if (cd == ICV_OPEN_FAILED) die("cannot open " + name_);
    return cd;
}

Conversion Module::convert(icv_state_t *cd, const char *in, size_t bytes, char *out, size_t room,
                           size_t chunk) const {
    Conversion c;
    char *ip = const_cast<char *>(in);
    char *const end = ip + bytes;
    char *op = out;
    size_t outleft = room;
    size_t r = 0, count = 0;
    while (ip < end) {
        // With 10,000 bytes and a chunk of 4096 the calls get 4096, 4096 and 1808. If the first
        // leaves one byte of a split character, ip stops at 4095 and the next window starts there.
        const size_t given = std::min<size_t>(chunk, static_cast<size_t>(end - ip));
        size_t inleft = given;
        char *const before = ip;
        r = iconv_(cd, &ip, &inleft, &op, &outleft);
        if (r != static_cast<size_t>(-1)) {
            count = r;
            continue;
        }
        // Only a unit cut by this call's end may be carried over, and only
        // after progress (a chunk shorter than one unit would never end).
        if (errno != EINVAL || ip + inleft == end || ip == before) return c;
    }
    // The null input asks for the return to the initial shift state, which may write an escape
    // sequence. It has to come before written is computed so that those bytes are counted. Empty
    // input skips the loop and comes straight here.
    if (iconv_(cd, nullptr, nullptr, &op, &outleft) == static_cast<size_t>(-1)) return c;
    c.ok = true;
    c.written = room - outleft;
    c.nonident = count;
    return c;
}

Conversion Module::convert(int flags, const char *in, size_t bytes, char *out, size_t room,
                           size_t chunk) const {
    // Opening and closing are part of each call, so a timing of this overload includes both.
    icv_state_t *cd = open(flags);
    const Conversion c = convert(cd, in, bytes, out, room, chunk);
    close_(cd);
    return c;
}

namespace {
// iconv_open reports failure with this value and not with a null pointer.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
}

Glibc::Glibc(const char *to, const char *from, bool ignore) : ignore_(ignore) {
    const std::string target = std::string(to) + (ignore ? "//IGNORE" : "");
    cd_ = iconv_open(target.c_str(), from);
    if (cd_ == kNoIconv) die(std::string("glibc iconv cannot convert ") + from + " to " + target);
}

Glibc::~Glibc() { iconv_close(cd_); }

Conversion Glibc::convert(const char *in, size_t bytes, char *out, size_t room, size_t unit) const {
    Conversion c;
    // The descriptor is reused, and an earlier call that stopped on an error may have left it in a
    // shifted state.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    size_t inleft = bytes;
    char *op = out;
    size_t outleft = room;
    while (inleft > 0) {
        const size_t before = inleft;
        if (iconv(cd_, &ip, &inleft, &op, &outleft) != static_cast<size_t>(-1)) continue;
        if (errno != EILSEQ || !ignore_) return c;
        // If iconv did move forward, the loop simply calls it again from the new position. Only a
        // call that consumed nothing needs the manual skip, without which the loop would never
        // end.
        if (inleft == before) {
            // The min keeps inleft from wrapping below zero: with a unit of 4 and 2 bytes left, it
            // skips 2.
            const size_t skip = std::min(unit, inleft);
            ip += skip;
            inleft -= skip;
        }
    }
    if (iconv(cd_, nullptr, nullptr, &op, &outleft) == static_cast<size_t>(-1)) return c;
    c.ok = true;
    c.written = room - outleft;
    return c;
}

Icu::Icu(const char *to, const char *from, bool skip) {
    UErrorCode err = U_ZERO_ERROR;
    from_ = ucnv_open(from, &err);
    to_ = ucnv_open(to, &err);
    // One check covers both opens, because an ICU function does nothing when it is handed an error
    // code that already holds a failure.
    if (U_FAILURE(err))
        die(std::string("ICU cannot convert ") + from + " to " + to + ": " + u_errorName(err));
    if (skip) {
        // The callback on from_ handles illegal input and the one on to_ handles characters that
        // the target lacks, so both are needed to skip everything.
        ucnv_setToUCallBack(from_, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(to_, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) die(std::string("ICU callbacks: ") + u_errorName(err));
    }
}

Icu::~Icu() {
    ucnv_close(from_);
    ucnv_close(to_);
}

namespace {
std::string canonical_name(const UConverter *cnv) {
    UErrorCode err = U_ZERO_ERROR;
    const char *n = ucnv_getName(cnv, &err);
    return U_SUCCESS(err) && n != nullptr ? n : "?";
}
} // namespace

std::string Icu::to_name() const { return canonical_name(to_); }
std::string Icu::from_name() const { return canonical_name(from_); }

Conversion Icu::convert(const char *in, size_t bytes, char *out, size_t room) {
    Conversion c;
    UErrorCode err = U_ZERO_ERROR;
    char *target = out;
    const char *source = in;
    // Both pointers start at the beginning of the pivot, which marks it as empty; text from an
    // earlier call must not be carried over.
    UChar *pivot_source = pivot_.data(), *pivot_target = pivot_.data();
    // The two true arguments are reset and flush: both converters start afresh, and the input is
    // treated as complete, so a character cut off at its end is an error and closing sequences are
    // written.
    ucnv_convertEx(to_, from_, &target, out + room, &source, in + bytes, pivot_.data(),
                   &pivot_source, &pivot_target, pivot_.data() + pivot_.size(), true, true, &err);
    // ICU warnings still pass U_SUCCESS, so the test that all input was consumed is made as well.
    // Unlike in the other engines, written is set even when the conversion fails.
    c.ok = U_SUCCESS(err) && source == in + bytes;
    c.written = static_cast<size_t>(target - out);
    return c;
}

} // namespace bench
