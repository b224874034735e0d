/*
 * Builds the texts that the benchmark converts and checks them before use. load_man turns the
 * manual pages into UTF-32 units, from which legacy_corpora derives texts for one module and
 * matrix_corpora derives lists of items for all forms. The matrix path has an order:
 * common_characters decides what may appear, matrix_corpora fills items and counts, and render_all
 * writes them in each form and compares what a decoder meets with those counts. Random choices
 * come from fixed seeds, so the same input gives the same corpora. Problems with the input or a
 * converter end the program through die.
 */
#include "corpora.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

// The reference points into `family`, which must therefore outlive it; Probe keeps such a
// reference for its whole life.
const Module &module(const Family &family, const std::string &name) {
    const auto it = family.find(name);
    if (it == family.end()) die("no module " + name);
    return it->second;
}

namespace {

// ---- Manual pages -------------------------------------------------------------

// Decodes bytes to UTF-32 units with glibc iconv; false if they are not
// valid in `charset`.
bool decode(const std::string &bytes, const char *charset, Units &units) {
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
        die(std::string("iconv_open from ") + charset);
    // Neither charset yields more than one character per byte, so four output bytes for each input
    // byte are enough. A three-byte UTF-8 kana, for example, has room for 12 and uses 4.
    std::vector<char> out(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.data());
    size_t inleft = bytes.size();
    char *o = out.data();
    size_t outleft = out.size();
    const size_t r = iconv(cd, &in, &inleft, &o, &outleft);
    iconv_close(cd);
    // Returning before `units` is touched lets the caller try another charset on the same bytes
    // without undoing anything.
    if (r == static_cast<size_t>(-1) || inleft != 0) return false;
    const size_t n = (out.size() - outleft) / 4;
    // Appends, so that successive files build up one text.
    const size_t first = units.size();
    units.resize(first + n);
    std::memcpy(units.data() + first, out.data(), n * 4);
    return true;
}

Units man_corpus(const fs::path &dir, size_t min_chars, ManText &stats) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
    if (ec) die("cannot list " + dir.string() + ": " + ec.message());
    // Directory order is unspecified; sorting makes the text the same for the same files.
    std::sort(files.begin(), files.end());
    if (files.empty())
        die("no manual pages under " + dir.string() +
            " (install manpages-ja: ICV_WITH_BENCH=1 tools/install-deps.sh)");
    Units units;
    for (const fs::path &f : files) {
        const std::string bytes = f.extension() == ".gz" ? gunzip(f) : read_file(f);
        ++stats.files;
        // UTF-8 goes first because its strict byte patterns seldom accept Japanese EUC-JP text by
        // accident. A page of plain ASCII is valid in both and counts as UTF-8.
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

// Corpus files are cached in the build tree; the key names what they are
// made of, so a change of source or size makes a new file.
Units cached(const fs::path &cache, const std::string &key, const std::function<Units()> &make) {
    const fs::path file = cache / (key + ".utf32le");
    std::error_code ec;
    if (fs::exists(file, ec)) {
        const std::string bytes = read_file(file);
        // An empty file, or one that is not whole 4-byte units, is ignored and made again.
        if (bytes.size() % 4 == 0 && !bytes.empty()) {
            Units units(bytes.size() / 4);
            std::memcpy(units.data(), bytes.data(), bytes.size());
            return units;
        }
    }
    Units units = make();
    fs::create_directories(cache, ec);
    // The process id keeps two benchmarks started together from writing the same temporary file.
    // The final name appears only through the rename, so a reader does not meet a half-written
    // corpus under it.
    const fs::path tmp = cache / (key + ".tmp." + std::to_string(getpid()));
    {
        std::ofstream f(tmp, std::ios::binary);
        f.write(reinterpret_cast<const char *>(units.data()),
                static_cast<std::streamsize>(units.size() * 4));
        if (!f) die("cannot write " + tmp.string());
    }
    // A failed rename is not fatal: the units are already in memory, and the next run just makes
    // them again.
    fs::rename(tmp, file, ec);
    return units;
}

// Names the man directory's content: file count and total size and mtime.
std::string man_key(const fs::path &dir) {
    std::uint64_t h = 14695981039346656037u, files = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The same filter as in man_corpus, so the key covers the files that are read.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        ++files;
        // Path and size both enter the hash, so a file that is renamed or changes length gives
        // another key and with it another cache file.
        const std::string s = it->path().string() + ":" + std::to_string(it->file_size());
        for (unsigned char c : s)
            h = (h ^ c) * 1099511628211u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64 "-%016" PRIx64, files, h);
    return buf;
}

// ---- Single-module corpora ------------------------------------------------------

Units ascii_corpus(size_t n) {
    static const char *const words[] = {
        "the",    "conversion", "module",     "reads",     "units",  "of",      "input", "and",
        "writes", "wide",       "characters", "to",        "output", "buffer",  "with",  "a",
        "table",  "lookup",     "per",        "character", "errno",  "is",      "set",   "when",
        "fails",  "flags",      "select",     "policy",    "for",    "illegal", "or",    "unmapped",
        "text",   "0x3F",       "E2BIG",      "(see",      "below)",
    };
    std::uint64_t rng = 1;
    Units units;
    // The last word may run past n before the loop ends. The longest has 10 letters plus its
    // separator, so 16 spare units avoid a reallocation.
    units.reserve(n + 16);
    size_t column = 0;
    while (units.size() < n) {
        const char *w = words[splitmix(rng) % (sizeof words / sizeof words[0])];
        for (const char *p = w; *p; ++p)
            units.push_back(static_cast<unsigned char>(*p));
        column += std::strlen(w) + 1;
        // The word that takes the column past 72 ends its line, so lines run slightly over 72
        // rather than being wrapped before it.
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

// Both ranges lie below 0x10000, which is what lets kana_kanji index its 0x10000-entry `keep`
// without a further check.
bool is_kana_or_kanji(std::uint32_t c) {
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
}

// The kana and kanji of `text`, in their order, that `keep` admits;
// repeated up to n.
Units kana_kanji(const Units &text, const std::vector<bool> &keep, size_t n) {
    Units picked;
    for (std::uint32_t c : text)
        if (is_kana_or_kanji(c) && keep[c]) picked.push_back(c);
    // Without any match the hiragana U+3041 to U+3093 stand in, since the loop below would not end
    // on an empty list. They are not tested against `keep`.
    if (picked.empty())
        for (std::uint32_t c = 0x3041; c <= 0x3093; ++c)
            picked.push_back(c);
    Units units;
    units.reserve(n);
    while (units.size() < n)
        for (size_t i = 0; i < picked.size() && units.size() < n; ++i)
            units.push_back(picked[i]);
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
        // One draw per character, used twice: the remainder by 20 decides whether to replace it,
        // and the upper 32 bits choose the replacement. With k = 3 it is U+1F603, with k = 1
        // U+20001, with k = 4 U+AC04.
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
std::vector<bool> mapped_code_points(const Module &m) {
    // Surrogates, U+FFFE and U+FFFF are left out of the conversion and so stay false in the
    // result.
    Units all;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c)
        if (c < 0xD800 || (c > 0xDFFF && c < 0xFFFE)) all.push_back(c);
    std::vector<std::uint32_t> values(all.size());
    const Conversion r =
        m.convert(0, reinterpret_cast<const char *>(all.data()), all.size() * 4,
                  reinterpret_cast<char *>(values.data()), values.size() * 4, all.size() * 4);
    // Exactly one 4-byte value per input is required, because the loop below pairs all[i] with
    // values[i] by position. A single missing or extra value would shift every later answer.
    if (!r.ok || r.written != values.size() * 4) die("module failed on the BMP");
    std::vector<bool> mapped(0x10000, false);
    for (size_t i = 0; i < all.size(); ++i)
        mapped[all[i]] = all[i] == 0x3F || values[i] != 0x3F;
    return mapped;
}

} // namespace

ManText load_man(const fs::path &dir, const fs::path &cache, size_t min_chars) {
    std::error_code dir_error;
    // The directory must exist before cached() runs: the callback writes the .info file, and
    // cached() creates the directory only after the callback has returned.
    fs::create_directories(cache, dir_error);
    ManText man;
    man.key = man_key(dir);
    const std::string name = "man-" + man.key + "-" + std::to_string(min_chars);
    const fs::path info = cache / (name + ".info");
    // man_corpus fills the counts in `man` as it goes, but only when the callback runs. The .info
    // file saves them beside the text for later runs.
    man.units = cached(cache, name, [&] {
        Units units = man_corpus(dir, min_chars, man);
        std::ofstream(info) << man.files << ' ' << man.utf8 << ' ' << man.eucjp << ' ' << man.copies
                            << '\n';
        return units;
    });
    // A cache hit skips the callback and leaves files at 0, which a fresh build cannot do because
    // man_corpus dies without files. The counts then come from the .info file.
    if (man.files == 0) std::ifstream(info) >> man.files >> man.utf8 >> man.eucjp >> man.copies;
    return man;
}

std::vector<LegacyCorpus> legacy_corpora(const Module &m, const ManText &man, const fs::path &cache,
                                         size_t min_chars) {
    const std::vector<bool> mapped = mapped_code_points(m);
    // The keys below name source and size but not the generating code. After a change to a
    // generator its v1 has to go up, or the old cached file is read back.
    const std::string size_key = std::to_string(min_chars);
    std::vector<LegacyCorpus> corpora;
    corpora.push_back({"(a) manpages-ja", man.units, 0, 0});
    corpora.push_back(
        {"(b) ASCII",
         cached(cache, "ascii-v1-" + size_key, [&] { return ascii_corpus(min_chars); }), 0, 0});
    corpora.push_back({"(c) kana+kanji",
                       cached(cache, "kana-kanji-v1-" + man.key + "-" + size_key,
                              [&] { return kana_kanji(man.units, mapped, min_chars); }),
                       0, 0});
    // (d) and (e) share one text, so that a difference between them comes from the conversion
    // flags and not from the characters.
    const Units mix = cached(cache, "unmapped-mix-v1-" + man.key + "-" + size_key,
                             [&] { return unmapped_mix_corpus(man.units); });
    corpora.push_back({"(d) 5% unmapped", mix, 0, 0});
    corpora.push_back({"(e) 5% unm., NONID_HEX", mix, BHV_NONID_HEX, 0});
    // Counted from the units themselves, whatever built them. The test against 0xFFFF comes first
    // because `mapped` has no entry above it.
    for (LegacyCorpus &c : corpora)
        for (std::uint32_t u : c.units)
            if (u > 0xFFFF || !mapped[u]) ++c.unmapped;
    return corpora;
}

// ---- The common characters ------------------------------------------------------

namespace {

// Shifts instead of copying memory, so the byte order does not depend on the host: U+3042 gives 42
// 30 00 00.
Bytes utf32le(std::uint32_t c) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(i)] = static_cast<char>(c >> (8 * i));
    return b;
}

// The same character here gives 00 00 30 42.
Bytes utf32be(std::uint32_t c) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(3 - i)] = static_cast<char>(c >> (8 * i));
    return b;
}

