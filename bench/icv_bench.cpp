// Throughput of the family's modules against what a user could pick instead
// (glibc iconv, ICU) and against memcpy, on corpora built here from the
// Japanese manual pages and generated text.
//
//   icv_bench [--man-dir DIR] [--cache-dir DIR] [--module-dir DIR] [--baseline-dir DIR]
//             [--min-chars N] [--rounds N] [--slice SECONDS]
//             [--matrix-chars N] [--matrix-rounds N] [--matrix-slice SECONDS]
//             [--threads N,N,...] [--pair PATTERN,...] [--only SECTION,...]
//             [--command-mb N] [--command-runs N] [--command-copy-mib N]
//             [--markdown] [--write-doc FILE] [--smoke]
//
// Sections: detail (UTF-32LE_TO_wchar_t-eucJP on the full manual pages, the
// table printed from the start), matrix (every pair against its peers),
// threads (scaling with the thread count), stages (each run kernel's stages
// on corpus (a), not run by default), tables (the tables in every module)
// and command (icvconv on a file of --command-mb MB: -j 1 against -j 8,
// -o FILE against cp and sync, the peer commands, --guess against
// converting; bench/command.sh).  --pair keeps the modules whose names match one of its shell
// patterns ('UTF-16*', '*_TO_PCK'); the detail section runs when the
// flagship is among them.  With --baseline-dir, the detail and matrix sections also time
// the same modules of another build in the same rounds (so that two builds
// compare on one machine's one spell of load) and check that both give the
// same output.  Exits non-zero if a conversion does not run to the end, or
// if a module's results differ between one call and 4 KiB calls, between
// threads, from the baseline's, or from glibc's on the corpora both must
// convert alike.
//
// --write-doc FILE (docs/performance.md) also writes each section's tables
// into FILE, between the lines <!-- icv_bench:SECTION --> and
// <!-- /icv_bench:SECTION -->, under a line that says when and where they
// were measured: the document's figures are this program's, never typed.
#include "sections.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fnmatch.h>
#include <unistd.h>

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
        "                 [--threads N,N,...] [--pair PATTERN,...] [--only SECTION,...]\n"
        "                 [--command-mb N] [--command-runs N] [--command-copy-mib N]\n"
        "                 [--markdown] [--write-doc FILE] [--smoke]\n"
        "sections: detail, matrix, threads, stages, tables, command\n"
        "--pair: the modules whose names match one of the shell patterns, e.g. 'UTF-16*'\n");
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
        else if (a == "--command-mb")
            o.command_mb = count();
        else if (a == "--command-runs")
            o.command_runs = static_cast<int>(count());
        else if (a == "--command-copy-mib")
            o.command_copy_mib = count();
        else if (a == "--only")
            o.sections = value();
        else if (a == "--markdown")
            o.markdown = true;
        else if (a == "--write-doc") {
            o.write_doc = value();
            o.markdown = true;
        } else if (a == "--smoke") {
            o.smoke = true;
            o.min_chars = 4096;
            o.slice = 0;
            o.rounds = 1;
            o.matrix_chars = 4096;
            o.matrix_slice = 0;
            o.matrix_rounds = 1;
            o.command_mb = 2;
            o.command_runs = 1;
            o.command_copy_mib = 8;
        } else if (a == "--help") {
            usage(0);
        } else {
            usage(2);
        }
    }
    return o;
}

} // namespace

// Runs `section` with what it prints kept as well as shown.
template <class F>
std::string shown_and_kept(F section) {
    std::fflush(stdout);
    std::FILE *kept = std::tmpfile();
    const int shown = dup(STDOUT_FILENO);
    if (kept == nullptr || shown < 0 || dup2(fileno(kept), STDOUT_FILENO) < 0)
        die("--write-doc: cannot keep the output");
    section();
    std::fflush(stdout);
    dup2(shown, STDOUT_FILENO);
    close(shown);
    std::string text;
    std::rewind(kept);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, kept)) > 0;)
        text.append(buf, n);
    std::fclose(kept);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return text;
}

// The Markdown tables of a section's output, blank lines between them.
std::string tables_of(const std::string &text) {
    std::istringstream lines(text);
    std::string line, out;
    bool in_table = false;
    while (std::getline(lines, line)) {
        const bool row = !line.empty() && line[0] == '|';
        if (row && !in_table && !out.empty()) out += "\n";
        if (row) out += line + "\n";
        in_table = row;
    }
    return out;
}

// Replaces what stands between each section's two marker lines in `path`.
void write_doc(const std::string &path, const std::map<std::string, std::string> &sections,
               const std::map<std::string, std::string> &when) {
    std::ifstream in(path);
    if (!in) die("--write-doc: cannot read " + path);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string doc = whole.str();
    for (const auto &[name, text] : sections) {
        const std::string open = "<!-- icv_bench:" + name + " -->\n";
        const std::string close = "<!-- /icv_bench:" + name + " -->";
        const size_t a = doc.find(open);
        const size_t b = a == std::string::npos ? a : doc.find(close, a);
        if (b == std::string::npos)
            die("--write-doc: no " + open + " ... " + close + " in " + path);
        doc.replace(a + open.size(), b - a - open.size(), when.at(name) + "\n\n" + tables_of(text));
    }
    const std::string tmp = path + ".new";
    std::ofstream out(tmp);
    out << doc;
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0)
        die("--write-doc: cannot write " + path);
    std::printf("wrote the tables of %zu section%s into %s\n", sections.size(),
                sections.size() == 1 ? "" : "s", path.c_str());
}

