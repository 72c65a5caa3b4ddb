// The output formats of read and record:
//   csv-wide    one row per block: the block's fields, then one cell per
//               position (empty where the position holds no value), then
//               card, gap_s and mark_0
//   csv-long    one row per position: block,slot,position,elapsed_s,value,
//               has_value,card,gap_s (value empty and has_value 0 where
//               none; has_value 2 where a 1 at position 0 may be the
//               library's failure mark)
//   json-lines  one JSON object per block, the wide row's fields by name and
//               "values" with null where a position holds no value
// A block without a valid frame (result -1, or 255 after three failed
// reads) has its frame fields (info_*, kind, tail_*) empty, or null in
// json-lines: the library leaves them as the block before left them. Only
// a marker report in such a block gives the tail bytes.
// The columns that came last to the formats stand at the end of a row, so
// that a script reading the older columns by their place still works.
//
// A gap (a card gone for a while) is a row of its own: block 0, positions
// 0, no values, and gap_s its length in seconds; on every other row gap_s
// is empty (in json-lines, absent).
#ifndef VORLAN_CLI_ROW_FORMAT_HPP
#define VORLAN_CLI_ROW_FORMAT_HPP

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "block.hpp"
#include "row_buffer.hpp"

namespace vorlan::cli {

enum class Format { kCsvWide, kCsvLong, kJsonLines };

// The name of each format on the command line, the default first.
inline constexpr std::array<std::string_view, 3> kFormatNames = {"csv-wide", "csv-long",
                                                                 "json-lines"};
inline constexpr std::array<Format, 3> kFormatsNamed = {Format::kCsvWide, Format::kCsvLong,
                                                        Format::kJsonLines};

std::optional<Format> parseFormat(std::string_view name);

// Every name --format takes: the row formats, then hdf5, which is no row
// format (cli/run/hdf5_recording.hpp writes it).
inline constexpr std::string_view kHdf5FormatName = "hdf5";
inline constexpr std::array<std::string_view, 4> kRecordingFormatNames = {
    kFormatNames[0], kFormatNames[1], kFormatNames[2], kHdf5FormatName};

class RowFormatter {
  public:
    // widest: the most positions a block of the run can have, the number of
    // value columns of the wide format.
    RowFormatter(Format format, std::size_t widest) : format_(format), widest_(widest) {}

    // The header line, empty for json-lines.
    [[nodiscard]] std::string header() const;
    // Appends the block's whole rows, each ending in "\n".
    void append(const Block& block, RowBuffer& out) const;
    // Appends the one row of a gap.
    void appendGap(const Gap& gap, RowBuffer& out) const;
    // A card's name as this format writes it: quoted where CSV needs it, a
    // JSON string in json-lines.
    [[nodiscard]] std::string cardText(std::string_view name) const;

  private:
    void appendWide(const Block& block, RowBuffer& out) const;
    void appendLong(const Block& block, RowBuffer& out) const;
    void appendJson(const Block& block, RowBuffer& out) const;

    Format format_;
    std::size_t widest_;
};

}  // namespace vorlan::cli

#endif
