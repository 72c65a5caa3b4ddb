#include "row_format.hpp"

#include <array>
#include <cstdio>

#include "utc_text.hpp"

namespace vorlan::cli {

namespace {

// Serves both as the wide format's column headings and as the JSON keys. putBlockFields refers to
// these names by index, so a change of order here needs the same change there.
constexpr std::array<std::string_view, 13> kBlockFields = {
    "block",  "slot", "elapsed_s",   "result",      "info_result", "info_1",      "info_2",
    "info_3", "kind", "tail_word_0", "tail_word_1", "tail_byte_0", "tail_byte_1",
};
constexpr std::string_view kPositionsField = "positions";
constexpr std::string_view kWideTail = ",card,gap_s,mark_0";
constexpr std::string_view kLongHeader =
    "block,slot,position,elapsed_s,value,has_value,card,gap_s\n";

// Bytes one value may take: a separator and a 32-bit number, or "null,".
constexpr std::size_t kValueBytes = 12;
// Bytes the block's own fields may take in any format, names included.
constexpr std::size_t kBlockBytes = 512;

// A frame field of the block, or none where the call wrote none: the
// block had no valid frame (and for the tail bytes no marker report).
char* putFrameField(char* at, int32_t value, std::string_view none) {
    return isWritten(value) ? putNumber(at, value) : putText(at, none);
}

// The block's fields in the order of kBlockFields, each led by lead(i);
// a frame field the call did not write is none.
template <typename Lead>
char* putBlockFields(char* at, const Block& block, std::string_view none, Lead lead) {
    at = lead(at, 0);
    at = putNumber(at, block.number);
    at = lead(at, 1);
    at = putNumber(at, block.slot);
    at = lead(at, 2);
    at = putSeconds(at, block.elapsedMicros);
    at = lead(at, 3);
    at = putNumber(at, block.result);
    std::size_t field = 4;
    for (const int32_t value : block.info) {
        at = lead(at, field++);
        at = putFrameField(at, value, none);
    }
    for (const int32_t value : block.tailWords) {
        at = lead(at, field++);
        at = putFrameField(at, value, none);
    }
    for (const int32_t value : block.tailBytes) {
        at = lead(at, field++);
        at = putFrameField(at, value, none);
    }
    return at;
}

}  // namespace

// Returns the name ready to be pasted into a row, with its quotes where the format needs them.
// Bytes from 0x80 up pass through unchanged, so UTF-8 names stay readable.
std::string RowFormatter::cardText(std::string_view name) const {
    std::string text;
    if (format_ == Format::kJsonLines) {
        text += '"';
        for (const char c : name) {
            // Where plain char is signed, bytes from 0x80 up are negative and would count as
            // control characters without this cast.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                text += escape;
            } else {
                text += c;
            }
        }
        text += '"';
        return text;
    }
    // CSV: quoted when it holds a separator, a quote or a line end, with
    // each quote doubled; control characters are kept out of the file.
    bool quoted = false;
    // Whether quotes are needed is known only after the whole name was seen, so they are put
    // around it at the end. The name a,b"c becomes "a,b""c", while a newline becomes the four
    // characters \x0a and needs no quotes.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
            continue;
        }
        quoted |= c == ',' || c == '"';
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return quoted ? '"' + text + '"' : text;
}

// The CSV cases write up to the card column and share the ending below the switch; the JSON case
// writes its whole row and returns. In csv-long, a gap of 3 s on slot 2 that ended at 12.5 s, with
// card A, gives "0,2,,12.500000,,0,A,3.000000".
void RowFormatter::appendGap(const Gap& gap, RowBuffer& out) const {
    char* at = out.reserve(kBlockBytes + gap.cardText.size());
    switch (format_) {
        case Format::kCsvWide:
            // block 0, the slot, the time, no result nor frame fields,
            // positions 0, every value cell empty.
            at = putText(at, "0,");
            at = putNumber(at, gap.slot);
            *at++ = ',';
            at = putSeconds(at, gap.endMicros);
            // Ten commas leave fields 3 to 12 empty; the comma that closes the last of them comes
            // with the 0 for positions.
            for (std::size_t field = 3; field < kBlockFields.size(); ++field) {
                *at++ = ',';
            }
            at = putText(at, ",0");
            // The commit must come before the second reserve: growing copies only committed bytes,
            // and the start of the row would be lost. The second reserve also has to cover the
            // card name and the ending, not just the empty cells.
            out.commit(at);
            at = out.reserve(widest_ + kBlockBytes + gap.cardText.size());
            for (std::size_t i = 0; i < widest_; ++i) {
                *at++ = ',';
            }
            break;
        case Format::kCsvLong:
            at = putText(at, "0,");
            at = putNumber(at, gap.slot);
            at = putText(at, ",,");
            at = putSeconds(at, gap.endMicros);
            at = putText(at, ",,0");
            break;
        case Format::kJsonLines:
            at = putText(at, R"({"block":0,"slot":)");
            at = putNumber(at, gap.slot);
            at = putText(at, ",\"elapsed_s\":");
            at = putSeconds(at, gap.endMicros);
            at = putText(at, ",\"card\":");
            // No quotes are added here, since in this format the card text is already a complete
            // JSON string.
            at = putText(at, gap.cardText);
            at = putText(at, ",\"gap_s\":");
            at = putSeconds(at, gap.lengthMicros);
            at = putText(at, ",\"positions\":0,\"values\":[]}\n");
            out.commit(at);
            return;
    }
    *at++ = ',';
    at = putText(at, gap.cardText);
    *at++ = ',';
    at = putSeconds(at, gap.lengthMicros);
    // Only the wide format has a column behind gap_s, mark_0, which stays empty for a gap.
    if (format_ == Format::kCsvWide) {
        *at++ = ',';
    }
    *at++ = '\n';
    out.commit(at);
}

