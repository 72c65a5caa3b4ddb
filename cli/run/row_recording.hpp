// The text formats of a recording (csv-wide, csv-long, json-lines; see
// row_format.hpp) written to an Output in whole rows. json-lines ends with
// one line of figures per card; the CSV formats keep one kind of row and
// leave the figures to the summary on stderr. A marker is a row of its own
// in each (row_format.hpp).
#ifndef VORLAN_CLI_ROW_RECORDING_HPP
#define VORLAN_CLI_ROW_RECORDING_HPP

#include <memory>
#include <string>
#include <vector>

#include "output.hpp"
#include "recording_format.hpp"
#include "row_buffer.hpp"
#include "row_format.hpp"

namespace vorlan::cli {

class RowRecording final : public RecordingFormat {
  public:
    // widest: the most positions a block can have (valuesWritable(count)).
    // The header goes out with the first row.
    RowRecording(Format format, std::size_t widest, std::vector<RecordedCard> cards,
                 Output& output);

    void block(std::size_t card, const Block& block, const BlockClock& clock) override;
    void gap(std::size_t card, const Gap& gap) override;
    void marker(const RecordedMarker& marker) override;
    void summary(std::span<const CardSummary> cards) override;
    void flush() override;
    void finish() override;
    [[nodiscard]] std::size_t bytes() const override { return bytes_; }

  private:
    void take();

    Format format_;
    RowFormatter formatter_;
    std::vector<RecordedCard> cards_;
    std::vector<std::string> cardTexts_;  // each name as the format writes it
    Output& output_;
    RowBuffer rows_;
    bool headerWritten_ = false;
    std::size_t bytes_ = 0;
};

}  // namespace vorlan::cli

#endif