// One conversion through a module's descriptor kept open across calls: the
// output if it converted all of `in` and counted `expect_nonident` more.
class Probe {
  public:
    // The descriptor belongs to this object and is closed once, in the destructor. Copying is
    // deleted because a copy would close it a second time.
    Probe(const Module &m, int flags) : m_(m), cd_(m.open(flags)) {}
    ~Probe() { m_.close(cd_); }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    bool run(const Bytes &in, size_t expect_nonident, Bytes &out) {
        // No form writes more than twice the bytes of UTF-32, escapes included.
        buf_.resize(in.size() * 2 + 64);
        const Conversion c =
            m_.convert(cd_, in.data(), in.size(), buf_.data(), buf_.size(), in.size());
        if (!c.ok) return false;
        // The module's count runs on over the life of the descriptor, so this call's share is the
        // difference: 3 before and 4 after means one. `out` is filled even when that share is not
        // the expected one, but not when the conversion fails.
        const size_t delta = c.nonident - count_;
        count_ = c.nonident;
        out.assign(buf_.data(), c.written);
        return delta == expect_nonident;
    }

  private:
    const Module &m_;
    icv_state_t *cd_;
    size_t count_ = 0;
    std::vector<char> buf_;
};

// The fixed buffer is meant for one character at a time. Unlike Probe::run, it sets `out` even on
// failure, so the result has to be looked at first.
bool peer_run(const Glibc &glibc, const Bytes &in, Bytes &out) {
    char buf[256];
    const Conversion c = glibc.convert(in.data(), in.size(), buf, sizeof buf, 1);
    out.assign(buf, c.written);
    return c.ok;
}

} // namespace

