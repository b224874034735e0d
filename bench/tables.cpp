// The tables in every module: the data symbols of each shared object (what
// nm -S lists), read from its ELF symbol table, grouped by name and by
// content, so that a table every module carries is listed once with the
// modules that carry it.
#include "sections.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace bench {

namespace {

// The section pointer leads into the sections_ vector of the ElfFile that made the symbol, so a
// Symbol, or a copy of one, is usable only while that ElfFile lives.
struct Symbol {
    std::string name;
    std::uint64_t addr = 0, size = 0;
    const Elf64_Shdr *section = nullptr;
};

std::string demangle(const char *name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the free below. A plain C name fails
    // to demangle and comes back unchanged.
    char *d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || d == nullptr) return name;
    std::string s = d;
    std::free(d);
    return s;
}

class ElfFile {
  public:
    // The order of the steps matters: every section header is read before any symbol, because
    // symbols keep pointers to elements of sections_, and a later push_back could move those
    // elements. The symbols are sorted last, once all tables are in.
    explicit ElfFile(const std::string &path) : image_(read_file(path)) {
        // The size test comes first, so the magic and class bytes are read only from a file long
        // enough to hold them.
        if (image_.size() < sizeof(Elf64_Ehdr) ||
            std::memcmp(image_.data(), ELFMAG, SELFMAG) != 0 || image_[EI_CLASS] != ELFCLASS64)
            die(path + " is not a 64-bit ELF file");
        // Headers and table entries are copied out with memcpy because nothing guarantees their
        // alignment within the image.
        std::memcpy(&eh_, image_.data(), sizeof eh_);
        for (unsigned i = 0; i < eh_.e_shnum; ++i) {
            Elf64_Shdr sh;
            std::memcpy(&sh, at(eh_.e_shoff + i * eh_.e_shentsize, sizeof sh), sizeof sh);
            sections_.push_back(sh);
        }
        // A relative relocation stores the load address plus its addend, so the addend is the
        // target's address as the symbol table gives it. Any machine other than AArch64 is taken
        // as x86-64.
        const unsigned relative =
            eh_.e_machine == EM_AARCH64 ? R_AARCH64_RELATIVE : R_X86_64_RELATIVE;
        for (const Elf64_Shdr &sh : sections_) {
            if (sh.sh_type == SHT_SYMTAB) read_symbols(sh);
            if (sh.sh_type == SHT_RELA)
                for (std::uint64_t off = 0; off + sizeof(Elf64_Rela) <= sh.sh_size;
                     off += sizeof(Elf64_Rela)) {
                    Elf64_Rela r;
                    std::memcpy(&r, at(sh.sh_offset + off, sizeof r), sizeof r);
                    // Relocations of other types stay out of the map, and their slots are hashed
                    // as the bytes the file holds.
                    if (ELF64_R_TYPE(r.r_info) == relative)
                        relocated_[r.r_offset] = static_cast<std::uint64_t>(r.r_addend);
                }
        }
        if (symbols_.empty()) die(path + " has no symbol table (stripped?)");
        // pointee() does a binary search by address and depends on this order.
        std::sort(symbols_.begin(), symbols_.end(),
                  [](const Symbol &a, const Symbol &b) { return a.addr < b.addr; });
    }

    const std::vector<Symbol> &symbols() const { return symbols_; }
    // Only the first byte of the name is bounds-checked. The read still ends inside the image, at
    // the latest on the terminator std::string keeps after its data.
    const char *section_name(const Elf64_Shdr &sh) const {
        const Elf64_Shdr &names = sections_.at(eh_.e_shstrndx);
        return at(names.sh_offset + sh.sh_name, 1);
    }

