// icvconv --explain: a readable table of what became of each character of
// the input, one row per step of the conversion (and per output value).
#ifndef ICV_CLI_ICVCONV_EXPLAIN_H
#define ICV_CLI_ICVCONV_EXPLAIN_H

#include "icvconv_codes.h"
#include "icvconv_output.h"
#include "icvconv_streamer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icvconv {

class Explainer final : public StepSink {
  public:
    // The table goes to out, for a conversion from `from` to `to` under flags.
    Explainer(Output &out, const std::string &from, const std::string &to, int flags);

    // Starts the table of one input; with a title, under "==> name <==".
    void begin(const std::string &title);

    void step(const Step &s) override;

  private:
    void row(const std::string &offset, const std::string &input, int input_width,
             const std::string &character, int character_width,
             const std::vector<std::string> &output, const std::string &note);
    std::vector<std::string> value_cells(uint32_t v) const;
    std::vector<std::string> blank_output() const;
    std::vector<uint32_t> output_values(const Step &s) const;
    bool is_order_mark(const Step &s) const;
    bool values_out() const;

    Output &out_;
    Form from_, to_;
    int flags_;
    bool character_column_; // the character, when the input cell cannot show it
};

} // namespace icvconv

#endif