// A character is common if, in each of the four codes, the module and glibc write the same bytes
// and both decoders bring those bytes back to the character. Matrix texts built from such
// characters can be written in every Japanese form and compared between converters.
std::vector<bool> common_characters(const Family &family) {
    struct Code {
        const char *name, *glibc;
    };
    const Code codes[] = {{"eucJP", "EUC-JP-MS"},
                          {"PCK", "CP932"},
                          {"CP932", "CP932"},
                          {"ISO-2022-JP", "ISO-2022-JP"}};
    std::vector<bool> common(0x10000, false);
    // Opened once per code and reused for all code points, since opening a converter for each of
    // some 63,000 characters would cost far more than converting it.
    std::vector<std::unique_ptr<Probe>> encoders, decoders;
    std::vector<std::unique_ptr<Glibc>> peer_enc, peer_dec;
    for (const Code &c : codes) {
        encoders.push_back(
            std::make_unique<Probe>(module(family, std::string("UTF-32LE_TO_") + c.name), 0));
        decoders.push_back(
            std::make_unique<Probe>(module(family, std::string(c.name) + "_TO_UTF-32LE"), 0));
        peer_enc.push_back(std::make_unique<Glibc>(c.glibc, "UTF-32LE", false));
        peer_dec.push_back(std::make_unique<Glibc>("UTF-32LE", c.glibc, false));
    }
    Bytes mine, theirs, back;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        // Text controls only: ESC, SO and SI would mean something in ISO-2022-JP.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
        if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) continue;
        const Bytes unit = utf32le(c);
        bool same = true;
        // Stops at the first code that disagrees. Within the chain the order matters: `mine` and
        // `theirs` must be written before they are compared and decoded, and `back` is checked
        // after each decoder because the next one overwrites it.
        for (size_t k = 0; k < encoders.size() && same; ++k) {
            same = encoders[k]->run(unit, 0, mine) && peer_run(*peer_enc[k], unit, theirs) &&
                   mine == theirs && decoders[k]->run(mine, 0, back) && back == unit &&
                   peer_run(*peer_dec[k], theirs, back) && back == unit;
        }
        common[c] = same;
    }
    return common;
}

