// What icvconv reports of byte input, whatever the reads: where the first
// character without a mapping stood, under a designation made reads
// before it, and how many illegal sequences --stats counts when they are
// dropped, each maximal subpart one.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {
namespace {

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

std::string hex(const std::string &s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += h.empty() ? "" : " ";
        h += digits[c >> 4];
        h += digits[c & 0xF];
    }
    return h;
}

// Every read size up to one for the whole input: each place a read can
// end, in a designation, a character or the text between them.
std::vector<size_t> read_sizes(const std::string &input) {
    std::vector<size_t> sizes;
    for (size_t s = 1; s <= input.size(); ++s)
        sizes.push_back(s);
    return sizes;
}

std::vector<std::string> with_size(std::vector<std::string> args, size_t size) {
    args.push_back("--buffer-size=" + std::to_string(size));
    return args;
}

// The character is found again in the set in force where the call that
// counted it began, which a designation in an earlier read chose.  Row 9
// of JIS X 0208 and row 2 of JIS X 0212 begin with a code without a
// character, and every character of JIS X 0213 is one without a mapping.
TEST(Reporting, TheFirstUnmappedIsFoundUnderADesignationFromAnEarlierRead) {
    TempDir dir;
    const struct {
        const char *designation;
        std::string input;
        int offset;
        const char *bytes;
    } cases[] = {
        {"ESC $ @", "\x1B$@0!0\"0#0$)!\x1B(B\n", 11, "29 21"},
        {"ESC $ B", "\x1B$B0!0\"0#0$)!\x1B(B\n", 11, "29 21"},
        {"ESC $ ( B", "\x1B$(B0!0\"0#0$)!\x1B(B\n", 12, "29 21"},
        {"ESC & @ ESC $ B", "\x1B&@\x1B$B0!0\")!\x1B(B\n", 10, "29 21"},
        {"ESC $ ( D", "\x1B$(D0!0\"\"!\x1B(B\n", 8, "22 21"},
        {"ESC $ ( Q", "\x1B$(Q!!\x1B(B\n", 4, "21 21"},
        // Back to a one-byte set: ")!" reads as two characters there, not
        // as the code without one that it is in JIS X 0208.
        {"ESC ( B", "\x1B$B0!\x1B(B)!)!)!)!\x1B$B)!\x1B(B\n", 19, "29 21"},
        {"ESC ( J", "\x1B$B0!\x1B(J)!)!)!)!\x1B$B)!\x1B(B\n", 19, "29 21"},
        {"ESC ( I", "\x1B$B0!\x1B(I)!)!)!)!\x1B$B)!\x1B(B\n", 19, "29 21"},
    };
    for (const auto &c : cases) {
        const std::string path = dir.put("in.jis", bytes(c.input));
        const std::string want =
            "icvconv: 1 character without a mapping was replaced, the first (bytes " +
            std::string(c.bytes) + ") at byte offset " + std::to_string(c.offset) + " of " + path +
            " (--unmapped=question accepts this)\n";
        for (size_t size : read_sizes(c.input)) {
            const Result r = run(with_size({"-f", "ISO-2022-JP", "-t", "UTF-8", path}, size));
            EXPECT_EQ(r.status, 1) << c.designation << ", reads of " << size;
            EXPECT_EQ(r.err, want) << c.designation << ", reads of " << size;
        }
    }
}

// Dropped together in one call, a sequence and the bytes after it that
// are illegal of their own count one each: the maximal subparts.  Each
// input is "a", the bytes, "b".
TEST(Reporting, StatsCountEachDroppedSubpartOnce) {
    TempDir dir;
    const struct {
        const char *from;
        std::string bytes;
        int sequences;
        std::string kept; // what of the bytes is converted, between "a" and "b"
    } cases[] = {
        {"UTF-8", "\xE3\x81\xFF", 2, ""},                     // E3 81 | FF
        {"UTF-8", "\xE3\x81", 1, ""},                         // E3 81
        {"UTF-8", "\xE3\x81\xE3\x81", 2, ""},                 // E3 81 | E3 81
        {"UTF-8", "\xF0\x9F\x98\xFF", 2, ""},                 // F0 9F 98 | FF
        {"UTF-8", "\xF0\x9F\x98\xE3\x81\x82", 1, "\xA4\xA2"}, // F0 9F 98
        {"UTF-8", "\xE0\x80\x80", 3, ""},                     // E0 | 80 | 80
        {"UTF-8", "\xED\xA0\x80", 3, ""},                     // ED | A0 | 80
        {"UTF-8", "\xF4\x90\x80\x80", 4, ""},                 // F4 | 90 | 80 | 80
        {"UTF-8", "\xC0\xAF", 2, ""},                         // C0 | AF
        {"UTF-8", "\x80\x80\x80", 3, ""},                     // 80 | 80 | 80
        {"eucJP", "\x8F\xA1\xA0", 2, ""},                     // 8F A1 | A0
        {"eucJP", "\x8F\xA1", 1, ""},                         // 8F A1
        {"eucJP", "\x8E\xE0", 2, ""},                         // 8E | E0
        {"eucJP", "\xA4\xFF", 2, ""},                         // A4 | FF
        {"PCK", "\x81\xFD", 2, ""},                           // 81 | FD
        {"PCK", "\x81 ", 1, " "},                             // 81
        {"PCK", "\x80\xA0\xFD", 3, ""},                       // 80 | A0 | FD
    };
    for (const auto &c : cases) {
        const std::string input = "a" + c.bytes + "b";
        const std::string path = dir.put("in", bytes(input));
        const std::string to = std::string(c.from) == "UTF-8" ? "eucJP" : "UTF-8";
        const std::string n = std::to_string(c.sequences);
        const std::string s = c.sequences == 1 ? "" : "s";
        const std::string want = "icvconv: " + n + " non-identical conversion" + s + ": " + n +
                                 " illegal sequence" + s + " dropped\n";
        for (size_t size : read_sizes(input)) {
            const Result r = run(
                with_size({"-f", c.from, "-t", to, "--illegal=discard", "--stats", path}, size));
            const std::string what =
                std::string(c.from) + " " + hex(c.bytes) + ", reads of " + std::to_string(size);
            EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            EXPECT_EQ(text(r.out), "a" + c.kept + "b") << what;
            EXPECT_EQ(r.err, want) << what;
        }
    }
}

} // namespace
} // namespace clitest
