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
        if (c < 0x80) {
            put_wide(out, c);
            ++i;
        } else if (wide == Form::EucWchar) {
            if (c == 0x8E && i + 1 < n) {
                put_wide(out, 0x10000000u | (b[i + 1] & 0x7Fu));
                i += 2;
            } else if (c == 0x8F && i + 2 < n) {
                put_wide(out, 0x20000000u | (b[i + 1] & 0x7Fu) << 7 | (b[i + 2] & 0x7Fu));
                i += 3;
            } else if (i + 1 < n) {
                put_wide(out, 0x30000000u | (c & 0x7Fu) << 7 | (b[i + 1] & 0x7Fu));
                i += 2;
            } else {
                return "(truncated eucJP)";
            }
        } else {
            if (c >= 0xA1 && c <= 0xDF) {
                put_wide(out, c);
                ++i;
            } else if (i + 1 < n) {
                const unsigned code = c << 8 | b[i + 1];
                put_wide(out, code < 0xA000 ? code - 0x8040 : code - 0xC083);
                i += 2;
            } else {
                return "(truncated PCK)";
            }
        }
    }
    return out;
}

struct Row {
    std::string pair, corpus, peers, note;
    size_t chars = 0;
    double rate[5] = {}; // module one call, module 4 KiB calls, glibc, ICU, memcpy
    bool ok[5] = {};
    bool differs_chunked = false, differs_glibc = false;
};

const char *const kColumns[5] = {"module", "4KiB", "glibc", "ICU", "memcpy"};

void print_header(bool markdown) {
    if (markdown) {
        std::printf("| pair | corpus | chars | module | 4 KiB calls | glibc | ICU | memcpy | "
                    "mod/peer | mod/memcpy | 4K/1 | peers (glibc / ICU), notes |\n");
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
        return;
    }
    std::printf("%-26s %-4s %10s %8s %8s %8s %8s %8s %8s %8s %6s  %s\n", "pair", "", "chars",
                kColumns[0], kColumns[1], kColumns[2], kColumns[3], kColumns[4], "mod/peer",
                "mod/mcpy", "4K/1", "peers (glibc / ICU), notes");
}

void print_row(const Row &r, bool first, bool markdown) {
    const double best = std::max(r.rate[2], r.rate[3]);
    std::string flags;
    for (int k = 0; k < 5; ++k)
        if (!r.ok[k]) flags += std::string(" ") + kColumns[k] + " DID NOT RUN TO THE END;";
    if (r.differs_chunked) flags += " MODULE RESULTS DIFFER between one call and 4 KiB calls;";
    if (r.differs_glibc) flags += " MODULE RESULTS DIFFER from glibc;";
    const std::string notes = (first ? r.peers : std::string()) +
                              (r.note.empty() ? "" : (first ? "; " : "") + r.note) + flags;
    if (markdown) {
        std::printf(
            "| %s | %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f× | %.2f× | %.2f | %s |\n",
            first ? ("`" + r.pair + "`").c_str() : "", r.corpus.c_str(),
            with_commas(r.chars).c_str(), r.rate[0], r.rate[1], r.rate[2], r.rate[3], r.rate[4],
            r.rate[0] / best, r.rate[0] / r.rate[4], r.rate[1] / r.rate[0], notes.c_str());
        return;
    }
    std::printf("%-26s %-4s %10s %8.1f %8.1f %8.1f %8.1f %8.1f %7.2fx %7.2fx %6.2f  %s\n",
                first ? r.pair.c_str() : "", r.corpus.c_str(), with_commas(r.chars).c_str(),
                r.rate[0], r.rate[1], r.rate[2], r.rate[3], r.rate[4], r.rate[0] / best,
                r.rate[0] / r.rate[4], r.rate[1] / r.rate[0], notes.c_str());
}

Row measure(const Options &opt, const Module &m, const Pair &pair, MatrixCorpus &corpus) {
    const Form peer_from = info(pair.from).peer, peer_to = info(pair.to).peer;
    const bool skipping = !corpus.comparable;
    const int flags = skipping ? BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD : 0;
    const Bytes &in_bytes = corpus.rendered.at(pair.from);
    const Bytes &peer_bytes = corpus.rendered.at(peer_from);
    Glibc glibc(info(peer_to).glibc, info(peer_from).glibc, skipping);
    Icu icu(info(peer_to).icu, info(peer_from).icu, skipping);

    Row row;
    row.pair = pair.name();
    row.corpus = corpus.tag;
    row.chars = corpus.chars;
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
    Buffer out_one(room), out_chunked(room), out_peer(room);
    Conversion one = m.convert(flags, in.data(), in.size(), out_one.data(), room, in.size());
    Conversion chunked;
    const size_t copy_bytes = std::max(in.size(), one.written);
    Buffer copy_from(copy_bytes), copy_to(copy_bytes);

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
             __asm__ volatile("" : : "r"(copy_to.data()) : "memory");
             return true;
         }},
    };
    std::vector<bool> ok;
    const std::vector<double> t = time_rounds(comps, opt.matrix_rounds, opt.matrix_slice, ok);
    for (int k = 0; k < 5; ++k) {
        row.rate[k] = static_cast<double>(corpus.chars) / t[static_cast<size_t>(k)] / 1e6;
        row.ok[k] = ok[static_cast<size_t>(k)];
    }
    row.differs_chunked = one.written != chunked.written ||
                          std::memcmp(out_one.data(), out_chunked.data(), one.written) != 0;
    if (corpus.comparable) {
        const Conversion g =
            glibc.convert(peer_in.data(), peer_in.size(), out_peer.data(), room, 1);
        const Bytes theirs = is_wide(pair.to) ? bytes_to_wide(pair.to, out_peer.data(), g.written)
                                              : Bytes(out_peer.data(), g.written);
        row.differs_glibc = !g.ok || theirs != Bytes(out_one.data(), one.written);
    }
    return row;
}

} // namespace

bool run_matrix(const Options &opt, const Family &family, std::vector<MatrixCorpus> &corpora,
                const std::vector<Pair> &pairs) {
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
    print_header(opt.markdown);
    bool all_ok = true;
    for (const Pair &p : pairs) {
        const Module &m = module(family, p.name());
        for (size_t i = 0; i < corpora.size(); ++i) {
            const Row r = measure(opt, m, p, corpora[i]);
            print_row(r, i == 0, opt.markdown);
            std::fflush(stdout);
            all_ok = all_ok && !r.differs_chunked && !r.differs_glibc &&
                     std::all_of(std::begin(r.ok), std::end(r.ok), [](bool b) { return b; });
        }
    }
    std::printf("\n");
    return all_ok;
}

} // namespace bench