// ---- Matrix corpora --------------------------------------------------------------

namespace {

// About n characters of `text` from 64 places spread over it, each starting
// at a line, so that the sample has the mix of the whole; the whole text,
// repeated, if it is not longer than n.
Units spread_sample(const Units &text, size_t n) {
    Units out;
    out.reserve(n);
    // An empty text would make the repeating loop below add nothing for ever.
    if (text.empty()) die("empty corpus");
    if (text.size() <= n) {
        while (out.size() < n) {
            const size_t take = std::min(text.size(), n - out.size());
            out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(take));
        }
        return out;
    }
    // Rounded up so that 64 pieces reach n: for n = 1000 a piece is 16, and 64 of them would give
    // 1024. The last ones are cut short at n.
    const size_t pieces = 64, piece = (n + pieces - 1) / pieces;
    for (size_t i = 0; i < pieces && out.size() < n; ++i) {
        // Each place starts at an even step through the text, then moves forward to just after a
        // newline. Near the end this can run out of text, which makes the piece short or empty.
        size_t start = text.size() / pieces * i;
        while (start < text.size() && start > 0 && text[start - 1] != '\n')
            ++start;
        const size_t take = std::min({piece, n - out.size(), text.size() - start});
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size()),
                   text.begin() + static_cast<std::ptrdiff_t>(start),
                   text.begin() + static_cast<std::ptrdiff_t>(start + take));
    }
    // Makes up for pieces cut short by the end of the text, so the result has exactly n units.
    while (out.size() < n)
        out.push_back(text[out.size() % text.size()]);
    return out;
}

