#include "format_help.hpp"

#include <array>
#include <string_view>

#include "row_format.hpp"

namespace vorlan::cli {

namespace {

// Narrower than the help's 78: the manual page sets this section in by
// eleven columns and must not break its lines.
constexpr std::size_t kWidth = 71;
constexpr std::size_t kTextIndent = 14;     // under the text behind a name
constexpr std::size_t kColumnsIndent = 16;  // the header, set in a little

struct FormatText {
    std::string_view before;  // ahead of the header's columns
    std::string_view after;   // behind them
};

// In the order of kFormatNames; a line break continues under the text.
constexpr std::array<FormatText, kFormatNames.size()> kFormatTexts = {{
    {"a header, then one row per block:",
     "with one value column for every position a block can\n"
     "have (the count rounded as the library does, at least\n"
     "32, plus 47)"},
    {"a header, then one row per position:", ""},
    {"one object per block with the csv-wide fields by name\n"
     "and \"values\": [...]; at the end one object per card,\n"
     "{\"summary\": {...}}, with the card's figures",
     ""},
}};

void appendText(std::string_view text, std::string& out) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out += text.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
        out.append(kTextIndent, ' ');
    }
}

// The header's columns, broken after a comma to stay within kWidth.
void appendColumns(std::string_view header, bool more, std::string& out) {
    std::string columns(header.substr(0, header.find('\n')));
    if (more) {
        columns += ",...";
    }
    std::string_view rest = columns;
    while (!rest.empty()) {
        std::size_t cut = rest.size();
        if (kColumnsIndent + cut > kWidth) {
            cut = rest.rfind(',', kWidth - kColumnsIndent - 1) + 1;
        }
        out.append(kColumnsIndent, ' ');
        out += rest.substr(0, cut);
        out += '\n';
        rest.remove_prefix(cut);
    }
}

}  // namespace

std::string formatsHelp() {
    std::string out = "formats (--format):\n";
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        std::string left = "  " + std::string(kFormatNames[i]);
        left.resize(kTextIndent, ' ');
        out += left;
        appendText(kFormatTexts[i].before, out);
        const Format format = kFormatsNamed[i];
        // A wide header of one value column stands for all of them.
        const std::string header = RowFormatter(format, 1).header();
        if (!header.empty()) {
            appendColumns(header, format == Format::kCsvWide, out);
        }
        if (!kFormatTexts[i].after.empty()) {
            out.append(kTextIndent, ' ');
            appendText(kFormatTexts[i].after, out);
        }
    }
    std::string left = "  " + std::string(kHdf5FormatName);
    left.resize(kTextIndent, ' ');
    out += left;
    appendText(
        "one HDF5 file, which --output names and which must not\n"
        "exist yet: per card its values (int32, holes left out),\n"
        "a table of the positions without a value, one row per\n"
        "block (with the host's clocks), gaps and states; the\n"
        "markers; the cards, the count and the channels as\n"
        "attributes. Flushed every second, readable while it is\n"
        "written (h5py: swmr=True); after a kill it opens the same\n"
        "way, or normally after 'h5clear -s --increment FILE'.\n"
        "The layout: docs/recording-layout.md",
        out);
    out.pop_back();
    return out;
}

}  // namespace vorlan::cli