    // A hash of a data object's bytes; a relocated pointer counts as the
    // symbol (and offset) it points at, which is the same in every module
    // even where the addresses differ.
    std::uint64_t content_hash(const Symbol &s) const {
        // This is 64-bit FNV-1a, xor and then multiply, so the order of the bytes counts as well
        // as their values.
        std::uint64_t h = 14695981039346656037u;
        auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211u; };
        // A NOBITS section takes no room in the file, and its offset would lead to unrelated
        // bytes; its objects are hashed as the zeros they hold at load.
        if (s.section->sh_type == SHT_NOBITS) {
            for (std::uint64_t i = 0; i < s.size; ++i)
                mix(0);
            return h;
        }
        // The address becomes a file offset through the section: with sh_addr 0x4000 and sh_offset
        // 0x3000, a symbol at 0x4040 starts at 0x3040.
        const char *bytes = at(s.section->sh_offset + (s.addr - s.section->sh_addr), s.size);
        for (std::uint64_t i = 0; i < s.size;) {
            const auto r = relocated_.find(s.addr + i);
            // A pointer is replaced only where a relocation starts exactly at this byte and all
            // eight bytes lie within the object. The text from pointee(), such as "table+16", is
            // mixed in their place.
            if (r != relocated_.end() && i + 8 <= s.size) {
                const std::string target = pointee(r->second);
                for (char c : target)
                    mix(static_cast<unsigned char>(c));
                i += 8;
            } else {
                mix(static_cast<unsigned char>(bytes[i++]));
            }
        }
        return h;
    }

  private:
    // Comparing n with what remains after off, rather than off + n with the size, keeps huge
    // values in a damaged header from wrapping past the check. Callers use the pointer at once, so
    // they rely on die() not returning.
    const char *at(std::uint64_t off, std::uint64_t n) const {
        if (off > image_.size() || n > image_.size() - off) die("truncated ELF file");
        return image_.data() + off;
    }

    void read_symbols(const Elf64_Shdr &symtab) {
        const Elf64_Shdr &strtab = sections_.at(symtab.sh_link);
        for (std::uint64_t off = 0; off + sizeof(Elf64_Sym) <= symtab.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(symtab.sh_offset + off, sizeof sym), sizeof sym);
            // Only data objects with a real section are kept. Reserved indexes such as SHN_ABS lie
            // above the section count, so the last test drops them before they could index
            // sections_.
            if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_shndx == SHN_UNDEF ||
                sym.st_shndx >= sections_.size())
                continue;
            Symbol s;
            s.name = demangle(at(strtab.sh_offset + sym.st_name, 1));
            s.addr = sym.st_value;
            s.size = sym.st_size;
            s.section = &sections_[sym.st_shndx];
            symbols_.push_back(s);
        }
    }

    // Names the data object that covers an address, with a decimal offset. For an object t at
    // 0x1000 of size 0x40, 0x1010 gives "t+16" and 0x1040, just past its end, gives "?". Functions
    // are not among the symbols, so their addresses give "?" unless an object covers them.
    std::string pointee(std::uint64_t addr) const {
        auto it = std::upper_bound(symbols_.begin(), symbols_.end(), addr,
                                   [](std::uint64_t a, const Symbol &s) { return a < s.addr; });
        if (it == symbols_.begin()) return "?";
        --it;
        // A symbol of size zero counts as one byte long, so that its own address still finds it.
        if (addr >= it->addr + std::max<std::uint64_t>(it->size, 1)) return "?";
        return it->name + "+" + std::to_string(addr - it->addr);
    }

    std::string image_;
    Elf64_Ehdr eh_{};
    std::vector<Elf64_Shdr> sections_;
    std::vector<Symbol> symbols_;
    // Maps the address of a relocated slot to the address it points at, both as numbered before
    // loading.
    std::map<std::uint64_t, std::uint64_t> relocated_;
};

// Tables numbered by a two-digit hexadecimal suffix (one per block) are one
// table for the listing, name_XX, whose members are told apart by the
// suffix.  Instances of one template are one name, told apart by their
// content alone.
struct GroupName {
    std::string name, member;
};

