// Every module of the family against the peers that do the nearest job:
// glibc iconv and ICU converting the same characters between the same codes
// (or, for a wide-character form, which no peer writes or reads, its eucJP
// or PCK bytes), and memcpy of the larger side.
#include "sections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Appends v low byte first, the way a 4-byte unit lies in memory on a little-endian machine:
// 0x30001821 becomes 21 18 00 30. The result is later compared byte for byte with a module's
// output, so the order matters.
void put_wide(Bytes &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i));
}

// eucJP or PCK bytes as the wide-character values of the locale, so that a
// peer's output can stand beside a wide-character module's.
Bytes bytes_to_wide(Form wide, const char *p, size_t n) {
    Bytes out;
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n;) {
        const unsigned c = b[i];
        // Bytes below 0x80 keep their value in both wide forms, so they are handled before the two
        // are told apart.
        if (c < 0x80) {
            put_wide(out, c);
            ++i;
        } else if (wide == Form::EucWchar) {
            // A lead byte of 0x8E takes one more byte: 8E B1 gives 0x10000031. The high bits of
            // the value tell the code sets apart, as the low seven bits of each byte would not.
            if (c == 0x8E && i + 1 < n) {
                put_wide(out, 0x10000000u | (b[i + 1] & 0x7Fu));
                i += 2;
            } else if (c == 0x8F && i + 2 < n) {
                // A lead byte of 0x8F takes two more bytes, packed seven bits each: 8F B0 A1 gives
                // 0x30 << 7 | 0x21 under the 0x20000000 mark, that is 0x20001821.
                put_wide(out, 0x20000000u | (b[i + 1] & 0x7Fu) << 7 | (b[i + 2] & 0x7Fu));
                i += 3;
            } else if (i + 1 < n) {
                // Here the lead byte itself carries seven bits of the value: B0 A1 gives
                // 0x30001821, which differs from the 0x8F case only in its mark.
                put_wide(out, 0x30000000u | (c & 0x7Fu) << 7 | (b[i + 1] & 0x7Fu));
                i += 2;
            } else {
                // The marker replaces everything collected so far. Its 17 bytes are no whole
                // number of 4-byte units, so it cannot equal a module's complete wide output and
                // the comparison reports a difference.
                return "(truncated eucJP)";
            }
        } else {
            // Single bytes from 0xA1 to 0xDF are whole characters in PCK and keep their value.
            // They must be caught before the two-byte case, which would otherwise take the next
            // byte as well.
            if (c >= 0xA1 && c <= 0xDF) {
                put_wide(out, c);
                ++i;
            } else if (i + 1 < n) {
                const unsigned code = c << 8 | b[i + 1];
                // The two offsets close the gap between the lead byte ranges. 0x8140 becomes
                // 0x0100 and 0x9FFC becomes 0x1FBC, and 0xE040, the first code of the upper range,
                // goes on from there with 0x1FBD.
                put_wide(out, code < 0xA000 ? code - 0x8040 : code - 0xC083);
                i += 2;
            } else {
                return "(truncated PCK)";
            }
        }
    }
    return out;
}

// The result of one pair on one corpus. rate and ok are indexed by plain numbers in checks(),
// print_row() and measure(), so their order is tied to kColumns and to the order in which
// measure() lists its competitors.
struct Row {
    std::string pair, corpus, peers, note;
    size_t chars = 0;
    // module one call, module 4 KiB calls, glibc, ICU, memcpy, the baseline's module
    double rate[6] = {};
    // Slots start as true so that a run without a baseline, which leaves slot 5 untouched, is not
    // reported as a failure.
    bool ok[6] = {true, true, true, true, true, true};
    // Each of these stays false when its comparison is not made: differs_glibc on a corpus that is
    // not comparable, differs_base without a baseline.
    bool differs_chunked = false, differs_glibc = false, differs_base = false;
};

// The targets a cell is held to: the faster peer 5 times over on clean
// text, 3 times with unmapped and illegal units to handle, and, between
// two forms of 4-byte units, where a lookup is all the work, half of memcpy.
enum Target { kPeer5, kPeer3, kMemcpyHalf, kTargets };

struct TargetInfo {
    const char *label; // in the summary
    const char *tag;   // in a cell's verdict
    double ratio;
    bool memcpy; // held against memcpy, not the peers
};

