// What icvconv reports of byte input, whatever the reads: where the first
// character without a mapping stood, under a designation made reads
// before it.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {
namespace {

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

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

} // namespace
} // namespace clitest