void RowFormatter::appendMarker(uint64_t elapsedMicros, int64_t utcMicros, std::string_view text,
                                std::string_view source, RowBuffer& out) const {
    switch (format_) {
        case Format::kCsvWide: {
            char* at = out.reserve(kBlockBytes + widest_ + text.size());
            at = putText(at, "0,,");
            at = putSeconds(at, elapsedMicros);
            // result, info_*: empty; kind: marker; tail_*: empty.
            at = putText(at, ",,,,,,marker,,,,,0");
            for (std::size_t i = 0; i < widest_; ++i) {
                *at++ = ',';
            }
            *at++ = ',';
            at = putText(at, text);
            at = putText(at, ",,\n");
            out.commit(at);
            return;
        }
        case Format::kCsvLong: {
            char* at = out.reserve(kBlockBytes + text.size());
            at = putText(at, "0,,,");
            at = putSeconds(at, elapsedMicros);
            at = putText(at, ",,marker,");
            at = putText(at, text);
            at = putText(at, ",\n");
            out.commit(at);
            return;
        }
        case Format::kJsonLines: {
            const std::string sourceText = cardText(source);
            const std::string utc = utcText(utcMicros);
            char* at = out.reserve(kBlockBytes + text.size() + sourceText.size());
            at = putText(at, R"({"marker":{"elapsed_s":)");
            at = putSeconds(at, elapsedMicros);
            at = putText(at, R"(,"utc":")");
            at = putText(at, utc);
            at = putText(at, R"(","text":)");
            at = putText(at, text);
            at = putText(at, R"(,"source":)");
            at = putText(at, sourceText);
            at = putText(at, "}}\n");
            out.commit(at);
            return;
        }
    }
}

std::vector<std::string> RowFormatter::columns() const {
    std::vector<std::string> names;
    switch (format_) {
        case Format::kCsvWide:
        case Format::kJsonLines:
            for (const std::string_view field : kBlockFields) {
                names.emplace_back(field);
            }
            if (format_ == Format::kJsonLines) {
                for (const char* field : {"card", "mark_0", "positions", "values"}) {
                    names.emplace_back(field);
                }
                return names;
            }
            names.emplace_back(kPositionsField);
            for (std::size_t i = 0; i < widest_; ++i) {
                names.push_back("value_" + std::to_string(i));
            }
            for (const char* field : {"card", "gap_s", "mark_0"}) {
                names.emplace_back(field);
            }
            return names;
        case Format::kCsvLong:
            for (const char* field : {"block", "slot", "position", "elapsed_s", "value",
                                      "has_value", "card", "gap_s"}) {
                names.emplace_back(field);
            }
            return names;
    }
    return names;
}

// Pairs the two arrays by index, so they must keep the same order. The match is exact and
// case-sensitive; an unknown or empty name gives nullopt.
std::optional<Format> parseFormat(std::string_view name) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (kFormatNames[i] == name) {
            return kFormatsNamed[i];
        }
    }
    return std::nullopt;
}

std::string_view formatName(Format format) {
    for (std::size_t i = 0; i < kFormatsNamed.size(); ++i) {
        if (kFormatsNamed[i] == format) {
            return kFormatNames[i];
        }
    }
    return {};
}

std::string RowFormatter::header() const {
    switch (format_) {
        case Format::kCsvWide: {
            std::string header;
            for (const std::string_view field : kBlockFields) {
                header += field;
                header += ',';
            }
            header += kPositionsField;
            // With widest_ 2 this adds ",value_0,value_1", which puts the card column behind the
            // last value column.
            for (std::size_t i = 0; i < widest_; ++i) {
                header += ",value_";
                header += std::to_string(i);
            }
            header += kWideTail;
            header += '\n';
            return header;
        }
        case Format::kCsvLong:
            return std::string(kLongHeader);
        case Format::kJsonLines:
            break;
    }
    return {};
}

