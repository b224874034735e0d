// A whole one-shot conversion on several threads: the input cut after line
// feeds into pieces that each begin in the stream's initial state, each
// piece converted on a descriptor of its own, then gathered in order.  It
// takes only input that converts cleanly (no illegal or incomplete unit,
// and no character without a mapping when that must fail); for anything
// else it says no and the caller converts on one thread, which handles
// every policy and position.  No Python here: this runs without the GIL.
#ifndef ICV_PYTHON_THREADS_H
#define ICV_PYTHON_THREADS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace icvpy {

// Asks for 2 MB pages where a large block of fresh memory will be written.
void advise_huge(void *p, size_t n);

// The descriptors' codes and flags.
struct Codes {
    std::string from, to;
    const char *moduledir = nullptr;
    int flags = 0; // without the illegal-input policies
    bool fail_unmapped = false;
    size_t unit = 1;         // of the input code
    size_t out_unit = 1;     // of the output code
    bool big_endian = false; // of its units
    bool iso2022jp = false;  // input in ISO-2022-JP
};

// A growable buffer that is not cleared first: its own mapping, or (owned
// false) a region of another until it outgrows it.
struct Buffer {
    unsigned char *p = nullptr;
    size_t len = 0, cap = 0;
    bool owned = true;
    bool reserve(size_t extra);
    void release();
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer();
};

struct Piece {
    size_t a = 0, b = 0; // input units [a, b)
    Buffer out;
    uint32_t any = 0;        // decode: the OR of every UTF-16 unit
    bool surrogates = false; // decode: a unit of a pair in the output
    bool ok = false;
};

// Where the input comes from, for encode: the string's own units.
enum class Source { ascii, latin1, ucs2, ucs4 };

class Whole {
  public:
    // Cuts n units at p (bytes, or the string's units for encode) into
    // pieces of about `piece` units; fewer than two pieces: no.
    bool cut_bytes(const Codes &c, const unsigned char *p, size_t n, size_t piece);
    bool cut_text(const void *p, int kind, size_t n, size_t piece);

    // Decodes the bytes to UTF-16LE, the pieces on `jobs` threads; false
    // when a piece did not convert cleanly (or the text needs 4-byte units).
    bool decode(const Codes &c, const unsigned char *p, unsigned jobs);
    // Encodes the string's units; false as for decode.
    bool encode(const Codes &c, const void *p, Source src, unsigned jobs);

    size_t total() const; // output bytes of all pieces
    uint32_t any() const;
    // Writes every piece's output in order, on `jobs` threads: as it is,
    // or (narrow) its UTF-16 units as single bytes.
    void gather(unsigned char *dst, bool narrow, unsigned jobs);

  private:
    // Gives every piece a region of one mapping, `per` bytes for each unit
    // of its input (a piece that needs more grows out of it): one block of
    // fresh pages, in 2 MB pages, instead of a mapping a piece.
    bool share_arena(size_t per);
    // Appends the piece of input units [a, b).
    void add_piece(size_t a, size_t b);

    std::vector<std::unique_ptr<Piece>> pieces_;
    Buffer arena_;
};

} // namespace icvpy

#endif
