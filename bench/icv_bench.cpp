// Throughput of the UTF-32LE -> eucJP module against what a user could pick
// instead (glibc iconv, ICU) and against memcpy of the same bytes, on five
// corpora built here from the Japanese manual pages and generated text.
//
//   icv_bench [--man-dir DIR] [--cache-dir DIR] [--min-chars N]
//             [--rounds N] [--slice SECONDS] [--smoke]
//
// Prints one table of throughput per corpus and competitor, a summary of
// the ratios, and the size of every table in the module.  Exits non-zero if
// a conversion does not run to the end or the module's results differ
// between one call and 4 KiB calls.
#include <icv/tov_iconv.h>

#include <unicode/ucnv.h>

#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "icv_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---- Buffers ------------------------------------------------------------------

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

// A page-aligned, pre-faulted buffer, so that no run pays for first touches.
class Buffer {
public:
    explicit Buffer(size_t size) : size_(size) {
        const size_t rounded = (std::max<size_t>(size, 1) + 4095) / 4096 * 4096;
        data_.reset(static_cast<char *>(std::aligned_alloc(4096, rounded)));
        if (!data_) die("out of memory");
        std::memset(data_.get(), 0, rounded);
    }
    char *data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<char, FreeDeleter> data_;
    size_t size_;
};

// ---- Corpora --------------------------------------------------------------------

using Units = std::vector<std::uint32_t>;

std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::string read_file(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) die("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string gunzip(const fs::path &path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE *p = popen(("gzip -dc -- " + quoted).c_str(), "r");
    if (p == nullptr) die("cannot run gzip");
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
    if (pclose(p) != 0) die("gzip failed on " + path.string());
    return text;
}

// Decodes bytes to UTF-32 units with glibc iconv; false if they are not
// valid in `charset`.
bool decode(const std::string &bytes, const char *charset, Units &units) {
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) die(std::string("iconv_open from ") + charset);
    std::vector<char> out(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.data());
    size_t inleft = bytes.size();
    char *o = out.data();
    size_t outleft = out.size();
    const size_t r = iconv(cd, &in, &inleft, &o, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inleft != 0) return false;
    const size_t n = (out.size() - outleft) / 4;
    const size_t first = units.size();
    units.resize(first + n);
    std::memcpy(units.data() + first, out.data(), n * 4);
    return true;
}

struct ManStats {
    size_t files = 0, utf8 = 0, eucjp = 0;
    size_t copies = 1;
};

// The regular files under the man directory (links are aliases of them),
// sorted, each decoded from UTF-8 or else EUC-JP, concatenated as they are.
Units man_corpus(const fs::path &dir, size_t min_chars, ManStats &stats) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
    if (ec) die("cannot list " + dir.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    if (files.empty())
        die("no manual pages under " + dir.string() +
            " (install manpages-ja: ICV_WITH_BENCH=1 tools/install-deps.sh)");
    Units units;
    for (const fs::path &f : files) {
        const std::string bytes = f.extension() == ".gz" ? gunzip(f) : read_file(f);
        ++stats.files;
        if (decode(bytes, "UTF-8", units))
            ++stats.utf8;
        else if (decode(bytes, "EUC-JP", units))
            ++stats.eucjp;
        else
            die("neither UTF-8 nor EUC-JP: " + f.string());
    }
    const size_t once = units.size();
    while (units.size() < min_chars) {
        units.insert(units.end(), units.begin(), units.begin() + static_cast<std::ptrdiff_t>(once));
        ++stats.copies;
    }
    return units;
}

Units ascii_corpus(size_t n) {
    static const char *const words[] = {
        "the", "conversion", "module", "reads", "units", "of", "input", "and", "writes",
        "wide", "characters", "to", "output", "buffer", "with", "a", "table", "lookup",
        "per", "character", "errno", "is", "set", "when", "fails", "flags", "select",
        "policy", "for", "illegal", "or", "unmapped", "text", "0x3F", "E2BIG", "(see", "below)",
    };
    std::uint64_t rng = 1;
    Units units;
    units.reserve(n + 16);
    size_t column = 0;
    while (units.size() < n) {
        const char *w = words[splitmix(rng) % (sizeof words / sizeof words[0])];
        for (const char *p = w; *p; ++p) units.push_back(static_cast<unsigned char>(*p));
        column += std::strlen(w) + 1;
        if (column > 72) {
            units.push_back('\n');
            column = 0;
        } else {
            units.push_back(' ');
        }
    }
    units.resize(n);
    return units;
}