void RowFormatter::append(const Block& block, RowBuffer& out) const {
    switch (format_) {
        case Format::kCsvWide:
            appendWide(block, out);
            return;
        case Format::kCsvLong:
            appendLong(block, out);
            return;
        case Format::kJsonLines:
            appendJson(block, out);
            return;
    }
}

void RowFormatter::appendWide(const Block& block, RowBuffer& out) const {
    const std::size_t cells = std::max(widest_, block.values.size());
    char* at = out.reserve(kBlockBytes + block.cardText.size() + cells * kValueBytes);
    at = putBlockFields(at, block, "", [](char* to, std::size_t field) {
        if (field != 0) {
            *to++ = ',';
        }
        return to;
    });
    *at++ = ',';
    at = putNumber(at, block.values.size());
    for (const int32_t value : block.values) {
        *at++ = ',';
        if (isWritten(value)) {
            at = putNumber(at, value);
        }
    }
    for (std::size_t i = block.values.size(); i < cells; ++i) {
        *at++ = ',';
    }
    *at++ = ',';
    at = putText(at, block.cardText);
    at = putText(at, mayBeFailureMark(block.values) ? ",,1\n" : ",,0\n");
    out.commit(at);
}

// Formats the parts common to all rows once and copies them into each row, leaving only position
// and value to convert. A block without values adds no rows.
void RowFormatter::appendLong(const Block& block, RowBuffer& out) const {
    // Every row of the block starts "block,slot," and has the same time.
    std::array<char, 2 * kNumberDigits + 2> lead{};
    char* leadEnd = putNumber(lead.data(), block.number);
    *leadEnd++ = ',';
    leadEnd = putNumber(leadEnd, block.slot);
    *leadEnd++ = ',';
    const std::string_view leadText(lead.data(), static_cast<std::size_t>(leadEnd - lead.data()));
    std::array<char, kNumberDigits + 10> time{};
    char* timeEnd = time.data();
    *timeEnd++ = ',';
    timeEnd = putSeconds(timeEnd, block.elapsedMicros);
    *timeEnd++ = ',';
    const std::string_view timeText(time.data(), static_cast<std::size_t>(timeEnd - time.data()));

    // An upper bound for one row: the shared texts, the card name, two numbers of the greatest
    // length, and 8 bytes for the has_value digit, separators and line end.
    const std::size_t rowBytes =
        leadText.size() + timeText.size() + block.cardText.size() + 2 * kNumberDigits + 8;
    char* at = out.reserve(block.values.size() * rowBytes);
    const bool marked = mayBeFailureMark(block.values);
    for (std::size_t position = 0; position < block.values.size(); ++position) {
        at = putText(at, leadText);
        at = putNumber(at, position);
        at = putText(at, timeText);
        const int32_t value = block.values[position];
        // Tested before isWritten so that a doubtful 1 at position 0 gets has_value 2. The 1
        // itself is still written, leaving the decision to whoever reads the row.
        if (position == 0 && marked) {
            at = putText(at, "1,2,");
        } else if (isWritten(value)) {
            at = putNumber(at, value);
            at = putText(at, ",1,");
        } else {
            at = putText(at, ",0,");
        }
        at = putText(at, block.cardText);
        // The comma opens an empty gap_s, the last column of this format.
        at = putText(at, ",\n");
    }
    out.commit(at);
}

void RowFormatter::appendJson(const Block& block, RowBuffer& out) const {
    char* at = out.reserve(kBlockBytes + block.cardText.size() + block.values.size() * kValueBytes);
    at = putBlockFields(at, block, "null", [](char* to, std::size_t field) {
        to = putText(to, field == 0 ? "{\"" : ",\"");
        to = putText(to, kBlockFields[field]);
        return putText(to, "\":");
    });
    at = putText(at, ",\"card\":");
    at = putText(at, block.cardText);
    at = putText(at, mayBeFailureMark(block.values) ? ",\"mark_0\":1" : ",\"mark_0\":0");
    at = putText(at, ",\"");
    at = putText(at, kPositionsField);
    at = putText(at, "\":");
    at = putNumber(at, block.values.size());
    at = putText(at, ",\"values\":[");
    bool first = true;
    for (const int32_t value : block.values) {
        if (!first) {
            *at++ = ',';
        }
        first = false;
        at = isWritten(value) ? putNumber(at, value) : putText(at, "null");
    }
    at = putText(at, "]}\n");
    out.commit(at);
}

}  // namespace vorlan::cli