// Indexed by Target, so the entries must keep the order of the enum.
constexpr TargetInfo kTarget[kTargets] = {
    {"5x the faster peer on (a)-(c)", "5x", 5.0, false},
    {"3x the faster peer on (d)", "3x", 3.0, false},
    {"0.5x memcpy, 4-byte units both sides", "0.5x memcpy", 0.5, true},
};

// True only if a unit is four bytes on both sides; this decides whether checks() adds the memcpy
// target.
bool fixed_width(const Pair &p) {
    return icv::family::code(p.from).unit == 4 && icv::family::code(p.to).unit == 4;
}

// One target applied to one cell. Since the ratio of every target is above zero, a ratio left at 0
// can never count as met.
struct Check {
    Target target;
    double ratio = 0; // module over the peer or memcpy; 0 if none ran to the end
    bool met() const { return ratio >= kTarget[target].ratio; }
};

// Gives one check against the peers for every cell, and a second against memcpy where that
// applies. With the module at 600, glibc at 50 and ICU at 100, the peer ratio is 6.0, which meets
// the 5x target.
std::vector<Check> checks(const Pair &p, const Row &r, bool clean) {
    double peer = 0;
    // Slots 2 and 3 are glibc and ICU. A peer that failed is left out, because the rate of a
    // conversion that stopped early says nothing about its speed.
    for (int k : {2, 3})
        if (r.ok[k]) peer = std::max(peer, r.rate[k]);
    std::vector<Check> out;
    // If neither peer finished, peer is still 0, and the ratio is set to 0 rather than divided by
    // it.
    out.push_back({clean ? kPeer5 : kPeer3, peer > 0 ? r.rate[0] / peer : 0});
    // The memcpy target holds on clean text; input with errors is held to
    // the peers alone.
    if (fixed_width(p) && clean) out.push_back({kMemcpyHalf, r.ok[4] ? r.rate[0] / r.rate[4] : 0});
    return out;
}

// "met", or each target missed with the cell's ratio.
std::string verdict(const std::vector<Check> &cs, bool markdown) {
    std::string out;
    for (const Check &c : cs) {
        if (c.met()) continue;
        char buf[96];
        // A ratio of 0 means there was nothing to compare with, so the text says that instead of
        // printing 0.00. An ordinary miss reads "missed 5x (4.20x)".
        if (c.ratio > 0)
            std::snprintf(buf, sizeof buf, "missed %s (%.2f%s)", kTarget[c.target].tag, c.ratio,
                          markdown ? "×" : "x");
        else
            std::snprintf(buf, sizeof buf, "missed %s (no %s ran to the end)",
                          kTarget[c.target].tag, kTarget[c.target].memcpy ? "memcpy" : "peer");
        if (!out.empty()) out.append("; ");
        out.append(buf);
    }
    return out.empty() ? "met" : out;
}

// In the order of Row::rate. print_row() also uses these names to say which contender failed, so a
// change of order here would blame the wrong one.
const char *const kColumns[6] = {"module", "4KiB", "glibc", "ICU", "memcpy", "base"};

// Columns and widths must stay in step with print_row(), which fills the same table in the same
// two layouts.
void print_header(bool markdown, bool base) {
    if (markdown) {
        std::printf("| pair | corpus | chars | module | 4 KiB calls | glibc | ICU | memcpy | "
                    "%smod/peer | mod/memcpy | 4K/1 | %stargets | peers (glibc / ICU), notes |\n",
                    base ? "baseline | " : "", base ? "mod/base | " : "");
        // The alignment marks of both baseline columns stand together here although the columns
        // themselves are apart. That works because all columns between them are right-aligned too,
        // so only the number of marks counts.
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|%s---|---|\n",
                    base ? "---:|---:|" : "");
        return;
    }
    std::printf("%-26s %-4s %10s %8s %8s %8s %8s %8s", "pair", "", "chars", kColumns[0],
                kColumns[1], kColumns[2], kColumns[3], kColumns[4]);
    if (base) std::printf(" %8s", kColumns[5]);
    std::printf(" %8s %8s %6s", "mod/peer", "mod/mcpy", "4K/1");
    if (base) std::printf(" %8s", "mod/base");
    std::printf("  %-44s  %s\n", "targets", "peers (glibc / ICU), notes");
}

