// UTF-32LE_TO_wchar_t-eucJP against glibc's EUC-JP and EUC-JP-MS, ICU's
// EUC-JP and memcpy on five corpora of the full manual pages: the table the
// benchmark has printed from the start, kept so that figures compare.
#include "sections.h"

#include <cstdio>
#include <cstring>

namespace bench {

// Converts each corpus with every competitor in the same timed rounds, checks that the module's
// outputs agree, and collects rates for the closing tables. A null baseline drops the baseline
// competitor, its column and its check. The result is false if any competitor, peers included, did
// not finish on any corpus, or if the module's outputs disagree; later corpora still run after a
// failure.
bool run_detail(const Options &opt, const Family &family, const Family *baseline,
                const ManText &man) {
    const Module &m = module(family, kFlagship);
    const Module *base = baseline != nullptr ? &module(*baseline, kFlagship) : nullptr;
    const std::vector<LegacyCorpus> corpora = legacy_corpora(m, man, opt.cache_dir, opt.min_chars);
    Glibc glibc_eucjp("EUC-JP", "UTF-32LE", true), glibc_eucjpms("EUC-JP-MS", "UTF-32LE", true);
    Icu icu("EUC-JP", "UTF-32LE", false);

    // In Markdown mode the rows per competitor are held back and come out as whole tables after
    // the loop, while failure messages still print at once.
    const bool md = opt.markdown;
    if (!md) {
        std::printf("== %s in detail: the full manual pages\n", kFlagship);
        std::printf("median of %d interleaved rounds of >= %.2f s per competitor; glibc with "
                    "//IGNORE (unconvertible skipped), ICU %s with the substitution callback "
                    "(unconvertible replaced)\n\n",
                    opt.rounds, opt.slice, icu.to_name().c_str());
        std::printf("%-24s %11s %7s  %-34s %9s %8s\n", "corpus", "chars", "unmap.", "competitor",
                    "Mchar/s", "in GB/s");
    }
    bool all_ok = true;
    // One corpus's rates in Mchar/s, kept because the closing tables need all corpora measured
    // first. The field base stays 0 without a baseline and is then never used as a divisor.
    struct Summary {
        std::string corpus;
        double one = 0, chunked = 0, best = 0, memcpy_rate = 0, base = 0;
        std::string best_name;
        size_t chars = 0;
        std::vector<double> rates; // every competitor's, in order
    };
    std::vector<Summary> summary;

    for (const LegacyCorpus &c : corpora) {
        const size_t bytes = c.units.size() * 4;
        Buffer in(bytes);
        // The units are copied in the host's byte order, which is UTF-32LE on a little-endian
        // machine.
        std::memcpy(in.data(), c.units.data(), bytes);
        // A non-identical character becomes up to 24 values of hex text.
        const size_t module_room = (c.flags & BHV_NONID_HEX) != 0 ? bytes + c.unmapped * 96 : bytes;
        // Every competitor but the 4 KiB and baseline runs writes here, so it must hold the
        // largest output. With 1000 characters, 10 of them unmapped, and the hex flag set,
        // module_room is 4000 + 10 * 96 = 4960 bytes.
        Buffer out(std::max(module_room, bytes));
        // The 4 KiB and baseline runs get buffers of their own so that their bytes survive until
        // the comparison after timing.
        Buffer check(module_room), base_out(base != nullptr ? module_room : 1);
        // The lambdas below capture these by reference, so after the rounds they still hold each
        // module's last result, including the length written.
        Conversion one, chunked, base_one;

        // The two flags after each name are module and reference. Order matters: the loop over the
        // results finds the module's rows by index, and the Markdown columns follow the same
        // sequence.
        std::vector<Competitor> comps = {
            {"module _icv_iconv, one call", true, false,
             [&] {
                 one = m.convert(c.flags, in.data(), bytes, out.data(), module_room, bytes);
                 return one.ok;
             }},
            {"module _icv_iconv, 4 KiB calls", true, false,
             [&] {
                 chunked = m.convert(c.flags, in.data(), bytes, check.data(), module_room, 4096);
                 return chunked.ok;
             }},
            {"glibc iconv EUC-JP //IGNORE", false, false,
             [&] { return glibc_eucjp.convert(in.data(), bytes, out.data(), bytes, 4).ok; }},
            {"glibc iconv EUC-JP-MS //IGNORE", false, false,
             [&] { return glibc_eucjpms.convert(in.data(), bytes, out.data(), bytes, 4).ok; }},
            {"ICU ucnv_convertEx EUC-JP (subst.)", false, false,
             [&] { return icu.convert(in.data(), bytes, out.data(), bytes).ok; }},
            {"memcpy of the input bytes", false, true,
             [&] {
                 std::memcpy(out.data(), in.data(), bytes);
                 // The empty asm statement tells the compiler that the copied bytes may be read,
                 // so it cannot drop the memcpy as having no effect.
                 __asm__ volatile("" : : "r"(out.data()) : "memory");
                 return true;
             }},
        };
        // Index 2 places the baseline after the two module rows and before the peers, where both
        // the k == 2 test and the optional Markdown column expect it.
        if (base != nullptr)
            comps.insert(comps.begin() + 2, {"baseline _icv_iconv, one call", true, false, [&] {
                                                 base_one = base->convert(c.flags, in.data(), bytes,
                                                                          base_out.data(),
                                                                          module_room, bytes);
                                                 return base_one.ok;
                                             }});

        Summary s;
        s.corpus = c.name;
        s.chars = c.units.size();
        std::vector<bool> ok;
        const std::vector<double> t = time_rounds(comps, opt.rounds, opt.slice, ok);
        // Both module runs must give the same bytes; the last run of each
        // wrote `out` and `check`, but the competitors after them reused `out`.
        one = m.convert(c.flags, in.data(), bytes, out.data(), module_room, bytes);
        // The lengths are compared first, so memcmp runs only over bytes that both calls wrote.
        const bool same = one.ok && one.written == chunked.written &&
                          std::memcmp(out.data(), check.data(), one.written) == 0;
        const bool same_base =
            base == nullptr || (one.written == base_one.written &&
                                std::memcmp(out.data(), base_out.data(), one.written) == 0);
        for (size_t k = 0; k < comps.size(); ++k) {
            const Competitor &comp = comps[k];
            // The time is in seconds for one pass over the corpus: 4,000,000 characters in 0.002 s
            // give 2000 Mchar/s and, at 4 input bytes each, 8 GB/s. Both figures count input, so
            // they compare across competitors whose outputs differ in size.
            const double mchar = static_cast<double>(c.units.size()) / t[k] / 1e6;
            const double gbs = static_cast<double>(bytes) / t[k] / 1e9;
            if (!md)
                std::printf("%-24s %11s %6.2f%%  %-34s %9.1f %8.2f%s\n",
                            k == 0 ? c.name.c_str() : "",
                            k == 0 ? with_commas(c.units.size()).c_str() : "",
                            100.0 * c.unmapped / static_cast<double>(c.units.size()),
                            comp.name.c_str(), mchar, gbs, ok[k] ? "" : "  DID NOT RUN TO THE END");
            else if (!ok[k])
                std::printf("%s, %s: DID NOT RUN TO THE END\n\n", c.name.c_str(),
                            comp.name.c_str());
            s.rates.push_back(mchar);
            all_ok = all_ok && ok[k];
            if (k == 0) s.one = mchar;
            if (k == 1) s.chunked = mchar;
            if (k == 2 && base != nullptr) s.base = mchar;
            // Only the peers compete for best; the module, its baseline and memcpy are left out.
            // On a tie the earlier peer keeps the place.
            if (!comp.module && !comp.reference && mchar > s.best) {
                s.best = mchar;
                s.best_name = comp.name;
            }
            if (comp.reference) s.memcpy_rate = mchar;
        }
        if (!same) {
            std::printf("  MODULE RESULTS DIFFER between one call and 4 KiB calls\n");
            all_ok = false;
        }
        if (!same_base) {
            std::printf("  MODULE RESULTS DIFFER from the baseline's\n");
            all_ok = false;
        }
        summary.push_back(s);
        if (!md) std::printf("\n");
    }

    if (md) {
        // The two tables of docs/performance.md.
        std::printf("| corpus | chars | module, 1 call | module, 4 KiB calls |%s glibc EUC-JP | "
                    "glibc EUC-JP-MS | ICU EUC-JP | memcpy |\n",
                    base != nullptr ? " baseline, 1 call |" : "");
        std::printf("|---|---:|---:|---:|%s---:|---:|---:|---:|\n", base != nullptr ? "---:|" : "");
        // Each row prints the rates in competitor order, so a new competitor needs a header column
        // at the same position.
        for (const Summary &s : summary) {
            std::printf("| %s | %s |", s.corpus.c_str(), with_commas(s.chars).c_str());
            for (double r : s.rates)
                std::printf(" %.1f |", r);
            std::printf("\n");
        }
        std::printf("\n| corpus | module / fastest competitor | module / memcpy | 4 KiB calls / 1 "
                    "call |%s\n|---|---:|---:|---:|%s\n",
                    base != nullptr ? " module / baseline |" : "", base != nullptr ? "---:|" : "");
        for (const Summary &s : summary) {
            // The first three characters of the name are enough for a label such as (a). Rates of
            // 1200 for one call, 200 for the best peer and 1080 for 4 KiB calls print as 6.00× and
            // 0.90.
            std::printf("| %s | %.2f× | %.2f× | %.2f |", s.corpus.substr(0, 3).c_str(),
                        s.one / s.best, s.one / s.memcpy_rate, s.chunked / s.one);
            if (base != nullptr) std::printf(" %.2f× |", s.one / s.base);
            std::printf("\n");
        }
        std::printf("\n");
        return all_ok;
    }
    std::printf("%-24s %11s  %-34s %9s %9s %11s%s\n", "corpus", "module", "fastest competitor",
                "mod/best", "mod/memcpy", "4KiB/1call", base != nullptr ? "  mod/base" : "");
    for (const Summary &s : summary) {
        std::printf("%-24s %11.1f  %-34s %8.2fx %9.2fx %10.2fx", s.corpus.c_str(), s.one,
                    s.best_name.c_str(), s.one / s.best, s.one / s.memcpy_rate, s.chunked / s.one);
        if (base != nullptr) std::printf(" %8.2fx", s.one / s.base);
        std::printf("\n");
    }
    // The targets are printed for the reader only. No ratio is tested against them, so a slow run
    // still returns true.
    std::printf(
        "targets on (a), (b), (c): mod/best >= 5x, mod/memcpy >= 0.5x, 4KiB/1call >= 0.8x\n\n");
    return all_ok;
}

} // namespace bench