bool is_kana_or_kanji(std::uint32_t c) {
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
}

// The kana and kanji of the manual pages, in their order, that the module
// maps; repeated up to n.
Units kana_kanji_corpus(const Units &man, const std::vector<bool> &mapped, size_t n) {
    Units picked;
    for (std::uint32_t c : man)
        if (is_kana_or_kanji(c) && mapped[c]) picked.push_back(c);
    if (picked.empty())
        for (std::uint32_t c = 0x3041; c <= 0x3093; ++c) picked.push_back(c);
    Units units;
    units.reserve(n);
    while (units.size() < n)
        for (size_t i = 0; i < picked.size() && units.size() < n; ++i) units.push_back(picked[i]);
    return units;
}

// The manual pages with about one character in twenty replaced by one that has
// no mapping: half above U+FFFF (emoji, CJK Extension B), half unmapped BMP
// (Hangul, EM DASH, NO-BREAK SPACE, U+FFFD).
Units unmapped_mix_corpus(const Units &man) {
    static const std::uint32_t bmp[] = {0x2014, 0x00A0, 0xFFFD, 0xAC00, 0xD55C, 0xAE00};
    std::uint64_t rng = 5;
    Units units = man;
    for (std::uint32_t &c : units) {
        const std::uint64_t r = splitmix(rng);
        if (r % 20 != 0) continue;
        const std::uint64_t k = r >> 32;
        if (k & 1)
            c = (k & 2) ? 0x1F600 + static_cast<std::uint32_t>(k % 80)
                        : 0x20000 + static_cast<std::uint32_t>(k % 0xA6D0);
        else
            c = (k & 2) ? bmp[k % (sizeof bmp / sizeof bmp[0])]
                        : 0xAC00 + static_cast<std::uint32_t>(k % 11172);
    }
    return units;
}

// Which BMP code points the module maps, from one conversion of all of them:
// an unmapped one comes out as '?' (U+003F itself is the only mapped '?').
std::vector<bool> mapped_code_points() {
    Units all;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c)
        if (c < 0xD800 || (c > 0xDFFF && c < 0xFFFE)) all.push_back(c);
    std::vector<std::uint32_t> values(all.size());
    icv_state_t *cd = _icv_open();
    char *in = reinterpret_cast<char *>(all.data());
    size_t inleft = all.size() * 4;
    char *out = reinterpret_cast<char *>(values.data());
    size_t outleft = values.size() * 4;
    if (_icv_iconv(cd, &in, &inleft, &out, &outleft) == static_cast<size_t>(-1) || inleft != 0)
        die("module failed on the BMP");
    _icv_close(cd);
    std::vector<bool> mapped(0x10000, false);
    for (size_t i = 0; i < all.size(); ++i) mapped[all[i]] = all[i] == 0x3F || values[i] != 0x3F;
    return mapped;
}

// Corpus files are cached in the build tree; the key names what they are
// made of, so a change of source or size makes a new file.
Units cached(const fs::path &cache, const std::string &key, const std::function<Units()> &make) {
    const fs::path file = cache / (key + ".utf32le");
    std::error_code ec;
    if (fs::exists(file, ec)) {
        const std::string bytes = read_file(file);
        if (bytes.size() % 4 == 0 && !bytes.empty()) {
            Units units(bytes.size() / 4);
            std::memcpy(units.data(), bytes.data(), bytes.size());
            return units;
        }
    }
    Units units = make();
    fs::create_directories(cache, ec);
    const fs::path tmp = cache / (key + ".tmp." + std::to_string(getpid()));
    {
        std::ofstream f(tmp, std::ios::binary);
        f.write(reinterpret_cast<const char *>(units.data()),
                static_cast<std::streamsize>(units.size() * 4));
        if (!f) die("cannot write " + tmp.string());
    }
    fs::rename(tmp, file, ec);
    return units;
}

