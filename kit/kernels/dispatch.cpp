// One dispatch for every kernel: the table of versions, and the ifunc
// resolvers that bind each public kernel (ascii_kernels.h, map_runs.h) to
// the row of this CPU's level (cpu_level.h) once, when the module is
// relocated: no per-call test and no state.
#include "kernels/versions.h"

namespace tov {
namespace {

// A row holds one full set of kernels. The resolvers read it through pointers to members, and the
// listing functions at the end walk it by index. Rows are filled by position and the eleven ASCII
// kernels share one type, so two of them swapped in a row would still compile; keep the order here
// and in each row the same.
struct Version {
    const char *name;
    AsciiKernel copy, widen, narrow, units, narrow_be, units_be;
    AsciiKernel widen16, widen16_be, widen_be, narrow16, narrow16_be;
    MapRunKernel map_run;
#if defined(__x86_64__)
    CpuLevel level; // the level it needs
#endif
};

#if defined(__x86_64__)

// The order of the rows matters: row_for_cpu() returns positions in this table, and
// ascii_kernel_versions() expects rows that share ASCII kernels to be neighbours. Both avx512 rows
// take widen16, widen16_be, widen_be, narrow16 and narrow16_be from avx2, and they differ from
// each other only in name and map_run.
constexpr Version kVersions[] = {
    {"plain", scalar::ascii_copy, scalar::ascii_widen, scalar::ascii_narrow, scalar::ascii_units,
     scalar::ascii_narrow_be, scalar::ascii_units_be, scalar::ascii_widen16,
     scalar::ascii_widen16_be, scalar::ascii_widen_be, scalar::ascii_narrow16,
     scalar::ascii_narrow16_be, scalar::map_run, CpuLevel::plain},
    {"avx2", avx2::ascii_copy, avx2::ascii_widen, avx2::ascii_narrow, avx2::ascii_units,
     avx2::ascii_narrow_be, avx2::ascii_units_be, avx2::ascii_widen16, avx2::ascii_widen16_be,
     avx2::ascii_widen_be, avx2::ascii_narrow16, avx2::ascii_narrow16_be, avx2::map_run,
     CpuLevel::avx2},
    {"avx512", avx512::ascii_copy, avx512::ascii_widen, avx512::ascii_narrow, avx512::ascii_units,
     avx512::ascii_narrow_be, avx512::ascii_units_be, avx2::ascii_widen16, avx2::ascii_widen16_be,
     avx2::ascii_widen_be, avx2::ascii_narrow16, avx2::ascii_narrow16_be, avx512::map_run,
     CpuLevel::avx512},
    {"avx512_gather16", avx512::ascii_copy, avx512::ascii_widen, avx512::ascii_narrow,
     avx512::ascii_units, avx512::ascii_narrow_be, avx512::ascii_units_be, avx2::ascii_widen16,
     avx2::ascii_widen16_be, avx2::ascii_widen_be, avx2::ascii_narrow16, avx2::ascii_narrow16_be,
     avx512::map_run_gather16, CpuLevel::avx512},
};
constexpr std::size_t kRows = sizeof kVersions / sizeof kVersions[0];
// map_run_versions() writes one entry per row, so a row added here needs the constant changed with
// it.
static_assert(kRows == kMapRunVersions);

// The row this CPU runs.
TOV_UNINSTRUMENTED inline __attribute__((always_inline)) std::size_t row_for_cpu() {
    // The result is an index into kVersions. A level without a case of its own falls to row 0, the
    // scalar kernels.
    switch (cpu_level()) {
    case CpuLevel::avx512:
        // Both rows need the same level; the second test only chooses between map_run_gather16 and
        // map_run, since their ASCII kernels are the same.
        return wide_gathers_fast() ? 3 : 2;
    case CpuLevel::avx2:
        return 1;
    default:
        return 0;
    }
}

// One kernel of that row.  The rows' kernels are taken as constants: the
// table itself is data the loader may not have relocated yet.
template <auto Kernel>
TOV_UNINSTRUMENTED inline __attribute__((always_inline)) auto bound() {
    // Kernel is a pointer to member such as &Version::copy. Being constexpr, these are read from
    // the table at compile time, so the code below holds the functions themselves and does no load
    // from kVersions. For &Version::widen16, k1, k2 and k3 are all avx2::ascii_widen16.
    constexpr auto k0 = kVersions[0].*Kernel, k1 = kVersions[1].*Kernel;
    constexpr auto k2 = kVersions[2].*Kernel, k3 = kVersions[3].*Kernel;
    // The constants and the cases are written out by hand. Without this check a fifth row would
    // compile, and its index would fall to the default and bind the scalar kernel.
    static_assert(kRows == 4);
    switch (row_for_cpu()) {
    case 3:
        return k3;
    case 2:
        return k2;
    case 1:
        return k1;
    default:
        return k0;
    }
}

// Relies on the levels comparing in rising order, plain below avx2 below avx512. With an avx2 CPU
// rows 0 and 1 are usable and rows 2 and 3 are not; with an avx512 CPU all four are, though
// row_for_cpu() picks just one.
bool usable(const Version &v) { return cpu_level() >= v.level; }

#else

// Version has no level member in this build, so the row ends at map_run.
constexpr Version kVersions[] = {
    {"plain", scalar::ascii_copy, scalar::ascii_widen, scalar::ascii_narrow, scalar::ascii_units,
     scalar::ascii_narrow_be, scalar::ascii_units_be, scalar::ascii_widen16,
     scalar::ascii_widen16_be, scalar::ascii_widen_be, scalar::ascii_narrow16,
     scalar::ascii_narrow16_be, scalar::map_run},
};
constexpr std::size_t kRows = 1;

// Takes the same argument as the x86-64 form, so the listing functions need no condition of their
// own.
bool usable(const Version &) { return true; }

#endif

} // namespace

#if defined(__x86_64__)

extern "C" {
// The ifunc attribute names its resolver by symbol string, so these need C linkage to keep their
// names unmangled. The returned address becomes the target of calls to ascii_copy. A resolver runs
// while relocation may still be under way, so it must not depend on data or symbols that are yet
// to be relocated.
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_copy() {
    return bound<&Version::copy>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_widen() {
    return bound<&Version::widen>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_narrow() {
    return bound<&Version::narrow>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_units() {
    return bound<&Version::units>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_narrow_be() {
    return bound<&Version::narrow_be>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_units_be() {
    return bound<&Version::units_be>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_widen16() {
    return bound<&Version::widen16>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_widen16_be() {
    return bound<&Version::widen16_be>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_widen_be() {
    return bound<&Version::widen_be>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_narrow16() {
    return bound<&Version::narrow16>();
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel
tov_select_ascii_narrow16_be() {
    return bound<&Version::narrow16_be>();
}
// The one resolver whose answer depends on wide_gathers_fast(), because map_run is the only kernel
// that differs between rows 2 and 3.
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED MapRunKernel tov_select_map_run() {
    return bound<&Version::map_run>();
}
}

// A declaration with no body: callers jump straight to the function the resolver returned, so the
// signature has to agree with AsciiKernel and the string with the resolver's name.
std::size_t ascii_copy(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_copy")));
std::size_t ascii_widen(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_widen")));
std::size_t ascii_narrow(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow")));
std::size_t ascii_units(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_units")));
std::size_t ascii_narrow_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow_be")));
std::size_t ascii_units_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_units_be")));
std::size_t ascii_widen16(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_widen16")));
std::size_t ascii_widen16_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_widen16_be")));
std::size_t ascii_widen_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_widen_be")));
std::size_t ascii_narrow16(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow16")));
std::size_t ascii_narrow16_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow16_be")));
MapRunDone map_run(unsigned, const MapRunArgs &) __attribute__((ifunc("tov_select_map_run")));

// The transcoding kernels have one version per level: no row of their own.
extern "C" __attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED TranscodeKernel
tov_select_transcode() {
    // Names the functions directly instead of reading a table, which keeps to the same rule as
    // bound(). Gather speed plays no part here.
    switch (cpu_level()) {
    case CpuLevel::avx512:
        return avx512::transcode;
    case CpuLevel::avx2:
        return avx2::transcode;
    default:
        return scalar::transcode;
    }
}
TranscodeDone transcode(unsigned, const TranscodeArgs &)
    __attribute__((ifunc("tov_select_transcode")));

#else

// Without ifunc the public names are ordinary functions that forward to the scalar kernels, so
// callers are the same in both builds.
std::size_t ascii_copy(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                       unsigned stops) {
    return scalar::ascii_copy(in, inleft, out, outleft, stops);
}
// The result counts characters, not bytes: for 5, FastRun moves the input on by 5 bytes and the
// output by 20.
std::size_t ascii_widen(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return scalar::ascii_widen(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops) {
    return scalar::ascii_narrow(in, inleft, out, outleft, stops);
}
std::size_t ascii_units(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return scalar::ascii_units(in, inleft, out, outleft, stops);
}
// FastRun picks between this and ascii_narrow on each call, from the byte order of the input at
// that moment.
std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                            unsigned stops) {
    return scalar::ascii_narrow_be(in, inleft, out, outleft, stops);
}
std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return scalar::ascii_units_be(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                          unsigned stops) {
    return scalar::ascii_widen16(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                             unsigned stops) {
    return scalar::ascii_widen16_be(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return scalar::ascii_widen_be(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return scalar::ascii_narrow16(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                              unsigned stops) {
    return scalar::ascii_narrow16_be(in, inleft, out, outleft, stops);
}
// Unlike the ASCII kernels' count, the in and out of the result are added to FastRun's byte
// positions as they are.
MapRunDone map_run(unsigned shape, const MapRunArgs &a) { return scalar::map_run(shape, a); }
TranscodeDone transcode(unsigned shape, const TranscodeArgs &a) {
    return scalar::transcode(shape, a);
}

#endif

// The versions for the differential tests: every row (the ASCII kernels
// once each: rows that differ only in their run kernels share them).
std::size_t ascii_kernel_versions(AsciiKernelVersion *out) {
    std::size_t n = 0;
    for (std::size_t r = 0; r < kRows; ++r) {
        const Version &v = kVersions[r];
        // Only copy is compared, and only with the row before, so it stands for all eleven ASCII
        // kernels: a row that changed another one but kept copy would be left out. On x86-64 row 3
        // is skipped and three entries result. The test of r keeps row 0 from looking before the
        // table.
        if (r != 0 && v.copy == kVersions[r - 1].copy) continue;
        // Filled by position, in the order of Version. The last value tells the caller whether
        // this CPU can run the kernels, so versions it cannot run are listed too.
        out[n++] = {v.name,      v.copy,        v.widen,   v.narrow,     v.units,
                    v.narrow_be, v.units_be,    v.widen16, v.widen16_be, v.widen_be,
                    v.narrow16,  v.narrow16_be, usable(v)};
    }
    return n;
}

// No row is skipped here, since the two avx512 rows have different run kernels: four entries on
// x86-64, one elsewhere. The caller provides the room.
std::size_t map_run_versions(MapRunVersion *out) {
    for (std::size_t r = 0; r < kRows; ++r)
        out[r] = {kVersions[r].name, kVersions[r].map_run, usable(kVersions[r])};
    return kRows;
}

#if defined(__x86_64__)
// Kept by hand beside tov_select_transcode(): a level added there needs an entry and a higher
// count here.
std::size_t transcode_versions(TranscodeVersion *out) {
    out[0] = {"plain", scalar::transcode, true};
    out[1] = {"avx2", avx2::transcode, cpu_level() >= CpuLevel::avx2};
    out[2] = {"avx512", avx512::transcode, cpu_level() >= CpuLevel::avx512};
    return 3;
}
#else
std::size_t transcode_versions(TranscodeVersion *out) {
    out[0] = {"plain", scalar::transcode, true};
    return 1;
}
#endif

} // namespace tov
