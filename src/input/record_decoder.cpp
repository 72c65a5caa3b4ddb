#include "input/record_decoder.hpp"

#include <array>
#include <optional>

namespace vorlan {

namespace {

// How one value is read from the bytes at an offset. Numbers stand
// high-order byte first; B255 is the card's own pair where the high byte
// counts 255, not 256.
enum class Form : uint8_t {
    U8,
    BE16,
    BE24Signed,
    BE32,
    B255,
    Pair12First,   // p[k] * 16 + (p[k+1] >> 4)
    Pair12Second,  // (p[k+1] & 0x0F) * 256 + p[k+2]
};

struct Field {
    Form form;
    uint8_t offset;  // within the group
};

// A record is `groups` groups of `stride` bytes from byte 4, each group
// giving one or two values.
struct RecordLayout {
    uint8_t groups;
    uint8_t stride;
    std::array<Field, 2> fields;
    uint8_t fieldCount;
    std::optional<int32_t> info2;  // replaces info[2] when set
    bool setsFillLimit;            // kind 38
};

constexpr std::array<std::optional<RecordLayout>, 256> MakeLayouts() {
    std::array<std::optional<RecordLayout>, 256> layouts{};
    layouts[20] = RecordLayout{48, 1, {{{Form::U8, 0}}}, 1, 2, false};
    layouts[21] = RecordLayout{48, 1, {{{Form::U8, 0}}}, 1, 8, false};
    layouts[24] = RecordLayout{8, 6, {{{Form::BE32, 0}, {Form::BE16, 4}}}, 2, 8, false};
    layouts[25] = RecordLayout{8, 6, {{{Form::BE32, 0}}}, 1, 2, false};
    layouts[34] = RecordLayout{24, 2, {{{Form::BE16, 0}}}, 1, std::nullopt, false};
    layouts[35] = RecordLayout{16, 3, {{{Form::BE24Signed, 0}}}, 1, std::nullopt, false};
    layouts[36] = RecordLayout{
        16, 3, {{{Form::Pair12First, 0}, {Form::Pair12Second, 0}}}, 2, std::nullopt, false};
    layouts[37] = layouts[36];
    layouts[38] = RecordLayout{12, 2, {{{Form::B255, 0}}}, 1, std::nullopt, true};
    layouts[75] = RecordLayout{12, 4, {{{Form::BE32, 0}}}, 1, std::nullopt, false};
    return layouts;
}

constexpr auto kLayouts = MakeLayouts();

constexpr int32_t ReadValue(Form form, const uint8_t* p) {
    switch (form) {
        case Form::U8:
            return p[0];
        case Form::BE16:
            return (p[0] << 8) | p[1];
        case Form::BE24Signed: {
            const uint32_t raw = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            // Sign-extend from bit 23.
            return static_cast<int32_t>(raw ^ 0x800000U) - 0x800000;
        }
        case Form::BE32:
            return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                        (uint32_t{p[2]} << 8) | p[3]);
        case Form::B255:
            return p[0] * 255 + p[1];
        case Form::Pair12First:
            return (p[0] << 4) | (p[1] >> 4);
        case Form::Pair12Second:
            return ((p[1] & 0x0F) << 8) | p[2];
    }
    return 0;
}

}  // namespace

uint32_t DecodeRecord(uint8_t kind, Report frameBytes, std::span<int32_t> values,
                      uint32_t writeIndex, std::span<int32_t, 5> info, uint32_t& fillLimit) {
    const std::optional<RecordLayout>& layout = kLayouts[kind];
    if (!layout) {
        return 0;
    }
    auto out =
        values.subspan(writeIndex, static_cast<std::size_t>(layout->groups) * layout->fieldCount);
    std::size_t next = 0;
    for (std::size_t group = 0; group < layout->groups; ++group) {
        const uint8_t* const groupBytes = &frameBytes[frame::kPayload + group * layout->stride];
        for (uint8_t field = 0; field < layout->fieldCount; ++field) {
            const Field& f = layout->fields[field];
            out[next++] = ReadValue(f.form, groupBytes + f.offset);
        }
    }
    if (layout->info2) {
        info[2] = *layout->info2;
    }
    if (layout->setsFillLimit) {
        fillLimit = kKind38FillLimit;
    }
    return static_cast<uint32_t>(out.size());
}

}  // namespace vorlan