void append(Units &u, const std::string &ascii) {
    for (unsigned char c : ascii)
        u.push_back(c);
}

// C source: mostly ASCII code lines, every fifth line a comment holding a
// Japanese line of the manual pages.
Units c_source(const Units &text, size_t n) {
    std::vector<Units> japanese;
    Units line;
    for (std::uint32_t c : text) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        // Only lines with a character outside ASCII are kept, as the comments are there to bring
        // in Japanese. A last line without a newline is not looked at.
        if (std::any_of(line.begin(), line.end(), [](std::uint32_t u) { return u >= 0x80; })) {
            if (line.size() > 60) line.resize(60);
            japanese.push_back(line);
        }
        line.clear();
    }
    // Keeps the list from being empty, as its size is a divisor below.
    if (japanese.empty()) japanese.push_back(Units{0x65E5, 0x672C, 0x8A9E});
    static const char *const names[] = {"inbuf", "outbuf", "inleft", "outleft", "state",
                                        "table", "code",   "count",  "flags",   "unit"};
    static const char *const lines[] = {
        "static size_t convert_%s(const char *%s, size_t %s)",
        "{",
        "    size_t %s = 0;",
        "    for (size_t i = 0; i < %s; ++i) {",
        "        if (%s[i] == '\\n')",
        "            ++%s;",
        "    }",
        "    %s = %s + %d;",
        "    if (%s < %d)",
        "        return (size_t)-1;",
        "    memcpy(%s, %s, sizeof %s);",
        "    return %s;",
        "}",
        "#include <string.h>",
        "struct %s_%s {",
        "    unsigned char %s[%d];",
        "};",
    };
    std::uint64_t rng = 7;
    Units out;
    out.reserve(n + 128);
    size_t at = 0, jp = 0;
    while (out.size() < n) {
        if (++at % 5 == 0) {
            append(out, "    /* ");
            const Units &j = japanese[jp++ % japanese.size()];
            out.insert(out.end(), j.begin(), j.end());
            append(out, " */\n");
            continue;
        }
        std::string l = lines[splitmix(rng) % (sizeof lines / sizeof lines[0])];
        std::string filled;
        // Placeholders are filled by hand because the templates differ in how many they have. Each
        // %s draws a name and each %d a number below 4096, left to right, from the same random
        // stream that chose the template.
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '%' && i + 1 < l.size() && l[i + 1] == 's') {
                filled += names[splitmix(rng) % (sizeof names / sizeof names[0])];
                ++i;
            } else if (l[i] == '%' && i + 1 < l.size() && l[i + 1] == 'd') {
                filled += std::to_string(splitmix(rng) % 4096);
                ++i;
            } else {
                filled += l[i];
            }
        }
        append(out, filled + "\n");
    }
    // The last line usually runs past n and is cut, possibly in the middle.
    out.resize(n);
    return out;
}

} // namespace

