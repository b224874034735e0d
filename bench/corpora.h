// The texts the benchmark converts: the Japanese manual pages and what is
// made from them, and their renderings in every form of the family.
#ifndef ICV_BENCH_CORPORA_H
#define ICV_BENCH_CORPORA_H

#include "bench_util.h"
#include "forms.h"
#include "runners.h"

#include <map>
#include <string>
#include <vector>

namespace bench {

// Every module of the family, by name.
using Family = std::map<std::string, Module>;
const Module &module(const Family &family, const std::string &name);

// ---- The manual pages ------------------------------------------------------

struct ManText {
    Units units;
    size_t files = 0, utf8 = 0, eucjp = 0, copies = 1;
    std::string key; // names the man directory's content
};

// The regular files under the man directory (links are aliases of them),
// sorted, each decoded from UTF-8 or else EUC-JP, concatenated as they are
// and repeated up to min_chars; cached in `cache`.
ManText load_man(const fs::path &dir, const fs::path &cache, size_t min_chars);

// ---- The single-module corpora (UTF-32LE_TO_wchar_t-eucJP in detail) --------

struct LegacyCorpus {
    std::string name;
    Units units;
    int flags = 0;
    std::uint32_t unmapped = 0; // characters the module does not map
};

std::vector<LegacyCorpus> legacy_corpora(const Module &utf32le_to_wchar_euc, const ManText &man,
                                         const fs::path &cache, size_t min_chars);

// ---- The corpora of the pair matrix ----------------------------------------

// Items of a matrix corpus above U+10FFFF stand for what each form writes in
// its own way: a character without a mapping (for a Japanese form, a
// well-formed code without a character) and an illegal unit.  The low bits
// choose among several.
constexpr std::uint32_t kUnmappedItem = 0x40000000;
constexpr std::uint32_t kIllegalItem = 0x50000000;
inline bool is_unmapped_item(std::uint32_t u) { return (u & 0xF0000000) == kUnmappedItem; }
inline bool is_illegal_item(std::uint32_t u) { return (u & 0xF0000000) == kIllegalItem; }

struct MatrixCorpus {
    std::string tag, name;
    Units items;
    size_t chars = 0;               // Unicode characters: every item but the illegal ones
    size_t unmapped = 0;            // unmapped items
    size_t illegal = 0;             // illegal items
    bool comparable = true;         // the peers must give the same output
    std::map<Form, Bytes> rendered; // filled by render_all
};

// The characters (of the BMP) that every form carries and every peer
// encodes and decodes exactly as the family does: ASCII and JIS X 0208 rows
// 1-8 and 16-84, less the few cells where the peers differ.
std::vector<bool> common_characters(const Family &family);

// (a) mixed prose, (b) kana and kanji, (c) C source with Japanese comments,
// (d) (a) with 1% of the characters unmapped and 0.1% illegal units, each of
// about `chars` characters.
std::vector<MatrixCorpus> matrix_corpora(const ManText &man, const std::vector<bool> &common,
                                         size_t chars);

// Renders a corpus in every form: Unicode forms with glibc, the Japanese
// forms with the family's UTF-32LE_TO_X modules; the special items written
// directly.  Checks that every form holds the intended unmapped and illegal
// units.
void render_all(MatrixCorpus &corpus, const Family &family);

} // namespace bench

#endif
