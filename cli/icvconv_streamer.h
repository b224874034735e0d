// icvconv's streamer: reads one input and feeds it through a conversion
// module (via libicvhost), whatever the input form.  It joins characters
// split between reads (the module stops with EINVAL at a cut one), holds
// back a tail that might begin hex text when restoring, and keeps what did
// not convert identically in a Tally of its own.
//
// Illegal input is never left to the module's policy inside a long call:
// the descriptor runs with its illegal-input policy off, and each illegal
// unit it stops at is handed to the policy in a call of its own, so that
// every one is counted, dropped ones too.  The output is the module's, as
// if the whole input had been given in one call.
#ifndef ICV_CLI_ICVCONV_STREAMER_H
#define ICV_CLI_ICVCONV_STREAMER_H

#include "icvconv_codes.h"
#include "icvconv_messages.h"
#include "icvconv_newline.h"
#include "icvconv_output.h"
#include "icvconv_tally.h"

#include <icv/icvhost.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icvconv {

class InputReader; // where the bytes come from: read when asked, or ahead

// One step of a conversion seen character by character: the input the
// module consumed in one call and what it wrote for it.
struct Step {
    enum Kind {
        converted,  // identically, or as the module maps it
        unmapped,   // the module counted it as without an identical mapping
        illegal,    // illegal input that the policy handled
        incomplete, // an incomplete end that the policy replaced
        restored,   // hex text turned back into its byte
        ending,     // what the output needed to end its stream (no input)
    };
    Kind kind = converted;
    const Form *form = nullptr; // of the input, its byte order settled
    uint64_t offset = 0;
    const unsigned char *in = nullptr;
    size_t in_len = 0;
    const unsigned char *out = nullptr;
    size_t out_len = 0;
};

class StepSink {
  public:
    virtual ~StepSink() = default;
    virtual void step(const Step &s) = 0;
};

// The conversion a streamer drives.
struct Conversion {
    icv_host_t *handle = nullptr;
    std::string from, to; // code names, for a second descriptor
    int flags = 0;        // the behaviour the user chose
    Newline newline = Newline::keep;
};

class Streamer {
  public:
    // With steps, the input is converted one character per call and each
    // step is handed to it (the --explain view); otherwise in calls as long
    // as the reads.  locate_first: find where the first character without
    // a mapping stood.  Throws std::bad_alloc when even the smallest
    // buffers cannot be had.
    Streamer(const Conversion &c, Output &out, size_t read_size, Tally &tally, bool locate_first,
             StepSink *steps = nullptr);
    ~Streamer();
    Streamer(const Streamer &) = delete;
    Streamer &operator=(const Streamer &) = delete;

    // Converts the input on fd and ends its stream (the reset, and what
    // the output needs to end in its initial state); returns an exit
    // status, with messages already written.  Each input is a stream of
    // its own.
    int run(int fd, Source &src);
    // The same for the length bytes from offset start of the regular file
    // on fd, read with pread(2): the descriptor's offset is left alone, so
    // that streamers on several threads can share it.
    int run_range(int fd, uint64_t start, uint64_t length, Source &src);
    // The same, for an input whose first bytes were read already.
    int run(int fd, Source &src, std::vector<char> head);

    // A leading byte-order mark (mark, in the input code) of each input is
    // dropped and counted; empty: none is.
    void drop_mark(std::string mark) { mark_ = std::move(mark); }

    // The read size in use: the one asked for, or less when memory was short.
    size_t read_size() const { return read_size_; }

  private:
    struct Call;
    struct Shaped {
        const char *p;
        size_t n;
    };

    void begin_input();
    int read_and_convert(int fd, Source &src, std::vector<char> head);
    bool take_mark(Source &src, char *&in, size_t &total, bool final);
    void end_stream(const Source &src);
    int stream(InputReader &reader, Source &src);
    bool convert(Source &src, char *in, size_t take, bool final, size_t &used);
    bool call(Call &c);
    bool step_once(Source &src, char *&ip, size_t &il, bool final, bool &more);
    bool handle_illegal(Source &src, char *&ip, size_t &il, bool final, bool &more);
    bool handle_incomplete(Source &src, char *&ip, size_t &il);
    void account(size_t count);
    Shaped deliver(size_t produced, bool raw = false);
    size_t restored_line_end(const char *in, size_t n) const;
    void set_flags(int flags);
    void emit(Step::Kind kind, const Source &src, const char *in, size_t in_len, const char *out,
              size_t out_len);
    void locate(const Source &src, const char *in, size_t n);
    void note_escapes(const char *in, size_t n);

    Conversion conv_;
    int fail_flags_; // the user's flags without an illegal-input policy
    bool intercept_; // illegal input goes to the policy one unit at a time
    Output &out_;
    size_t read_size_;
    Tally &tally_;
    bool locate_first_;
    StepSink *steps_;
    Form form_; // of the current input; UTF-32 settles per input
    Form base_form_;
    size_t count_ = 0; // the module's running count after the last call
    std::vector<char> outbuf_;
    LineEnds line_ends_;
    std::vector<char> shaped_; // the output with its line ends rewritten
    bool guard_restored_;      // restored CR and LF bytes must pass as they are
    std::vector<char> carry_;  // bytes not yet converted, from the reads before
    std::vector<char> join_;   // a carry too long for the room before a read
    unsigned char first_unit_[4] = {};
    size_t first_unit_len_ = 0;
    std::string last_escape_; // ISO-2022-JP: the designation in force, while locating
    icv_host_t *scratch_ = nullptr;
    std::string mark_;
    bool at_start_ = false; // no byte of the input converted yet
};

} // namespace icvconv

#endif