// For example, "foo<int>::bar_1f" becomes the name "foo<...>::bar_XX" with the member "1f". A name
// without such a suffix has an empty member.
GroupName group_name(const std::string &symbol) {
    std::string s;
    int depth = 0;
    for (char c : symbol) {
        // The depth goes up on every '<', but only the outermost one writes the placeholder, so
        // nested arguments vanish into a single "<...>".
        if (c == '<' && depth++ == 0) s += "<...>";
        if (c == '>') --depth;
        if (depth == 0 && c != '>') s += c;
    }
    const size_t n = s.size();
    if (n > 3 && s[n - 3] == '_' && std::isxdigit(static_cast<unsigned char>(s[n - 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[n - 1])))
        return {s.substr(0, n - 2) + "XX", s.substr(n - 2)};
    return {s, ""};
}

// Serves as a map key across modules: two modules share a row only when name, count, bytes and
// hash all agree. A table of the same name with other contents gets a row of its own.
struct Group {
    std::string name;
    std::uint64_t count = 0, bytes = 0, hash = 0;
    bool writable = false;
    bool operator<(const Group &o) const {
        return std::tie(name, count, bytes, hash) < std::tie(o.name, o.count, o.bytes, o.hash);
    }
};

// The modules that carry a table, briefly: whole rows (FROM_TO_*) or
// columns (*_TO_TO) of the family where they are all there, then names.
std::string describe(const std::set<std::string> &carriers, const std::vector<std::string> &all) {
    // Comparing sizes is enough because the carriers are drawn from the same module list.
    if (carriers.size() == all.size()) return "all " + std::to_string(all.size());
    // Both helpers expect "_TO_" in the module name: A_TO_B splits into A and B.
    auto from = [](const std::string &m) { return m.substr(0, m.find("_TO_")); };
    auto to = [](const std::string &m) { return m.substr(m.find("_TO_") + 4); };
    std::set<std::string> left = carriers;
    std::vector<std::string> parts;
    // Rows are taken before columns, and modules already covered are erased from left, so none is
    // named twice. With modules A_TO_B, A_TO_C and D_TO_B, a table in the first two is described
    // as "2: A_TO_*".
    for (const bool by_from : {true, false}) {
        std::map<std::string, std::vector<std::string>> by;
        for (const std::string &m : all)
            by[by_from ? from(m) : to(m)].push_back(m);
        for (const auto &[key, members] : by) {
            // A row or column of one module is no shorter as a pattern, so it is left to be named
            // in full.
            if (members.size() < 2 ||
                !std::all_of(members.begin(), members.end(),
                             [&](const std::string &m) { return left.count(m) != 0; }))
                continue;
            parts.push_back(by_from ? key + "_TO_*" : "*_TO_" + key);
            for (const std::string &m : members)
                left.erase(m);
        }
    }
    parts.insert(parts.end(), left.begin(), left.end());
    std::string s = std::to_string(carriers.size()) + ":";
    for (const std::string &p : parts)
        s += " " + p;
    return s;
}

// The names of a template's instances as one: the tokens they share, and
// '*' where they differ.
std::string common_pattern(const std::set<std::string> &names) {
    // Splits a name into words and single punctuation marks, dropping spaces and a leading "tov::"
    // from each word: "tov::f<tov::A, 3>" gives f, <, A, the comma, 3 and >.
    auto tokens = [](const std::string &name) {
        std::vector<std::string> t;
        std::string word;
        auto flush = [&] {
            if (word.empty()) return;
            t.push_back(word.rfind("tov::", 0) == 0 ? word.substr(5) : word);
            word.clear();
        };
        for (char c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':') {
                word += c;
                continue;
            }
            flush();
            if (c != ' ') t.emplace_back(1, c);
        }
        flush();
        return t;
    };
    // The set must not be empty. Its first name is the reference the others are compared with,
    // token by token.
    const std::vector<std::string> shared = tokens(*names.begin());
    std::vector<bool> differs(shared.size(), false);
    for (const std::string &n : names) {
        const std::vector<std::string> t = tokens(n);
        // With unequal token counts the positions no longer correspond, so the comparison is
        // abandoned: "f<A, 3>" and "f<A>" give "f<..., A, ...>".
        if (t.size() != shared.size()) {
            // Different shapes: the template and the names every instance has.
            std::string s = shared.front() + "<...";
            for (size_t i = 1; i < shared.size(); ++i) {
                const std::string &w = shared[i];
                if (!std::isalpha(static_cast<unsigned char>(w.front()))) continue;
                if (std::all_of(names.begin(), names.end(), [&](const std::string &m) {
                        const std::vector<std::string> mt = tokens(m);
                        return std::find(mt.begin(), mt.end(), w) != mt.end();
                    }))
                    s.append(", ").append(w).append(", ...");
            }
            return s.append(">");
        }
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] != shared[i]) differs[i] = true;
    }
    std::string s;
    // Differing positions become '*', and each comma regains the space the tokenizer dropped:
    // "f<A, 1>" and "f<B, 1>" give "f<*, 1>".
    for (size_t i = 0; i < shared.size(); ++i)
        s.append(differs[i] ? "*" : shared[i] == "," ? ", " : shared[i]);
    return s;
}

} // namespace