// first is true for the first corpus of a pair. The pair's name and its peers are printed on that
// row alone and left blank on the rows below it.
void print_row(const Row &r, const std::string &targets, bool first, bool markdown, bool base) {
    // This takes both peers whether or not they finished, while checks() leaves out one that
    // failed, so this column and the verdict can rest on different peers. The flags below name the
    // contender that failed.
    const double best = std::max(r.rate[2], r.rate[3]);
    std::string flags;
    for (int k = 0; k < 6; ++k)
        if (!r.ok[k]) flags += std::string(" ") + kColumns[k] + " DID NOT RUN TO THE END;";
    if (r.differs_chunked) flags += " MODULE RESULTS DIFFER between one call and 4 KiB calls;";
    if (r.differs_glibc) flags += " MODULE RESULTS DIFFER from glibc;";
    if (r.differs_base) flags += " MODULE RESULTS DIFFER from the baseline's;";
    const std::string notes = (first ? r.peers : std::string()) +
                              (r.note.empty() ? "" : (first ? "; " : "") + r.note) + flags;
    // Both stay empty without a baseline, so their %s prints nothing and the row has the same
    // columns as the header.
    char base_rate[32] = "", base_ratio[32] = "";
    if (markdown) {
        if (base) {
            // The text brings its own column separator, since the row's format has none for an
            // optional column.
            std::snprintf(base_rate, sizeof base_rate, "%.1f | ", r.rate[5]);
            std::snprintf(base_ratio, sizeof base_ratio, "%.2f× | ", r.rate[0] / r.rate[5]);
        }
        // The strings behind the c_str() calls are temporaries that live until this whole
        // statement ends, which is long enough for printf. Don't move such a pointer into a
        // variable first.
        std::printf("| %s | %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %s%.2f× | %.2f× | %.2f | "
                    "%s%s | %s |\n",
                    first ? ("`" + r.pair + "`").c_str() : "", r.corpus.c_str(),
                    with_commas(r.chars).c_str(), r.rate[0], r.rate[1], r.rate[2], r.rate[3],
                    r.rate[4], base_rate, r.rate[0] / best, r.rate[0] / r.rate[4],
                    r.rate[1] / r.rate[0], base_ratio, targets.c_str(), notes.c_str());
        return;
    }
    if (base) {
        std::snprintf(base_rate, sizeof base_rate, " %8.1f", r.rate[5]);
        std::snprintf(base_ratio, sizeof base_ratio, " %7.2fx", r.rate[0] / r.rate[5]);
    }
    // The ratios use seven places plus the "x", which fills the eight places that the header gives
    // to those columns.
    std::printf(
        "%-26s %-4s %10s %8.1f %8.1f %8.1f %8.1f %8.1f%s %7.2fx %7.2fx %6.2f%s  %-44s  %s\n",
        first ? r.pair.c_str() : "", r.corpus.c_str(), with_commas(r.chars).c_str(), r.rate[0],
        r.rate[1], r.rate[2], r.rate[3], r.rate[4], base_rate, r.rate[0] / best,
        r.rate[0] / r.rate[4], r.rate[1] / r.rate[0], base_ratio, targets.c_str(), notes.c_str());
}

// The pairs by the sides they join, for the summary's lists.
enum Group {
    kUnicodeToJapanese,
    kJapaneseToUnicode,
    kJapaneseToJapanese,
    kUnicodeToUnicode,
    kGroups
};
// Indexed by Group, so the names must follow the order of the enum.
const char *const kGroupName[kGroups] = {"Unicode to Japanese", "Japanese to Unicode",
                                         "Japanese to Japanese", "Unicode to Unicode"};

// Only the unicode flag of each side is looked at; a form without it counts as Japanese.
Group group(const Pair &p) {
    const bool from = info(p.from).unicode, to = info(p.to).unicode;
    return from ? (to ? kUnicodeToUnicode : kUnicodeToJapanese)
                : (to ? kJapaneseToUnicode : kJapaneseToJapanese);
}

struct Cell {
    std::string corpus;
    std::vector<Check> checks;
};

// All cells of one pair, kept until the end because the summary needs every pair before it can
// count by group.
struct PairCells {
    Pair pair;
    std::vector<Cell> cells;
};

