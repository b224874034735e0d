// icvconv -j: a large regular file converted on several threads.  The file
// is cut into pieces just after line feeds at which every reader is in its
// initial state (found without decoding from the start), each piece is
// converted by a descriptor and a Streamer of its own into memory, and the
// pieces are written in input order, with the messages of a piece where
// they stood.  What comes out is what one Streamer over the whole file
// writes: the same bytes, messages (offsets of the whole file), counts and
// status; at a failure, nothing of the pieces after it.
#ifndef ICV_CLI_ICVCONV_PARALLEL_H
#define ICV_CLI_ICVCONV_PARALLEL_H

#include "icvconv_messages.h"
#include "icvconv_output.h"
#include "icvconv_streamer.h"
#include "icvconv_tally.h"

#include <cstdint>

namespace icvconv {

// The processors this process may run on (sched_getaffinity), at least 1.
unsigned available_cores();

// Where a form's input may be cut: just after a line feed unit (a byte, or
// an aligned 2- or 4-byte unit in the form's byte order); for ISO-2022-JP,
// only where the designation in force is ASCII, the reader's initial state.
// Reads the file with pread(2), in order of the pieces asked for.
class Splitter {
  public:
    Splitter(int fd, uint64_t size, const Form &form, uint64_t piece_bytes);
    // The end of the piece that begins at start (the end of the one
    // before): just after the first safe line feed at or past
    // start + piece_bytes, or the end of the input when there is none.
    uint64_t end_of_piece(uint64_t start);

  private:
    // The buffered bytes from at (at least need of them unless the file
    // ends sooner); their count in n.
    const unsigned char *bytes_at(uint64_t at, size_t need, size_t &n);
    void escape_at(uint64_t &pos);

    int fd_;
    uint64_t size_;
    size_t unit_;
    bool big_endian_;
    bool iso2022jp_;
    uint64_t piece_bytes_;
    std::vector<unsigned char> buf_;
    uint64_t buf_at_ = 0;
    size_t buf_len_ = 0;
    int set_ = 0; // ISO-2022-JP: the set in force where the last piece ended
};

class Parallel {
  public:
    // jobs: the threads to use; 1 never converts anything.
    Parallel(const Conversion &c, size_t read_size, bool locate_first, unsigned jobs);

    // Converts the regular file open on fd, from its start, into out, as
    // a Streamer's run() would, and returns the exit status; the counts go
    // into tally.  Returns -1, having read nothing and written nothing,
    // when the input is better converted on one thread: not a large
    // regular file, no place to cut it, or no second descriptor or thread.
    int run(int fd, Source &src, Output &out, Tally &tally);

    // As Streamer::drop_mark: a leading mark of the input is dropped.
    void drop_mark(std::string mark) { mark_ = std::move(mark); }

  private:
    std::string mark_;
    Conversion conv_;
    size_t read_size_;
    bool locate_first_;
    unsigned jobs_;
    uint64_t piece_bytes_ = 0; // forced for tests, else 0
};

} // namespace icvconv

#endif