// Names the man directory's content: file count and total size and mtime.
std::string man_key(const fs::path &dir) {
    std::uint64_t h = 14695981039346656037u, files = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file() || it->is_symlink()) continue;
        ++files;
        const std::string s = it->path().string() + ":" + std::to_string(it->file_size());
        for (unsigned char c : s) h = (h ^ c) * 1099511628211u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64 "-%016" PRIx64, files, h);
    return buf;
}

// ---- Competitors ---------------------------------------------------------------

struct Corpus {
    std::string name;
    Units units;
    int flags = 0;           // module flags
    std::uint32_t unmapped = 0; // characters the module does not map
};

struct Result {
    std::string competitor;
    double seconds = 0;
};

struct Competitor {
    std::string name;
    bool module = false;
    bool reference = false; // memcpy
    // Runs once over the whole corpus; false if it did not reach the end.
    std::function<bool()> run;
};

// Rounds in which every competitor runs in turn, so that a slow spell of a
// shared machine hits all of them alike.  In a round a competitor runs as
// many times as fill `slice` seconds (at least once) and the round's sample
// is the mean of those runs.  Gives the median sample of each competitor
// and whether every run reached the end.
std::vector<double> time_rounds(const std::vector<Competitor> &comps, int rounds, double slice,
                                std::vector<bool> &ok) {
    using clock = std::chrono::steady_clock;
    const size_t n = comps.size();
    ok.assign(n, true);
    std::vector<int> runs(n, 1);
    for (size_t k = 0; k < n; ++k) { // warm-up, and the number of runs per slice
        const auto t0 = clock::now();
        ok[k] = comps[k].run();
        const std::chrono::duration<double> d = clock::now() - t0;
        runs[k] = std::max(1, static_cast<int>(slice / std::max(d.count(), 1e-9)));
    }
    std::vector<std::vector<double>> samples(n);
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < n; ++k) {
            const auto t0 = clock::now();
            for (int i = 0; i < runs[k]; ++i) ok[k] = comps[k].run() && ok[k];
            const std::chrono::duration<double> d = clock::now() - t0;
            samples[k].push_back(d.count() / runs[k]);
        }
    }
    std::vector<double> median(n);
    for (size_t k = 0; k < n; ++k) {
        std::sort(samples[k].begin(), samples[k].end());
        median[k] = samples[k][samples[k].size() / 2];
    }
    return median;
}

bool run_module(const char *in, size_t bytes, char *out, size_t room, int flags, size_t chunk,
                size_t *written) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    if (cd == ICV_OPEN_FAILED) return false;
    char *ip = const_cast<char *>(in);
    char *op = out;
    size_t outleft = room;
    bool ok = true;
    for (size_t done = 0; done < bytes && ok;) {
        size_t inleft = std::min(chunk, bytes - done);
        const size_t given = inleft;
        ok = _icv_iconv(cd, &ip, &inleft, &op, &outleft) != static_cast<size_t>(-1) && inleft == 0;
        done += given;
    }
    _icv_close(cd);
    *written = room - outleft;
    return ok;
}

// glibc iconv with //IGNORE: unconvertible characters are skipped.  glibc then
// reports EILSEQ once the rest of the buffer is converted, so the loop goes
// on while it makes progress and skips a unit itself otherwise.
bool run_glibc(iconv_t cd, const char *in, size_t bytes, char *out, size_t room) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    size_t inleft = bytes;
    char *op = out;
    size_t outleft = room;
    while (inleft > 0) {
        const size_t before = inleft;
        if (iconv(cd, &ip, &inleft, &op, &outleft) != static_cast<size_t>(-1)) continue;
        if (errno != EILSEQ) return false;
        if (inleft == before) {
            ip += 4;
            inleft -= 4;
        }
    }
    return true;
}

