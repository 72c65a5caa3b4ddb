#include "row_format.hpp"

#include <array>

namespace vorlan::cli {

namespace {

constexpr std::array<std::string_view, 13> kBlockFields = {
    "block",  "slot", "elapsed_s",   "result",      "info_result", "info_1",      "info_2",
    "info_3", "kind", "tail_word_0", "tail_word_1", "tail_byte_0", "tail_byte_1",
};
constexpr std::string_view kPositionsField = "positions";
constexpr std::string_view kLongHeader = "block,slot,position,elapsed_s,value,has_value\n";

// Bytes one value may take: a separator and a 32-bit number, or "null,".
constexpr std::size_t kValueBytes = 12;
// Bytes the block's own fields may take in any format, names included.
constexpr std::size_t kBlockBytes = 512;

// The block's fields in the order of kBlockFields, each led by lead(i).
template <typename Lead>
char* putBlockFields(char* at, const Block& block, Lead lead) {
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
        at = putNumber(at, value);
    }
    for (const int32_t value : block.tailWords) {
        at = lead(at, field++);
        at = putNumber(at, value);
    }
    for (const int32_t value : block.tailBytes) {
        at = lead(at, field++);
        at = putNumber(at, value);
    }
    return at;
}

}  // namespace

std::optional<Format> parseFormat(std::string_view name) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (kFormatNames[i] == name) {
            return kFormatsNamed[i];
        }
    }
    return std::nullopt;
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
            for (std::size_t i = 0; i < widest_; ++i) {
                header += ",value_";
                header += std::to_string(i);
            }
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
    char* at = out.reserve(kBlockBytes + cells * kValueBytes);
    at = putBlockFields(at, block, [](char* to, std::size_t field) {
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
    *at++ = '\n';
    out.commit(at);
}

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

    const std::size_t rowBytes = leadText.size() + timeText.size() + 2 * kNumberDigits + 4;
    char* at = out.reserve(block.values.size() * rowBytes);
    for (std::size_t position = 0; position < block.values.size(); ++position) {
        at = putText(at, leadText);
        at = putNumber(at, position);
        at = putText(at, timeText);
        const int32_t value = block.values[position];
        if (isWritten(value)) {
            at = putNumber(at, value);
            at = putText(at, ",1\n");
        } else {
            at = putText(at, ",0\n");
        }
    }
    out.commit(at);
}

void RowFormatter::appendJson(const Block& block, RowBuffer& out) const {
    char* at = out.reserve(kBlockBytes + block.values.size() * kValueBytes);
    at = putBlockFields(at, block, [](char* to, std::size_t field) {
        to = putText(to, field == 0 ? "{\"" : ",\"");
        to = putText(to, kBlockFields[field]);
        return putText(to, "\":");
    });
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
