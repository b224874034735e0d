// What the CPU and the OS let the kernels use: one test, one level for
// every kernel, read by the ifunc resolvers (kernels/dispatch.cpp) that
// bind each kernel once, when a module is relocated.
//
// The resolvers run inside the dynamic linker's relocation of the module,
// before any sanitizer runtime is set up, so they may neither be
// instrumented nor call anything that is.
#ifndef ICV_KIT_CPU_LEVEL_H
#define ICV_KIT_CPU_LEVEL_H

#if defined(__x86_64__)

#if defined(__clang__)
#define TOV_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#else
#define TOV_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))
#endif

// What each level's kernels are compiled for (kernels/avx2.cpp,
// kernels/avx512.cpp), and so what cpu_level() tests for it: the AVX-512
// level is what all the AVX-512 kernels use, byte permutes and byte
// compression (VBMI, VBMI2) with the rest.
#define TOV_AVX2 __attribute__((target("avx2")))
#define TOV_AVX512                                                                                 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace tov {

struct CpuidRegs {
    unsigned a, b, c, d;
};

TOV_UNINSTRUMENTED inline __attribute__((always_inline)) CpuidRegs cpuid(unsigned leaf) {
    CpuidRegs r;
    __asm__("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(0u));
    return r;
}

enum class CpuLevel { plain, avx2, avx512 };

TOV_UNINSTRUMENTED inline __attribute__((always_inline)) CpuLevel cpu_level() {
    if (cpuid(0).a < 7) return CpuLevel::plain;
    const unsigned c1 = cpuid(1).c;
    if ((c1 & (1u << 27)) == 0 || (c1 & (1u << 28)) == 0) return CpuLevel::plain; // OSXSAVE, AVX
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));
    (void)hi;
    const CpuidRegs r7 = cpuid(7);
    if ((lo & 0x6u) != 0x6u || (r7.b & (1u << 5)) == 0) return CpuLevel::plain; // YMM state, AVX2
    // AVX-512F, BW, VL, BMI2, VBMI, VBMI2 and POPCNT, with opmask and ZMM
    // state saved by the OS.
    const unsigned b7 = (1u << 16) | (1u << 30) | (1u << 31) | (1u << 8); // F, BW, VL, BMI2
    const unsigned c7 = (1u << 1) | (1u << 6);                            // VBMI, VBMI2
    if ((lo & 0xE6u) != 0xE6u || (r7.b & b7) != b7 || (r7.c & c7) != c7 || (c1 & (1u << 23)) == 0)
        return CpuLevel::avx2;
    return CpuLevel::avx512;
}

// Whether one 16-lane gather looks up faster than two of 8 lanes: so on
// Intel's cores (on Ice Lake, 1.8 times as many lookups), not on the AMD
// EPYC the kernels were first measured on (0.88 times).
TOV_UNINSTRUMENTED inline __attribute__((always_inline)) bool wide_gathers_fast() {
    const CpuidRegs r = cpuid(0);
    return r.b == 0x756E6547u && r.d == 0x49656E69u && r.c == 0x6C65746Eu; // "GenuineIntel"
}

} // namespace tov

#endif // __x86_64__

#endif // ICV_KIT_CPU_LEVEL_H