// Per target, how many cells meet it, and which pairs miss it where, by group.
void print_summary(const std::vector<PairCells> &results, bool markdown) {
    const char *x = markdown ? "×" : "x";
    if (markdown) {
        std::printf(
            "| target | pair family | pairs | cells | met | missed | pairs that miss: module / "
            "the faster peer (memcpy for 0.5x memcpy), by corpus |\n");
        std::printf("|---|---|---:|---:|---:|---:|---|\n");
    } else {
        std::printf("Targets: cells that meet each, and the pairs that miss (module / the faster "
                    "peer, or / memcpy)\n");
    }
    // Each target makes its own pass over all results, because a cell may be held to two targets
    // and a pair may be held to none of this kind.
    for (int t = 0; t < kTargets; ++t) {
        size_t cells[kGroups] = {}, met[kGroups] = {}, pairs[kGroups] = {};
        std::string misses[kGroups];
        for (const PairCells &pc : results) {
            const Group g = group(pc.pair);
            std::string missed;
            // Set once any cell of the pair is held to this target, so that the pair is counted
            // once however many corpora it ran on.
            bool held = false;
            for (const Cell &cell : pc.cells)
                for (const Check &c : cell.checks) {
                    if (c.target != t) continue;
                    held = true;
                    ++cells[g];
                    if (c.met()) {
                        ++met[g];
                        continue;
                    }
                    char buf[64];
                    // Misses of one pair are joined by commas, each as corpus and ratio. The pairs
                    // themselves are joined by semicolons below.
                    std::snprintf(buf, sizeof buf, "%s%s %.2f%s", missed.empty() ? "" : ", ",
                                  cell.corpus.c_str(), c.ratio, x);
                    missed += buf;
                }
            pairs[g] += held ? 1 : 0;
            if (!missed.empty()) {
                const char *quote = markdown ? "`" : "";
                if (!misses[g].empty()) misses[g].append("; ");
                misses[g].append(quote).append(pc.pair.name()).append(quote);
                misses[g].append(" ").append(missed);
            }
        }
        // The totals are added up from the groups first, because the line for all groups is
        // printed above the groups' own lines.
        size_t all_cells = 0, all_met = 0, all_pairs = 0;
        for (int g = 0; g < kGroups; ++g) {
            all_cells += cells[g];
            all_met += met[g];
            all_pairs += pairs[g];
        }
        if (markdown)
            std::printf("| %s | all | %zu | %zu | %zu | %zu | |\n", kTarget[t].label, all_pairs,
                        all_cells, all_met, all_cells - all_met);
        else
            std::printf("  %s: %zu of %zu cells met, %zu missed (%zu pairs)\n", kTarget[t].label,
                        all_met, all_cells, all_cells - all_met, all_pairs);
        for (int g = 0; g < kGroups; ++g) {
            // A group with no cell under this target gets no line, as happens for memcpy when no
            // pair in the group has 4-byte units on both sides.
            if (cells[g] == 0) continue;
            if (markdown)
                std::printf("| | %s | %zu | %zu | %zu | %zu | %s |\n", kGroupName[g], pairs[g],
                            cells[g], met[g], cells[g] - met[g], misses[g].c_str());
            else
                std::printf("    %s: %zu of %zu cells met (%zu pairs)%s%s\n", kGroupName[g], met[g],
                            cells[g], pairs[g],
                            misses[g].empty() ? "" : "; missed by: ", misses[g].c_str());
        }
    }
    // These count cells that meet all their targets at once. A cell with two targets counts once
    // here but twice in the sums above, so the figures need not add up.
    size_t every = 0, cells = 0, cells_met = 0;
    for (const PairCells &pc : results) {
        bool all = true;
        for (const Cell &cell : pc.cells) {
            const bool m = std::all_of(cell.checks.begin(), cell.checks.end(),
                                       [](const Check &c) { return c.met(); });
            ++cells;
            cells_met += m ? 1 : 0;
            all = all && m;
        }
        every += all ? 1 : 0;
    }
    if (markdown)
        std::printf("| every target of the cell | all | %zu | %zu | %zu | %zu | %zu pairs meet "
                    "every target in every cell |\n",
                    results.size(), cells, cells_met, cells - cells_met, every);
    else
        std::printf("  every target of the cell: %zu of %zu cells met; %zu of %zu pairs meet every "
                    "target in every cell\n",
                    cells_met, cells, every, results.size());
}

