// icv_guess_bench: what guessing a large text costs beside converting it.
//
//   icv_guess_bench [--size MiB] [--corpus FILE.utf8] [--runs N]
//
// The text is FILE (UTF-8; default: a few Japanese lines mixed with ASCII,
// as a manual page is) repeated to the size.  It is guessed in UTF-8, and
// converted by the family's modules into each other code and guessed in
// that too, one at a time; beside each, the time of converting the UTF-8
// text to eucJP.  Best of N runs each.  A bench, not a test: it checks only
// that each guess names the code written (PCK that uses the vendor rows is
// CP932).
#include <icv/icvhost.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kDefaultText[] =
    ".TH LS 1 \"2021年5月\" \"GNU coreutils\" \"ユーザーコマンド\"\n"
    ".SH 名前\nls \\- ディレクトリの内容をリスト表示する\n"
    ".SH 書式\n.B ls\n[\\fI\\,オプション\\/\\fR]... [\\fI\\,ファイル\\/\\fR]...\n"
    ".SH 説明\nFILE (デフォルトは現在のディレクトリー) に関する情報を一覧表示します。\n"
    "\\fB\\-cftuvSUX\\fP と \\fB\\-\\-sort\\fP のいずれも指定されなかった場合、"
    "要素はアルファベット順でソートされます。\n"
    ".TP\n\\fB\\-a\\fR, \\fB\\-\\-all\\fR\n. で始まる要素を無視しない\n";

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `in` in code `to`; `seconds`, if given, gets the time of the conversion
// alone, without making the output buffer.
std::vector<char> convert(const char *to, const char *from, std::vector<char> &in,
                          double *seconds = nullptr) {
    icv_host_t *h = icv_host_open(to, from, nullptr);
    if (h == nullptr) {
        std::fprintf(stderr, "icv_guess_bench: %s\n", icv_host_error());
        std::exit(2);
    }
    std::vector<char> out(in.size() * 4 + 64); // UTF-32 of ASCII
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    const auto t0 = std::chrono::steady_clock::now();
    if (icv_host_convert(h, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        std::perror("icv_guess_bench: convert");
        std::exit(2);
    }
    if (seconds != nullptr) *seconds = seconds_since(t0);
    out.resize(out.size() - ol);
    out.shrink_to_fit();
    icv_host_close(h);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    size_t mib = 256;
    int runs = 5;
    std::string corpus;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0)
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--corpus") == 0)
            corpus = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    std::string text = kDefaultText;
    if (!corpus.empty()) {
        std::ifstream f(corpus, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<char> utf8;
    utf8.reserve(mib << 20);
    while (utf8.size() + text.size() <= (mib << 20))
        utf8.insert(utf8.end(), text.begin(), text.end());

    // The conversion the guess is measured against.
    double convert_best = 1e9;
    std::vector<char> euc;
    for (int r = 0; r < runs; ++r) {
        double t = 0;
        euc = convert("eucJP", "UTF-8", utf8, &t);
        convert_best = std::min(convert_best, t);
    }
    euc.clear();
    euc.shrink_to_fit();
    const double gib = static_cast<double>(utf8.size()) / (1u << 30);
    std::printf("UTF-8 to eucJP conversion: %zu MiB in %.3f s, %.2f GiB/s\n", utf8.size() >> 20,
                convert_best, gib / convert_best);
    std::printf("%-12s %9s %9s %9s %12s\n", "code", "MiB", "seconds", "GiB/s", "of convert");
    int status = 0;
    const struct {
        const char *code, *alias; // alias: the other name the guess may give
    } codes[] = {{"UTF-8", nullptr},       {"eucJP", nullptr},    {"PCK", "CP932"},
                 {"ISO-2022-JP", nullptr}, {"UTF-16LE", nullptr}, {"UTF-16BE", nullptr},
                 {"UTF-32LE", nullptr},    {"UTF-32BE", nullptr}};
    for (const auto &c : codes) {
        const std::vector<char> bytes = std::strcmp(c.code, "UTF-8") == 0
                                            ? std::vector<char>{}
                                            : convert(c.code, "UTF-8", utf8);
        const std::vector<char> &in = bytes.empty() ? utf8 : bytes;
        double best = 1e9;
        icv_host_guess_t g{};
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            icv_host_guess(in.data(), in.size(), 0, &g);
            best = std::min(best, seconds_since(t0));
        }
        const bool right =
            g.code != nullptr && (std::strcmp(g.code, c.code) == 0 ||
                                  (c.alias != nullptr && std::strcmp(g.code, c.alias) == 0));
        const double size = static_cast<double>(in.size());
        std::printf("%-12s %9zu %9.3f %9.2f %11.1f%%%s%s\n", c.code, in.size() >> 20, best,
                    size / (1u << 30) / best, 100.0 * best / convert_best,
                    right ? "" : "  WRONG GUESS: ",
                    right               ? ""
                    : g.code == nullptr ? "none"
                                        : g.code);
        if (!right) status = 1;
    }
    return status;
}