std::vector<MatrixCorpus> matrix_corpora(const ManText &man, const std::vector<bool> &common,
                                         size_t chars) {
    // Encoder::encode ends the program on a character that a Japanese form lacks, so everything
    // outside `common` is dropped before the three texts are made.
    Units prose;
    prose.reserve(man.units.size());
    for (std::uint32_t c : man.units)
        if (c <= 0xFFFF && common[c]) prose.push_back(c);
    std::vector<MatrixCorpus> corpora(4);
    corpora[0].tag = "(a)";
    corpora[0].name = "mixed prose";
    corpora[0].items = spread_sample(prose, chars);
    corpora[1].tag = "(b)";
    corpora[1].name = "kana+kanji";
    corpora[1].items = kana_kanji(prose, common, chars);
    corpora[2].tag = "(c)";
    corpora[2].name = "C source";
    corpora[2].items = c_source(prose, chars);
    // (d): 1% of (a)'s characters become unmapped ones, and an illegal unit
    // stands before 0.1% of them.
    corpora[3].tag = "(d)";
    corpora[3].name = "1% unm. 0.1% ill.";
    corpora[3].comparable = false;
    std::uint64_t rng = 11;
    for (std::uint32_t c : corpora[0].items) {
        // The two tests exclude each other: a remainder of 999 by 1000 leaves 99 by 100. So r =
        // 1999 gives an illegal item and then the ordinary character, and an illegal item is never
        // the last one, which check_specials relies on.
        const std::uint64_t r = splitmix(rng);
        // Stored in the low 16 bits of a special item, where render reads it back to choose which
        // illegal or unmapped code to write. That varies the codes while each form gets the same
        // sequence of items.
        const std::uint32_t k = static_cast<std::uint32_t>(r >> 40) & 0xFFFF;
        if (r % 1000 == 999) {
            corpora[3].items.push_back(kIllegalItem | k);
            ++corpora[3].illegal;
        }
        if (r % 100 == 0) {
            corpora[3].items.push_back(kUnmappedItem | k);
            ++corpora[3].unmapped;
        } else {
            corpora[3].items.push_back(c);
        }
    }
    // An illegal unit is an extra item and not a character, so it is left out; an unmapped one has
    // replaced a character and stays in.
    for (MatrixCorpus &c : corpora)
        c.chars = c.items.size() - c.illegal;
    return corpora;
}

// ---- Rendering ---------------------------------------------------------------------

