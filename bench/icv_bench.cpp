// Throughput of the family's modules against what a user could pick instead
// (glibc iconv, ICU) and against memcpy, on corpora built here from the
// Japanese manual pages and generated text.
//
//   icv_bench [--man-dir DIR] [--cache-dir DIR] [--module-dir DIR] [--baseline-dir DIR]
//             [--min-chars N] [--rounds N] [--slice SECONDS]
//             [--matrix-chars N] [--matrix-rounds N] [--matrix-slice SECONDS]
//             [--threads N,N,...] [--pair NAME] [--only SECTION,...]
//             [--markdown] [--smoke]
//
// Sections: detail (UTF-32LE_TO_wchar_t-eucJP on the full manual pages, the
// table printed from the start), matrix (every pair against its peers),
// threads (scaling with the thread count) and tables (the tables in every
// module).  With --baseline-dir, the detail and matrix sections also time
// the same modules of another build in the same rounds (so that two builds
// compare on one machine's one spell of load) and check that both give the
// same output.  Exits non-zero if a conversion does not run to the end, or
// if a module's results differ between one call and 4 KiB calls, between
// threads, from the baseline's, or from glibc's on the corpora both must
// convert alike.
#include "sections.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>

namespace bench {

bool Options::wants(const std::string &section) const {
    std::stringstream list(sections);
    std::string s;
    while (std::getline(list, s, ','))
        if (s == section) return true;
    return false;
}

namespace {

[[noreturn]] void usage(int status) {
    std::fprintf(
        status == 0 ? stdout : stderr,
        "usage: icv_bench [--man-dir DIR] [--cache-dir DIR] [--module-dir DIR]\n"
        "                 [--baseline-dir DIR]\n"
        "                 [--min-chars N] [--rounds N] [--slice SECONDS]\n"
        "                 [--matrix-chars N] [--matrix-rounds N] [--matrix-slice SECONDS]\n"
        "                 [--threads N,N,...] [--pair NAME] [--only SECTION,...]\n"
        "                 [--markdown] [--smoke]\n"
        "sections: detail, matrix, threads, tables\n");
    std::exit(status);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + a);
            return argv[++i];
        };
        auto count = [&]() -> size_t {
            const std::string v = value();
            char *end = nullptr;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n == 0) die("not a positive number: " + v);
            return static_cast<size_t>(n);
        };
        if (a == "--man-dir")
            o.man_dir = value();
        else if (a == "--cache-dir")
            o.cache_dir = value();
        else if (a == "--module-dir")
            o.module_dir = value();
        else if (a == "--baseline-dir")
            o.baseline_dir = value();
        else if (a == "--min-chars")
            o.min_chars = count();
        else if (a == "--slice")
            o.slice = std::strtod(value().c_str(), nullptr);
        else if (a == "--rounds")
            o.rounds = static_cast<int>(count());
        else if (a == "--matrix-chars")
            o.matrix_chars = count();
        else if (a == "--matrix-slice")
            o.matrix_slice = std::strtod(value().c_str(), nullptr);
        else if (a == "--matrix-rounds")
            o.matrix_rounds = static_cast<int>(count());
        else if (a == "--threads") {
            o.threads.clear();
            std::stringstream list(value());
            std::string n;
            while (std::getline(list, n, ','))
                o.threads.push_back(std::max(1, std::atoi(n.c_str())));
            if (o.threads.empty()) die("--threads needs a list of counts");
        } else if (a == "--pair")
            o.pair = value();
        else if (a == "--only")
            o.sections = value();
        else if (a == "--markdown")
            o.markdown = true;
        else if (a == "--smoke") {
            o.smoke = true;
            o.min_chars = 4096;
            o.slice = 0;
            o.rounds = 1;
            o.matrix_chars = 4096;
            o.matrix_slice = 0;
            o.matrix_rounds = 1;
        } else if (a == "--help") {
            usage(0);
        } else {
            usage(2);
        }
    }
    return o;
}

} // namespace

} // namespace bench

int main(int argc, char **argv) {
    using namespace bench;
    const Options opt = parse(argc, argv);

    std::vector<Pair> pairs = family_pairs();
    Family family;
    for (const Pair &p : pairs)
        family.emplace(p.name(), Module::load(opt.module_dir, p.name()));
    Family baseline;
    if (!opt.baseline_dir.empty())
        for (const Pair &p : pairs)
            baseline.emplace(p.name(), Module::load(opt.baseline_dir, p.name()));
    const Family *base = opt.baseline_dir.empty() ? nullptr : &baseline;
    if (!opt.pair.empty()) {
        std::erase_if(pairs, [&](const Pair &p) { return p.name() != opt.pair; });
        if (pairs.empty()) die("no pair " + opt.pair + " in the family");
    }
    std::vector<std::string> names;
    for (const Pair &p : pairs)
        names.push_back(p.name());

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::printf("icv_bench  %s  %s, %u cores\n", date, cpu_model().c_str(),
                std::thread::hardware_concurrency());
    std::printf("load average at start: %s\n", load_average().c_str());
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    const char *level = avx512 && __builtin_cpu_supports("avx512vbmi2") ? "AVX-512"
                        : avx512                         ? "AVX-512 for ASCII, AVX2 for runs"
                        : __builtin_cpu_supports("avx2") ? "AVX2"
                                                         : "plain";
    std::printf("kernels: %s (chosen at load time)\n", level);
    std::printf("modules: %s\n", opt.module_dir.c_str());
    if (base != nullptr) std::printf("baseline modules: %s\n", opt.baseline_dir.c_str());

    bool ok = true;
    const bool detail = opt.wants("detail") && (opt.pair.empty() || opt.pair == kFlagship);
    const bool matrix = opt.wants("matrix"), threads = opt.wants("threads");
    if (detail || matrix || threads) {
        const ManText man = load_man(opt.man_dir, opt.cache_dir, detail ? opt.min_chars : 1);
        if (man.files > 0)
            std::printf("manpages: %zu files (%zu UTF-8, %zu EUC-JP) from %s%s\n", man.files,
                        man.utf8, man.eucjp, opt.man_dir.c_str(),
                        man.copies > 1 ? (", repeated x" + std::to_string(man.copies)).c_str()
                                       : "");
        std::printf("\n");
        if (detail) ok = run_detail(opt, family, base, man) && ok;
        if (matrix || threads) {
            std::vector<MatrixCorpus> corpora =
                matrix_corpora(man, common_characters(family), opt.matrix_chars);
            if (!matrix) corpora.resize(1);
            for (MatrixCorpus &c : corpora)
                render_all(c, family);
            if (matrix) ok = run_matrix(opt, family, base, corpora, pairs) && ok;
            if (threads) {
                std::vector<Pair> scaled;
                for (const Pair &p : pairs)
                    if (!opt.pair.empty() || p.name() == kFlagship ||
                        p.name() == "UTF-8_TO_eucJP" || p.name() == "eucJP_TO_UTF-8")
                        scaled.push_back(p);
                ok = run_threads(opt, family, corpora[0], scaled) && ok;
            }
        }
    }
    if (opt.wants("tables")) print_tables(opt, family, names);

    if (!ok) {
        std::fprintf(stderr, "icv_bench: a conversion failed or results that must agree differ\n");
        return 1;
    }
    return 0;
}