struct IcuPair {
    UConverter *from = nullptr, *to = nullptr;
    std::vector<UChar> pivot = std::vector<UChar>(16384);
};

bool run_icu(IcuPair &icu, const char *in, size_t bytes, char *out, size_t room) {
    UErrorCode err = U_ZERO_ERROR;
    char *target = out;
    const char *source = in;
    UChar *pivot_source = icu.pivot.data(), *pivot_target = icu.pivot.data();
    ucnv_convertEx(icu.to, icu.from, &target, out + room, &source, in + bytes, icu.pivot.data(),
                   &pivot_source, &pivot_target, icu.pivot.data() + icu.pivot.size(), true, true,
                   &err);
    return U_SUCCESS(err) && source == in + bytes;
}

// ---- Report ------------------------------------------------------------------------

std::string with_commas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

// Data symbols of the module with their sizes, from nm.
void print_table_sizes() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&_icv_iconv), &info) == 0 || info.dli_fname == nullptr) {
        std::printf("(cannot locate the module)\n");
        return;
    }
    const std::string cmd = std::string("nm -S --size-sort -C '") + info.dli_fname + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return;
    char line[1024];
    std::uint64_t blocks = 0, block_bytes = 0, total = 0;
    std::vector<std::pair<std::string, std::uint64_t>> tables;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[32], size[32], type;
        char name[900];
        if (std::sscanf(line, "%31s %31s %c %899[^\n]", addr, size, &type, name) != 4) continue;
        if (std::strchr("rRdD", type) == nullptr) continue;
        const std::uint64_t bytes = std::strtoull(size, nullptr, 16);
        if (bytes < 64) continue; // small constants, not tables
        total += bytes;
        if (std::strstr(name, "_tov_tbl_ucs2_to_euc16_block_") != nullptr) {
            ++blocks;
            block_bytes += bytes;
        } else {
            tables.emplace_back(name, bytes);
        }
    }
    pclose(p);
    std::printf("\nTables in %s (nm -S):\n", fs::path(info.dli_fname).filename().c_str());
    if (blocks > 0)
        std::printf("  %-60s %9s bytes\n",
                    ("_tov_tbl_ucs2_to_euc16_block_XX (" + std::to_string(blocks) + " x " +
                     std::to_string(block_bytes / blocks) + ")")
                        .c_str(),
                    with_commas(block_bytes).c_str());
    for (const auto &[name, bytes] : tables)
        std::printf("  %-60s %9s bytes\n", name.c_str(), with_commas(bytes).c_str());
    std::printf("  %-60s %9s bytes\n", "total", with_commas(total).c_str());
}

struct Options {
    fs::path man_dir = "/usr/share/man/ja";
    fs::path cache_dir = ICV_BENCH_CACHE_DIR;
    size_t min_chars = 4u << 20;
    double slice = 0.05;
    int rounds = 9;
};

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--man-dir")
            o.man_dir = value();
        else if (a == "--cache-dir")
            o.cache_dir = value();
        else if (a == "--min-chars")
            o.min_chars = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--slice")
            o.slice = std::strtod(value().c_str(), nullptr);
        else if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--smoke") {
            o.min_chars = 4096;
            o.slice = 0;
            o.rounds = 1;
        } else {
            std::fprintf(stderr,
                         "usage: icv_bench [--man-dir DIR] [--cache-dir DIR] [--min-chars N]\n"
                         "                 [--rounds N] [--slice SECONDS] [--smoke]\n");
            std::exit(a == "--help" ? 0 : 2);
        }
    }
    return o;
}

} // namespace