namespace {

// Unicode characters that no Japanese form maps: Hangul syllables, emoji
// and CJK Extension B.
std::uint32_t unmapped_unicode(std::uint32_t k) {
    // Even k gives Hangul, so half of these lie in the BMP and half above it. For example k = 2
    // gives U+AC02, k = 5 U+1F605 and k = 7 U+20007.
    switch (k % 4) {
    case 1:
        return 0x1F600 + k % 80;
    case 3:
        return 0x20000 + k % 0xA6D7;
    default:
        return 0xAC00 + k % 11172;
    }
}

Bytes wide_value(std::uint32_t v) { return utf32le(v); }

// Well-formed codes of a Japanese form that have no character (JIS X 0208
// rows 9-12, Shift_JIS leads 0x85-0x86), each checked through the form's
// decoder: U+FFFD, counted once.
std::vector<Bytes> unmapped_codes(Form f, const Family &family) {
    std::vector<Bytes> candidates;
    if (f == Form::Pck || f == Form::Cp932 || f == Form::PckWchar) {
        for (unsigned lead = 0x85; lead <= 0x86; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                // For lead 0x85 and trail 0x40 the bytes are 85 40, and the wide form is 0x8540 -
                // 0x8040 = 0x500.
                const unsigned code = lead << 8 | trail;
                if (f != Form::PckWchar)
                    candidates.push_back(Bytes{static_cast<char>(lead), static_cast<char>(trail)});
                else
                    candidates.push_back(wide_value(code - 0x8040));
            }
    } else {
        for (unsigned row = 0xA9; row <= 0xAC; ++row)
            for (unsigned cell = 0xA1; cell <= 0xFE; ++cell) {
                // Row 0xA9 with cell 0xA1 gives A9 A1 in eucJP. ISO-2022-JP drops the high bits to
                // 29 21 and puts escapes around them, so that each code stands alone and ends in
                // ASCII. The wide form is 0x30000000 | 0x29 << 7 | 0x21 = 0x300014A1.
                const char r = static_cast<char>(row), c = static_cast<char>(cell);
                if (f == Form::EucJp)
                    candidates.push_back(Bytes{r, c});
                else if (f == Form::Iso2022jp)
                    candidates.push_back(Bytes("\x1b$B") + static_cast<char>(row & 0x7F) +
                                         static_cast<char>(cell & 0x7F) + "\x1b(B");
                else
                    candidates.push_back(
                        wide_value(0x30000000u | (row & 0x7F) << 7 | (cell & 0x7F)));
            }
    }
    Probe decoder(module(family, std::string(info(f).name) + "_TO_UTF-32LE"), 0);
    std::vector<Bytes> codes;
    Bytes out;
    // A candidate that decodes to a real character, or is refused as illegal, drops out here, so
    // the ranges above may be wider than the true gaps.
    for (const Bytes &b : candidates)
        if (decoder.run(b, 1, out) && out == utf32le(0xFFFD)) codes.push_back(b);
    // render takes a remainder by the size of this list, so it must not come back empty.
    if (codes.empty()) die(std::string("no unmapped codes found for ") + info(f).name);
    return codes;
}

// check_specials steps over info(f).unit bytes at each stop, so the length written here has to
// agree with that value for the form.
Bytes illegal_unit(Form f, std::uint32_t k) {
    switch (f) {
    case Form::Utf32le:
        // Surrogate values, U+D800 to U+DFFF, are not valid in UTF-32; k = 5 gives 0xD805.
        return utf32le(0xD800 + k % 0x800);
    case Form::Utf32be:
    case Form::Utf32:
        return utf32be(0xD800 + k % 0x800);
    // A low surrogate alone: one illegal 2-byte unit.
    case Form::Utf16le:
        return Bytes{'\x00', static_cast<char>(0xDC + k % 4)};
    case Form::Utf16be:
    case Form::Utf16:
        return Bytes{static_cast<char>(0xDC + k % 4), '\x00'};
    case Form::EucWchar:
    case Form::PckWchar:
        return wide_value(0xFFFFFFFF);
    default:
        return Bytes(1, '\xFF');
    }
}

// Encodes runs of ordinary characters in one form.
class Encoder {
  public:
    // Unicode forms are written by glibc and Japanese ones by the family's own module; UTF-32LE
    // needs neither, being how the items are already held. The glibc names state the byte order,
    // so no byte order mark is added to each run.
    Encoder(Form f, const Family &family) : form_(f) {
        switch (f) {
        case Form::Utf32le:
            break;
        case Form::Utf8:
            glibc_ = std::make_unique<Glibc>("UTF-8", "UTF-32LE", false);
            break;
        case Form::Utf32be:
        case Form::Utf32:
            glibc_ = std::make_unique<Glibc>("UTF-32BE", "UTF-32LE", false);
            break;
        case Form::Utf16le:
            glibc_ = std::make_unique<Glibc>("UTF-16LE", "UTF-32LE", false);
            break;
        case Form::Utf16be:
        case Form::Utf16:
            glibc_ = std::make_unique<Glibc>("UTF-16BE", "UTF-32LE", false);
            break;
        default:
            probe_ = std::make_unique<Probe>(
                module(family, std::string("UTF-32LE_TO_") + info(f).name), 0);
        }
    }
    void encode(const Units &run, Bytes &out) {
        if (run.empty()) return;
        const char *in = reinterpret_cast<const char *>(run.data());
        const size_t bytes = run.size() * 4;
        if (form_ == Form::Utf32le) {
            out.append(in, bytes);
            return;
        }
        if (glibc_) {
            // UTF-8, UTF-16 and UTF-32 take at most four bytes per character, so the output is no
            // longer than the input.
            std::vector<char> buf(bytes + 64);
            const Conversion c = glibc_->convert(in, bytes, buf.data(), buf.size(), 4);
            if (!c.ok) die(std::string("glibc cannot write ") + info(form_).name);
            out.append(buf.data(), c.written);
            return;
        }
        Bytes piece;
        // Expecting a count of 0 turns a character that was silently replaced into an error, which
        // would otherwise make this form's text differ from the others.
        if (!probe_->run(Bytes(in, bytes), 0, piece))
            die(std::string("the corpus has a character without ") + info(form_).name);
        out += piece;
    }

