// --newline: every line end of the output (LF, CRLF or a lone CR) made the
// one chosen.  It works on the module's output, unit by unit: in every
// output code a line end is a CR or LF unit of its own (a byte in the byte
// codes, where no multibyte character holds 0x0A or 0x0D, not even
// ISO-2022-JP, whose writer is back in ASCII before a control; a 2- or
// 4-byte unit in the wide forms), so rewriting those units never touches a
// character.
#ifndef ICV_CLI_ICVCONV_NEWLINE_H
#define ICV_CLI_ICVCONV_NEWLINE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace icvconv {

enum class Newline { keep, lf, crlf, cr };

class LineEnds {
  public:
    // unit: bytes per output unit (1, 2 or 4), in the given byte order.
    LineEnds(Newline mode, size_t unit, bool big_endian);

    bool active() const { return mode_ != Newline::keep; }

    // Writes the n bytes at p to out from its start, line ends rewritten,
    // and returns how many bytes that is; out grows as needed (to at most
    // twice n).  Called on consecutive output, it joins a CRLF cut between
    // two calls: the CR is written as the line end at once, and an LF right
    // after it is dropped.
    size_t rewrite(const char *p, size_t n, std::vector<char> &out);

    // Output that is not text (restored hex bytes) came between: an LF
    // after it is a line end of its own.
    void interrupt() { after_cr_ = false; }

  private:
    uint32_t unit_at(const char *p) const;
    char *put_line_end(char *o) const;
    template <typename U>
    const char *skip_text(const char *q, const char *end) const;

    Newline mode_;
    size_t unit_;
    bool big_endian_;
    char cr_[4] = {}, lf_[4] = {}; // a CR and an LF unit, as written
    bool after_cr_ = false;        // the last unit rewritten was a CR
};

} // namespace icvconv

#endif