int main(int argc, char **argv) {
    const Options opt = parse(argc, argv);
    const std::vector<bool> mapped = mapped_code_points();

    std::error_code dir_error;
    fs::create_directories(opt.cache_dir, dir_error);
    ManStats man_stats;
    const std::string size_key = std::to_string(opt.min_chars);
    const std::string mkey = man_key(opt.man_dir);
    const std::string man_name = "man-" + mkey + "-" + size_key;
    const fs::path man_info = opt.cache_dir / (man_name + ".info");
    const Units man = cached(opt.cache_dir, man_name, [&] {
        Units units = man_corpus(opt.man_dir, opt.min_chars, man_stats);
        std::ofstream(man_info) << man_stats.files << ' ' << man_stats.utf8 << ' '
                                << man_stats.eucjp << ' ' << man_stats.copies << '\n';
        return units;
    });
    if (man_stats.files == 0)
        std::ifstream(man_info) >> man_stats.files >> man_stats.utf8 >> man_stats.eucjp >>
            man_stats.copies;
    std::vector<Corpus> corpora;
    corpora.push_back({"(a) manpages-ja", man, 0, 0});
    corpora.push_back({"(b) ASCII", cached(opt.cache_dir, "ascii-v1-" + size_key,
                                           [&] { return ascii_corpus(opt.min_chars); }),
                       0, 0});
    corpora.push_back({"(c) kana+kanji",
                       cached(opt.cache_dir, "kana-kanji-v1-" + mkey + "-" + size_key,
                              [&] { return kana_kanji_corpus(man, mapped, opt.min_chars); }),
                       0, 0});
    const Units mix = cached(opt.cache_dir, "unmapped-mix-v1-" + mkey + "-" + size_key,
                             [&] { return unmapped_mix_corpus(man); });
    corpora.push_back({"(d) 5% unmapped", mix, 0, 0});
    corpora.push_back({"(e) 5% unm., NONID_HEX", mix, BHV_NONID_HEX, 0});
    for (Corpus &c : corpora)
        for (std::uint32_t u : c.units)
            if (u > 0xFFFF || !mapped[u]) ++c.unmapped;

    iconv_t glibc_eucjp = iconv_open("EUC-JP//IGNORE", "UTF-32LE");
    iconv_t glibc_eucjpms = iconv_open("EUC-JP-MS//IGNORE", "UTF-32LE");
    if (glibc_eucjp == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)) ||
        glibc_eucjpms == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
        die("glibc iconv lacks EUC-JP or EUC-JP-MS");
    IcuPair icu;
    {
        UErrorCode err = U_ZERO_ERROR;
        icu.from = ucnv_open("UTF-32LE", &err);
        icu.to = ucnv_open("EUC-JP", &err);
        if (U_FAILURE(err)) die(std::string("ICU: ") + u_errorName(err));
        ucnv_setFromUCallBack(icu.to, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                              &err);
        if (U_FAILURE(err)) die(std::string("ICU callback: ") + u_errorName(err));
    }
    UErrorCode name_err = U_ZERO_ERROR;
    const std::string icu_name = ucnv_getName(icu.to, &name_err);

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::printf("icv_bench  %s  %s, %u cores\n", date, cpu_model().c_str(),
                std::thread::hardware_concurrency());
    std::ifstream loadavg("/proc/loadavg");
    std::string load1;
    loadavg >> load1;
    std::printf("load average at start: %s\n", load1.empty() ? "?" : load1.c_str());
    std::printf("module kernel: %s (chosen at load time)\n",
                __builtin_cpu_supports("avx2") ? "AVX2" : "scalar");
    if (man_stats.files > 0)
        std::printf("manpages: %zu files (%zu UTF-8, %zu EUC-JP) from %s%s\n", man_stats.files,
                    man_stats.utf8, man_stats.eucjp, opt.man_dir.c_str(),
                    man_stats.copies > 1
                        ? (", repeated x" + std::to_string(man_stats.copies)).c_str()
                        : "");
    std::printf("median of %d interleaved rounds of >= %.2f s per competitor; glibc with //IGNORE "
                "(unconvertible skipped), ICU %s with the substitution callback (unconvertible "
                "replaced)\n\n",
                opt.rounds, opt.slice, icu_name.c_str());

    std::printf("%-24s %11s %7s  %-34s %9s %8s\n", "corpus", "chars", "unmap.", "competitor",
                "Mchar/s", "in GB/s");
    bool all_ok = true;
    struct Summary {
        std::string corpus;
        double one = 0, chunked = 0, best = 0, memcpy_rate = 0;
        std::string best_name;
    };
    std::vector<Summary> summary;

    for (const Corpus &c : corpora) {
        const size_t bytes = c.units.size() * 4;
        Buffer in(bytes);
        std::memcpy(in.data(), c.units.data(), bytes);
        // A non-identical character becomes up to 24 values of hex text.
        const size_t module_room = (c.flags & BHV_NONID_HEX) != 0 ? bytes + c.unmapped * 96 : bytes;
        Buffer out(std::max(module_room, bytes));
        Buffer check(module_room);
        size_t one_written = 0, chunk_written = 0;

        std::vector<Competitor> comps = {
            {"module _icv_iconv, one call", true, false,
             [&] {
                 return run_module(in.data(), bytes, out.data(), module_room, c.flags, bytes,
                                   &one_written);
             }},
            {"module _icv_iconv, 4 KiB calls", true, false,
             [&] {
                 return run_module(in.data(), bytes, check.data(), module_room, c.flags, 4096,
                                   &chunk_written);
             }},
            {"glibc iconv EUC-JP //IGNORE", false, false,
             [&] { return run_glibc(glibc_eucjp, in.data(), bytes, out.data(), bytes); }},
            {"glibc iconv EUC-JP-MS //IGNORE", false, false,
             [&] { return run_glibc(glibc_eucjpms, in.data(), bytes, out.data(), bytes); }},
            {"ICU ucnv_convertEx EUC-JP (subst.)", false, false,
             [&] { return run_icu(icu, in.data(), bytes, out.data(), bytes); }},
            {"memcpy of the input bytes", false, true,
             [&] {
                 std::memcpy(out.data(), in.data(), bytes);
                 __asm__ volatile("" : : "r"(out.data()) : "memory");
                 return true;
             }},
        };

        Summary s;
        s.corpus = c.name;
        std::vector<bool> ok;
        const std::vector<double> t = time_rounds(comps, opt.rounds, opt.slice, ok);
        // Both module runs must give the same bytes; the last run of each
        // wrote `out` and `check`, but the competitors after them reused `out`.
        run_module(in.data(), bytes, out.data(), module_room, c.flags, bytes, &one_written);
        const bool same = one_written == chunk_written &&
                          std::memcmp(out.data(), check.data(), one_written) == 0;
        for (size_t k = 0; k < comps.size(); ++k) {
            const Competitor &comp = comps[k];
            const double mchar = static_cast<double>(c.units.size()) / t[k] / 1e6;
            const double gbs = static_cast<double>(bytes) / t[k] / 1e9;
            std::printf("%-24s %11s %6.2f%%  %-34s %9.1f %8.2f%s\n", k == 0 ? c.name.c_str() : "",
                        k == 0 ? with_commas(c.units.size()).c_str() : "",
                        100.0 * c.unmapped / static_cast<double>(c.units.size()),
                        comp.name.c_str(), mchar, gbs, ok[k] ? "" : "  DID NOT RUN TO THE END");
            all_ok = all_ok && ok[k];
            if (k == 0) s.one = mchar;
            if (k == 1) s.chunked = mchar;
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
        summary.push_back(s);
        std::printf("\n");
    }

    std::printf("%-24s %11s  %-34s %9s %9s %11s\n", "corpus", "module", "fastest competitor",
                "mod/best", "mod/memcpy", "4KiB/1call");
    for (const Summary &s : summary)
        std::printf("%-24s %11.1f  %-34s %8.2fx %9.2fx %10.2fx\n", s.corpus.c_str(), s.one,
                    s.best_name.c_str(), s.one / s.best, s.one / s.memcpy_rate,
                    s.chunked / s.one);
    std::printf("targets on (a), (b), (c): mod/best >= 5x, mod/memcpy >= 0.5x, 4KiB/1call >= 0.8x\n");

    print_table_sizes();

    iconv_close(glibc_eucjp);
    iconv_close(glibc_eucjpms);
    ucnv_close(icu.from);
    ucnv_close(icu.to);
    if (!all_ok) {
        std::fprintf(stderr, "icv_bench: a conversion failed or the module's results differ\n");
        return 1;
    }
    return 0;
}