  private:
    Form form_;
    std::unique_ptr<Glibc> glibc_;
    std::unique_ptr<Probe> probe_;
};

// A corpus in form f: each run of ordinary characters converted in one
// piece, the special items written between runs.
Bytes render(const MatrixCorpus &corpus, Form f, const Family &family,
             const std::vector<Bytes> &unmapped) {
    Encoder enc(f, family);
    Bytes out;
    // The forms without a byte order in their name get one big-endian mark at the very start,
    // matching the big-endian encoders chosen for them.
    if (f == Form::Utf32) out += utf32be(0xFEFF);
    if (f == Form::Utf16) out += Bytes{'\xFE', '\xFF'};
    Units run;
    // Has to run before anything is written straight to `out`, or the special unit would land
    // ahead of the characters it follows.
    auto flush = [&] {
        enc.encode(run, out);
        run.clear();
    };
    for (std::uint32_t item : corpus.items) {
        if (is_illegal_item(item)) {
            flush();
            out += illegal_unit(f, item & 0xFFFF);
        } else if (is_unmapped_item(item)) {
            // A Unicode form can write these like any other character, so they stay in the run.
            // For items a, b, unmapped, c, UTF-8 converts one run of four, while eucJP converts
            // ab, adds a code from the list and then converts c.
            if (info(f).unicode) {
                run.push_back(unmapped_unicode(item & 0xFFFF));
            } else {
                flush();
                out += unmapped[(item & 0xFFFF) % unmapped.size()];
            }
        } else {
            run.push_back(item);
        }
    }
    flush();
    return out;
}

// Counts what a decoder of form f meets in `bytes`: the illegal units (each
// stops a conversion without policies) and the unmapped characters.
void check_specials(const MatrixCorpus &corpus, Form f, const Bytes &bytes, const Family &family) {
    // An unmapped character shows only where the target lacks it, so Unicode forms are decoded to
    // eucJP. Japanese forms hold codes without a character, which already count on the way to
    // UTF-32LE.
    const std::string name = info(f).unicode ? std::string(info(f).name) + "_TO_eucJP"
                                             : std::string(info(f).name) + "_TO_UTF-32LE";
    const Module &m = module(family, name);
    icv_state_t *cd = m.open(BHV_NONID_DISCARD);
    std::vector<char> out(bytes.size() * 4 + 64);
    char *ip = const_cast<char *>(bytes.data());
    size_t inleft = bytes.size();
    char *op = out.data();
    size_t outleft = out.size();
    size_t stops = 0, count = 0;
    while (inleft > 0) {
        const size_t r = m.iconv(cd, &ip, &inleft, &op, &outleft);
        if (r != static_cast<size_t>(-1)) {
            // Assigned and not added: the comparison below needs the value from the last call to
            // include characters met before earlier stops. An ordinary character follows each
            // illegal unit, so a successful call does come after the last stop.
            count = r;
            continue;
        }
        if (errno != EILSEQ) die(name + ": unexpected failure on corpus " + corpus.tag);
        ++stops;
        // The conversion stops at the illegal unit without consuming it, so it is skipped by hand
        // and the next call goes on behind it with the same descriptor.
        ip += info(f).unit;
        inleft -= info(f).unit;
    }
    m.close(cd);
    if (stops != corpus.illegal || count != corpus.unmapped)
        die(name + " sees " + std::to_string(stops) + " illegal units and " +
            std::to_string(count) + " unmapped characters in corpus " + corpus.tag +
            ", which has " + std::to_string(corpus.illegal) + " and " +
            std::to_string(corpus.unmapped));
}

} // namespace

void render_all(MatrixCorpus &corpus, const Family &family) {
    // The index into kCodes is used as the Form value, so the table and the enumeration must keep
    // the same order.
    for (std::size_t i = 0; i < std::size(icv::family::kCodes); ++i) {
        const Form f = static_cast<Form>(i);
        // Searched for only where render will use it: a Unicode form, or a corpus without unmapped
        // items, gets an empty list that is not read.
        const std::vector<Bytes> unmapped = corpus.unmapped > 0 && !info(f).unicode
                                                ? unmapped_codes(f, family)
                                                : std::vector<Bytes>{};
        corpus.rendered[f] = render(corpus, f, family, unmapped);
        // Checked straight after rendering, so a wrong corpus ends the program before anything is
        // timed on it.
        check_specials(corpus, f, corpus.rendered[f], family);
    }
}

} // namespace bench