// Times every contender on the same characters, then compares the outputs that the last timed
// calls left in the buffers. Speed goes to row.rate, correctness to row.ok and the differs fields.
Row measure(const Options &opt, const Module &m, const Module *base, const Pair &pair,
            MatrixCorpus &corpus) {
    // The form that iconv and ICU use in place of this one. It differs from the pair's own form
    // where that is a wide-character form, so module and peers may read different bytes for the
    // same characters.
    const Form peer_from = info(pair.from).peer, peer_to = info(pair.to).peer;
    const bool skipping = !corpus.comparable;
    // Without the flags the module would stop at the first unit it cannot convert. The peers are
    // set to skip on the same condition, so that all contenders get through the same corpus.
    const int flags = skipping ? BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD : 0;
    const Bytes &in_bytes = corpus.rendered.at(pair.from);
    const Bytes &peer_bytes = corpus.rendered.at(peer_from);
    Glibc glibc(info(peer_to).glibc, info(peer_from).glibc, skipping);
    Icu icu(info(peer_to).icu, info(peer_from).icu, skipping);

    Row row;
    row.pair = pair.name();
    row.corpus = corpus.tag;
    row.chars = corpus.chars;
    // For a Unicode source the peers' names are taken from the target, otherwise from the source,
    // so the table shows which Japanese table each peer used when one side is Unicode.
    const bool encoding = info(pair.from).unicode;
    row.peers = std::string(encoding ? info(peer_to).glibc : info(peer_from).glibc) + " / " +
                (encoding ? icu.to_name() : icu.from_name());
    if (is_wide(pair.from)) row.note = std::string("peers read ") + info(peer_from).name;
    if (is_wide(pair.to)) row.note = std::string("peers write ") + info(peer_to).name;
    if (skipping)
        row.note +=
            std::string(row.note.empty() ? "" : ", ") + "DISCARD flags, glibc //IGNORE, ICU skip";

    // Room for the longest output: ISO-2022-JP's escapes around single
    // characters, or four bytes for every input byte.
    const size_t room = std::max(corpus.items.size() * 8, in_bytes.size() * 4) + 4096;
    Buffer in(in_bytes.size()), peer_in(peer_bytes.size());
    std::memcpy(in.data(), in_bytes.data(), in_bytes.size());
    std::memcpy(peer_in.data(), peer_bytes.data(), peer_bytes.size());
    // The module's runs each have their own buffer because they are compared after the timing.
    // glibc and ICU can share one, as neither timed output is read again.
    Buffer out_one(room), out_chunked(room), out_peer(room), out_base(base != nullptr ? room : 1);
    // An untimed run that supplies the output size for the memcpy contender. If it fails, written
    // is 0 and the copy falls back to the size of the input.
    Conversion one = m.convert(flags, in.data(), in.size(), out_one.data(), room, in.size());
    Conversion chunked, base_one;
    const size_t copy_bytes = std::max(in.size(), one.written);
    Buffer copy_from(copy_bytes), copy_to(copy_bytes);

    // The order sets the slot in Row::rate and Row::ok, so a new contender cannot be put in the
    // middle without changing every place that uses those numbers.
    std::vector<Competitor> comps = {
        {"module", true, false,
         [&] {
             one = m.convert(flags, in.data(), in.size(), out_one.data(), room, in.size());
             return one.ok;
         }},
        {"4KiB", true, false,
         [&] {
             chunked = m.convert(flags, in.data(), in.size(), out_chunked.data(), room, 4096);
             return chunked.ok;
         }},
        {"glibc", false, false,
         [&] {
             return glibc
                 .convert(peer_in.data(), peer_in.size(), out_peer.data(), room,
                          info(peer_from).unit)
                 .ok;
         }},
        {"ICU", false, false,
         [&] { return icu.convert(peer_in.data(), peer_in.size(), out_peer.data(), room).ok; }},
        {"memcpy", false, true,
         [&] {
             std::memcpy(copy_to.data(), copy_from.data(), copy_bytes);
             // Tells the compiler that the copied bytes may be read, so it cannot drop a memcpy
             // whose result is otherwise unused.
             __asm__ volatile("" : : "r"(copy_to.data()) : "memory");
             return true;
         }},
    };
    // Added last so that it lands in slot 5 and leaves the other slots the same with or without a
    // baseline.
    if (base != nullptr)
        comps.push_back({"base", true, false, [&] {
                             base_one = base->convert(flags, in.data(), in.size(), out_base.data(),
                                                      room, in.size());
                             return base_one.ok;
                         }});
    std::vector<bool> ok;
    const std::vector<double> t = time_rounds(comps, opt.matrix_rounds, opt.matrix_slice, ok);
    for (size_t k = 0; k < comps.size(); ++k) {
        // All contenders, memcpy included, are rated by the characters of the corpus and not by
        // their bytes, which makes the columns comparable. With 2,000,000 characters in 0.004 s
        // the rate is 500.
        row.rate[k] = static_cast<double>(corpus.chars) / t[k] / 1e6;
        row.ok[k] = ok[k];
    }
    // The lengths are compared first, so memcmp runs only when both outputs are equally long. A
    // failed run has length 0, and its failure shows through row.ok.
    row.differs_chunked = one.written != chunked.written ||
                          std::memcmp(out_one.data(), out_chunked.data(), one.written) != 0;
    row.differs_base =
        base != nullptr && (one.written != base_one.written ||
                            std::memcmp(out_one.data(), out_base.data(), one.written) != 0);
    if (corpus.comparable) {
        // glibc converts once more because ICU writes to the same buffer during the timing. The
        // unit of 1 has no effect, since this descriptor does not ignore errors and so never
        // skips.
        const Conversion g =
            glibc.convert(peer_in.data(), peer_in.size(), out_peer.data(), room, 1);
        const Bytes theirs = is_wide(pair.to) ? bytes_to_wide(pair.to, out_peer.data(), g.written)
                                              : Bytes(out_peer.data(), g.written);
        // A glibc run that fails counts as a difference too, so a comparison that could not be
        // made does not pass as agreement.
        row.differs_glibc = !g.ok || theirs != Bytes(out_one.data(), one.written);
    }
    return row;
}

} // namespace