// Gathers groups module by module, printing the flagship's own listing on the way, then prints the
// merged table list and last a summary line per module. The merged list has to wait until every
// module has been read.
void print_tables(const Options &opt, const Family &family,
                  const std::vector<std::string> &modules) {
    std::map<Group, std::set<std::string>> carriers;
    std::map<Group, std::set<std::string>> instances; // the full names behind a template's group
    std::map<std::string, std::uint64_t> totals;
    std::map<std::string, std::vector<std::string>> writable;
    for (const std::string &name : modules) {
        const ElfFile elf(module(family, name).path());
        std::map<std::string, Group> groups;
        std::map<std::string, std::vector<std::uint64_t>> member_hashes;
        std::map<std::string, std::string> full_names;
        for (const Symbol &s : elf.symbols()) {
            if ((s.section->sh_flags & SHF_ALLOC) == 0 || s.size == 0) continue;
            const bool bss = s.section->sh_type == SHT_NOBITS;
            const std::string section = elf.section_name(*s.section);
            // Writable data that is not made read-only after relocation,
            // beyond the C runtime's own flag.
            if ((s.section->sh_flags & SHF_WRITE) != 0 && section.rfind(".data.rel.ro", 0) != 0 &&
                s.name != "completed.0")
                writable[name].push_back(s.name + " (" + std::to_string(s.size) + " in " + section +
                                         ")");
            // The writable report above comes before this filter, so small and zero-filled objects
            // appear there though they are not counted as tables.
            if (bss || s.size < 64) continue; // small constants, not tables
            const GroupName gn = group_name(s.name);
            const std::string &g = gn.name;
            Group &grp = groups[g];
            grp.name = g;
            ++grp.count;
            grp.bytes += s.size;
            // Later symbols overwrite earlier ones, so each module contributes one full name per
            // group to common_pattern().
            full_names[g] = s.name;
            // Mixing in the suffix ties contents to their member: if _00 and _01 swapped contents,
            // the group's hash would change. std::hash need only be stable within this run, as the
            // hashes are never printed.
            member_hashes[g].push_back(elf.content_hash(s) ^ std::hash<std::string>{}(gn.member));
            totals[name] += s.size;
        }
        for (auto &[g, grp] : groups) {
            std::vector<std::uint64_t> &hs = member_hashes[g];
            // Sorting makes the group's hash independent of the order in which a module lays out
            // the members.
            std::sort(hs.begin(), hs.end());
            std::uint64_t h = 0;
            for (std::uint64_t x : hs)
                h = h * 1099511628211u + x;
            // The hash is part of the key, so it must be set before the group goes into the two
            // maps below.
            grp.hash = h;
            carriers[grp].insert(name);
            instances[grp].insert(full_names[g]);
        }
        if (name == kFlagship) {
            // The listing of the detailed table's module, as it has always been printed.
            if (opt.markdown)
                std::printf("| table in %s.so (nm -S) | bytes |\n|---|---:|\n", name.c_str());
            else
                std::printf("Tables in %s.so (nm -S):\n", name.c_str());
            for (const auto &[g, grp] : groups) {
                // The size shown per member is an average, rounded down: four members totalling
                // 1024 bytes read "(4 x 256)".
                const std::string label = grp.count > 1
                                              ? g + " (" + std::to_string(grp.count) + " x " +
                                                    std::to_string(grp.bytes / grp.count) + ")"
                                              : g;
                std::printf(opt.markdown ? "| `%s` | %s |\n" : "  %-60s %9s bytes\n", label.c_str(),
                            with_commas(grp.bytes).c_str());
            }
            // The Markdown format has one placeholder and takes the total from the first argument;
            // printf ignores the surplus one. The plain format uses both.
            std::printf(opt.markdown ? "| total | %s |\n\n" : "  %-60s %9s bytes\n\n",
                        opt.markdown ? with_commas(totals[name]).c_str() : "total",
                        with_commas(totals[name]).c_str());
        }
    }

    std::printf("== Tables in every module (data objects of 64 bytes or more, from the symbol "
                "tables); identical ones listed once\n\n");
    std::vector<std::pair<Group, std::set<std::string>>> rows(carriers.begin(), carriers.end());
    // Tables carried by the most modules come first, then the larger ones. The stable sort leaves
    // ties in the map's order, by name first.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.second.size() != b.second.size() ? a.second.size() > b.second.size()
                                                  : a.first.bytes > b.first.bytes;
    });
    if (opt.markdown)
        std::printf("| table | bytes | modules |\n|---|---:|---|\n");
    else
        std::printf("%-72s %9s  %s\n", "table", "bytes", "modules");
    for (const auto &[grp, mods] : rows) {
        // The "<...>" put in by group_name() marks a template, whose label is rebuilt from the
        // full names collected across its carriers.
        const std::string base =
            grp.name.find("<...>") != std::string::npos ? common_pattern(instances[grp]) : grp.name;
        const std::string label = grp.count > 1 ? base + " (" + std::to_string(grp.count) + " x " +
                                                      std::to_string(grp.bytes / grp.count) + ")"
                                                : base;
        if (opt.markdown)
            std::printf("| `%s` | %s | %s |\n", label.c_str(), with_commas(grp.bytes).c_str(),
                        describe(mods, modules).c_str());
        else
            std::printf("%-72s %9s  %s\n", label.c_str(), with_commas(grp.bytes).c_str(),
                        describe(mods, modules).c_str());
    }
    std::printf("\n");
    if (opt.markdown)
        std::printf("| module | table bytes | writable data (not RELRO, beyond the C runtime's) |\n"
                    "|---|---:|---|\n");
    else
        std::printf("%-28s %11s  %s\n", "module", "table bytes",
                    "writable data (not RELRO, beyond the C runtime's)");
    for (const std::string &name : modules) {
        std::string w;
        // Looking up a module with no writable data creates an empty list, which is printed as
        // "none".
        for (const std::string &x : writable[name])
            w += (w.empty() ? "" : ", ") + x;
        std::printf(opt.markdown ? "| `%s` | %s | %s |\n" : "%-28s %11s  %s\n", name.c_str(),
                    with_commas(totals[name]).c_str(), w.empty() ? "none" : w.c_str());
    }
    std::printf("\n");
}

} // namespace bench
