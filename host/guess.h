// The guess of an input's code: validity of each candidate by its byte
// rules, then, among the readings still valid, how much each looks like
// Japanese text.  No Unicode mapping is needed: the Japanese readings are
// scored by JIS X 0208 row and cell, the Unicode ones by code point.
#ifndef ICV_HOST_GUESS_H
#define ICV_HOST_GUESS_H

#include <cstddef>
#include <cstdint>

namespace icvhost::guess {

// The candidates, in the order that breaks a tie of scores.  CP932 is a
// PCK reading that uses the Microsoft vendor rows.
enum class Cand : std::uint8_t {
    ascii,
    utf8,
    euc,
    pck,
    jis,
    utf16le,
    utf16be,
    utf32le,
    utf32be,
    count,
};
inline constexpr std::size_t kCands = static_cast<std::size_t>(Cand::count);

// How far a candidate's byte rules carried it: `pos` is the start of the
// first character not yet complete, `bad` the bytes broke a rule there.
struct Scan {
    std::size_t pos = 0;
    bool bad = false;
    std::uint8_t mode = 0;   // ISO-2022-JP: the set in force (see guess.cpp)
    bool designated = false; // ISO-2022-JP: a set other than ASCII was used
    bool vendor = false;     // PCK: NEC row 13 or the IBM rows were used
};

// Applies the candidate's rules to p[s.pos, n).  A character cut at n
// leaves s.pos at its start.
void validate(Cand c, const std::uint8_t *p, std::size_t n, Scan &s);

// The same a character at a time, without the vector paths that validate
// takes where the processor has them: the answer those must give.
void validate_plain(Cand c, const std::uint8_t *p, std::size_t n, Scan &s);

// The validators' roads: the plain rules, the AVX2 paths, or the widest
// the processor has (validate's).  A road it lacks falls back to the next
// narrower one.
enum class Road : std::uint8_t { plain, avx2, widest };
void validate_on(Road road, Cand c, const std::uint8_t *p, std::size_t n, Scan &s);

// The reading's score over p[0, n): the mean weight of its characters
// other than printable ASCII (2 kana, common kanji and Japanese
// punctuation, 1 other kanji and symbols, 0 what text rarely holds), 2
// when there are none; `scored` is how many were weighed.
double score(Cand c, const std::uint8_t *p, std::size_t n, std::size_t &scored);

struct Result {
    int best = -1; // a Cand, or -1 when none is valid
    int also = -1; // a Cand valid too and nearly as likely, or -1
    bool vendor = false, also_vendor = false;
    std::size_t bom = 0;
    int line_ends = 0; // ICV_GUESS_LF, _CRLF, _CR bits
};

// How the rules go over the input past the scoring window: on `threads`
// threads (0: the processors there are, at most 8) in pieces of about
// `piece` bytes (0: a few a thread), when that part is `least` bytes or
// more; otherwise on the calling thread.
struct Split {
    unsigned threads = 0;
    std::size_t piece = 0;
    std::size_t least = std::size_t{4} << 20;
};

// The whole guess; cut_ok: n ends inside the input, so a character cut at
// the end is no fault.  Any split gives the same answer.
Result guess(const std::uint8_t *p, std::size_t n, bool cut_ok, const Split &split = {});

// Which line ends the units of p[0, n) that begin in [from, to) hold,
// read in the candidate's units (from a unit boundary): the units beside
// the range are read too, so ranges that make up p[0, n) give its answer.
int line_ends(Cand c, const std::uint8_t *p, std::size_t n, std::size_t from, std::size_t to);

// The same for the whole, a unit at a time: the answer line_ends must give.
int line_ends_plain(Cand c, const std::uint8_t *p, std::size_t n);

const char *name_of(Cand c, bool vendor);

} // namespace icvhost::guess

#endif // ICV_HOST_GUESS_H