// Returns true only if every contender finished and no module output differed. Missed speed
// targets are printed but leave the result unchanged.
bool run_matrix(const Options &opt, const Family &family, const Family *baseline,
                std::vector<MatrixCorpus> &corpora, const std::vector<Pair> &pairs) {
    std::printf("== Every pair against its peers\n");
    std::printf("million characters per second (Unicode characters of the corpus), median of %d "
                "interleaved rounds of >= %.2f s; mod/peer: module / the faster of glibc and ICU; "
                "4K/1: 4 KiB calls / one call\n",
                opt.matrix_rounds, opt.matrix_slice);
    for (const MatrixCorpus &c : corpora)
        std::printf("  %s %-18s %s characters, %s in UTF-8, %s in eucJP%s\n", c.tag.c_str(),
                    c.name.c_str(), with_commas(c.chars).c_str(),
                    with_commas(c.rendered.at(Form::Utf8).size()).c_str(),
                    with_commas(c.rendered.at(Form::EucJp).size()).c_str(),
                    c.comparable ? ""
                                 : (", " + with_commas(c.unmapped) + " unmapped, " +
                                    with_commas(c.illegal) + " illegal units")
                                       .c_str());
    std::printf("(a)-(c): ASCII and JIS X 0208 characters that every form and peer carry alike; "
                "each output is checked against glibc's\n\n");
    print_header(opt.markdown, baseline != nullptr);
    bool all_ok = true;
    std::vector<PairCells> results;
    for (const Pair &p : pairs) {
        const Module &m = module(family, p.name());
        const Module *base = baseline != nullptr ? &module(*baseline, p.name()) : nullptr;
        // The entry goes in before any measurement, so that each corpus can add its cell to
        // results.back().
        results.push_back({p, {}});
        for (size_t i = 0; i < corpora.size(); ++i) {
            const Row r = measure(opt, m, base, p, corpora[i]);
            // The reference is good only until the next cell is added, as the vector may then move
            // its elements. It is used within this pass alone.
            const Cell &cell = results.back().cells.emplace_back(
                Cell{r.corpus, checks(p, r, corpora[i].comparable)});
            print_row(r, verdict(cell.checks, opt.markdown), i == 0, opt.markdown, base != nullptr);
            // A row can take many timing rounds, so it is pushed out at once instead of waiting in
            // the buffer when the output is a pipe or file.
            std::fflush(stdout);
            all_ok = all_ok && !r.differs_chunked && !r.differs_glibc && !r.differs_base &&
                     std::all_of(std::begin(r.ok), std::end(r.ok), [](bool b) { return b; });
        }
    }
    std::printf("\n");
    print_summary(results, opt.markdown);
    std::printf("\n");
    return all_ok;
}

} // namespace bench