bool run_command(const Options &o) {
    // The script prints into this program's standard output, kept or not.
    std::fflush(stdout);
    const auto quoted = [](const std::string &s) {
        std::string q = "'";
        for (const char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string cmd = "bash " + quoted(ICV_BENCH_COMMAND_SCRIPT) + " " +
                            quoted(ICV_BENCH_ICVCONV) + " " + quoted(o.cache_dir.string()) + " " +
                            quoted(o.man_dir.string()) + " " + std::to_string(o.command_mb) + " " +
                            std::to_string(o.command_runs) + " " +
                            std::to_string(o.command_copy_mib);
    const int status = std::system(cmd.c_str());
    std::printf("\n");
    if (status != 0) std::fprintf(stderr, "icv_bench: %s: status %d\n", cmd.c_str(), status);
    return status == 0;
}

// Whether `name` matches one of the comma-separated shell patterns.
bool selected(const std::string &patterns, const std::string &name) {
    std::stringstream list(patterns);
    std::string p;
    while (std::getline(list, p, ','))
        if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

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
        std::erase_if(pairs, [&](const Pair &p) { return !selected(opt.pair, p.name()); });
        if (pairs.empty()) die("no pair matches " + opt.pair + " in the family");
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
    // The kernels' one CPU test (kit/kernels/cpu_level.h), as the compiler's
    // builtins say it.
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512vbmi") &&
                        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                        __builtin_cpu_supports("popcnt");
    const char *level = avx512 ? "AVX-512" : __builtin_cpu_supports("avx2") ? "AVX2" : "plain";
    std::printf("kernels: %s (chosen at load time)\n", level);
    std::printf("modules: %s\n", opt.module_dir.c_str());
    if (base != nullptr) std::printf("baseline modules: %s\n", opt.baseline_dir.c_str());

    // What the document says of the run it shows.
    // What the document says of the run it shows, and for each section the
    // CPU time the hypervisor took from the machine while it ran: on a
    // shared host the cause of most of the noise between runs.
    char when[512];
    std::snprintf(when, sizeof when,
                  "Written by `icv_bench --write-doc` on %s: %s, %u cores, load average %s at the "
                  "start, %s kernels%s",
                  date, cpu_model().c_str(), std::thread::hardware_concurrency(),
                  load_average().c_str(), level, opt.smoke ? " (smoke run: tiny corpora)" : "");
    std::map<std::string, std::string> kept, said;
    const auto run = [&](const char *name, auto section) {
        const CpuTimes before = cpu_times();
        if (opt.write_doc.empty())
            section();
        else
            kept[name] = shown_and_kept(section);
        const double steal = steal_percent(before, cpu_times());
        char share[96] = "not known";
        if (steal >= 0)
            std::snprintf(share, sizeof share, "%.0f%% of the busy CPU time while it ran", steal);
        std::printf("%s: steal %s\n", name, share);
        said[name] = std::string(when) + (steal >= 0 ? std::string("; steal ") + share : "") + ".";
    };

    bool ok = true;
    const bool detail = opt.wants("detail") && (opt.pair.empty() || selected(opt.pair, kFlagship));
    const bool matrix = opt.wants("matrix"), threads = opt.wants("threads");
    const bool stages = opt.wants("stages");
    if (detail || matrix || threads || stages) {
        const ManText man = load_man(opt.man_dir, opt.cache_dir, detail ? opt.min_chars : 1);
        if (man.files > 0)
            std::printf("manpages: %zu files (%zu UTF-8, %zu EUC-JP) from %s%s\n", man.files,
                        man.utf8, man.eucjp, opt.man_dir.c_str(),
                        man.copies > 1 ? (", repeated x" + std::to_string(man.copies)).c_str()
                                       : "");
        std::printf("\n");
        if (detail) run("detail", [&] { ok = run_detail(opt, family, base, man) && ok; });
        if (matrix || threads || stages) {
            std::vector<MatrixCorpus> corpora =
                matrix_corpora(man, common_characters(family), opt.matrix_chars);
            if (!matrix) corpora.resize(1);
            for (MatrixCorpus &c : corpora)
                render_all(c, family);
            if (matrix)
                run("matrix", [&] { ok = run_matrix(opt, family, base, corpora, pairs) && ok; });
            if (threads) {
                // Three pairs, or those of them selected; else the first selected.
                std::vector<Pair> scaled;
                for (const Pair &p : pairs)
                    if (p.name() == kFlagship || p.name() == "UTF-8_TO_eucJP" ||
                        p.name() == "eucJP_TO_UTF-8")
                        scaled.push_back(p);
                if (scaled.empty()) scaled.push_back(pairs.front());
                run("threads", [&] { ok = run_threads(opt, family, corpora[0], scaled) && ok; });
            }
            if (stages) run("stages", [&] { ok = run_stages(opt, family, corpora[0]) && ok; });
        }
    }
    if (opt.wants("tables")) run("tables", [&] { print_tables(opt, family, names); });
    if (opt.wants("command")) run("command", [&] { ok = run_command(opt) && ok; });
    if (!opt.write_doc.empty()) {
        if (!ok)
            die("a conversion failed or results that must agree differ: " + opt.write_doc +
                " left as it was");
        write_doc(opt.write_doc, kept, said);
    }

    if (!ok) {
        std::fprintf(stderr, "icv_bench: a conversion failed or results that must agree differ\n");
        return 1;
    }
    return 0;
}
