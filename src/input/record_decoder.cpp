#include "input/record_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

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
    uint8_t kind;
    uint8_t groups;
    uint8_t stride;
    std::array<Field, 2> fields;
    uint8_t fieldCount;
    std::optional<uint8_t> info2;  // replaces info[2] when set
    bool setsFillLimit;            // kind 38

    [[nodiscard]] constexpr uint32_t ValueCount() const { return uint32_t{groups} * fieldCount; }
};

constexpr std::size_t kPayloadSize = frame::kInfo1 - frame::kPayload;
// A value may read up to this many bytes past its own and ignore them: at
// the payload's end those are the info bytes, still inside the frame.
constexpr std::size_t kSpareBytes = 1;

constexpr std::array<Field, 2> kPair12 = {{{Form::Pair12First, 0}, {Form::Pair12Second, 0}}};

// Every record kind the card defines; a kind not listed writes nothing.
constexpr std::array kLayouts = {
    RecordLayout{20, 48, 1, {{{Form::U8, 0}}}, 1, 2, false},
    RecordLayout{21, 48, 1, {{{Form::U8, 0}}}, 1, 8, false},
    RecordLayout{24, 8, 6, {{{Form::BE32, 0}, {Form::BE16, 4}}}, 2, 8, false},
    RecordLayout{25, 8, 6, {{{Form::BE32, 0}}}, 1, 2, false},
    RecordLayout{34, 24, 2, {{{Form::BE16, 0}}}, 1, std::nullopt, false},
    RecordLayout{35, 16, 3, {{{Form::BE24Signed, 0}}}, 1, std::nullopt, false},
    RecordLayout{36, 16, 3, kPair12, 2, std::nullopt, false},
    RecordLayout{37, 16, 3, kPair12, 2, std::nullopt, false},
    RecordLayout{38, 12, 2, {{{Form::B255, 0}}}, 1, std::nullopt, true},
    RecordLayout{75, 12, 4, {{{Form::BE32, 0}}}, 1, std::nullopt, false},
};

// The bytes of a record's group that a value of the form uses, and the bytes
// its read loads (a 24-bit value and a 12-bit pair are cut from the 32-bit
// word that starts with them).
constexpr std::size_t UsedBytes(Form form) {
    switch (form) {
        case Form::U8:
            return 1;
        case Form::BE16:
        case Form::B255:
        case Form::Pair12First:
            return 2;
        case Form::BE24Signed:
        case Form::Pair12Second:
            return 3;
        case Form::BE32:
            return 4;
    }
    return 0;
}

constexpr std::size_t LoadedBytes(Form form) {
    switch (form) {
        case Form::BE24Signed:
        case Form::Pair12First:
        case Form::Pair12Second:
            return 4;
        default:
            return UsedBytes(form);
    }
}

// Every field of every group: the bytes it uses end inside the payload, the
// bytes it loads inside the frame; and no record writes more values than
// the caller's array holds after the write index.
constexpr bool FitsThePayload(const RecordLayout& layout) {
    if (layout.ValueCount() > kMaxRecordValues || layout.fieldCount > layout.fields.size()) {
        return false;
    }
    const std::size_t lastGroup = (std::size_t{layout.groups} - 1) * layout.stride;
    for (std::size_t f = 0; f < layout.fieldCount; ++f) {
        const Field& field = layout.fields[f];
        const std::size_t start = lastGroup + field.offset;
        if (start + UsedBytes(field.form) > kPayloadSize ||
            start + LoadedBytes(field.form) > kPayloadSize + kSpareBytes) {
            return false;
        }
    }
    return frame::kPayload + kPayloadSize + kSpareBytes <= kReportSize;
}

static_assert(std::ranges::all_of(kLayouts, FitsThePayload),
              "every field of every record lies in the payload");

// What the public header tells a host of the kinds, the table says too: the
// kind that sets the fill limit, and the kinds with 32-bit values (every
// other form gives at most 24 bits).
constexpr bool AsTheHeaderSays(const RecordLayout& layout) {
    bool wide = false;
    for (std::size_t f = 0; f < layout.fieldCount; ++f) {
        wide = wide || layout.fields[f].form == Form::BE32;
    }
    return layout.setsFillLimit == (layout.kind == VORLAN_FILL_LIMIT_KIND) &&
           wide == VorlanKindHas32BitValues(layout.kind);
}
constexpr bool KindListed(int32_t kind) {
    return std::ranges::any_of(kLayouts,
                               [kind](const RecordLayout& layout) { return layout.kind == kind; });
}
static_assert(std::ranges::all_of(kLayouts, AsTheHeaderSays) &&
                  KindListed(VORLAN_FILL_LIMIT_KIND) && KindListed(24) && KindListed(25) &&
                  KindListed(75),
              "the header's VORLAN_FILL_LIMIT_KIND and VORLAN_KIND_HAS_32BIT_VALUES are the "
              "table's");

constexpr uint32_t BigEndian16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

constexpr uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Written as whole 16- and 32-bit big-endian loads, which compilers turn
// into one load and a byte swap. A 24-bit value and the two 12-bit halves
// of a 3-byte pair are cut from the 32-bit word that starts with them (the
// byte after them is ignored), so both halves share one load. Always
// inlined: a decoder is up to 48 reads in a row, past the point where the
// compiler stops inlining on its own and would look up the form again.
[[gnu::always_inline]] constexpr int32_t ReadValue(Form form, const uint8_t* p) {
    switch (form) {
        case Form::U8:
            return p[0];
        case Form::BE16:
            return static_cast<int32_t>(BigEndian16(p));
        case Form::BE24Signed:
            // Sign-extended from bit 23 by the arithmetic shift.
            return static_cast<int32_t>(BigEndian32(p)) >> 8;
        case Form::BE32:
            return static_cast<int32_t>(BigEndian32(p));
        case Form::B255:
            return p[0] * 255 + p[1];
        case Form::Pair12First:  // p[0] * 16 + (p[1] >> 4)
            return static_cast<int32_t>(BigEndian32(p) >> 20);
        case Form::Pair12Second:  // (p[1] & 0x0F) * 256 + p[2]
            return static_cast<int32_t>((BigEndian32(p) >> 8) & 0x0FFFU);
    }
    return 0;
}

// The decoder of kLayouts[L]: the layout is a constant here, so the
// compiler turns the loop into fixed code for that one kind (no format is
// looked up per value). The caller's values and the frame never overlap:
// saying so (__restrict, understood by every compiler this library is built
// with) lets the compiler unpack several values at once instead of reading
// the frame anew after every store.
template <std::size_t L>
RecordOutcome DecodeLayout(const uint8_t* __restrict payload, int32_t* __restrict out) {
    constexpr RecordLayout kLayout = kLayouts[L];
    // Every value of the record written out: straight code with constant
    // offsets, which the compiler packs into vector instructions where the
    // values lie evenly.
    [&]<std::size_t... V>(std::index_sequence<V...>) {
        ((out[V] = ReadValue(kLayout.fields[V % kLayout.fieldCount].form,
                             payload + (V / kLayout.fieldCount) * kLayout.stride +
                                 kLayout.fields[V % kLayout.fieldCount].offset)),
         ...);
    }
    (std::make_index_sequence<kLayout.ValueCount()>());
    return {.valuesWritten = kLayout.ValueCount(),
            .fillLimit =
                kLayout.setsFillLimit ? std::optional<uint32_t>(kKind38FillLimit) : std::nullopt,
            .info2 = kLayout.info2};
}

using Decoder = RecordOutcome (*)(const uint8_t*, int32_t*);

// One decoder per kind, generated from kLayouts; no decoder for the rest.
constexpr std::array<Decoder, 256> kDecoders = []<std::size_t... L>(std::index_sequence<L...>) {
    std::array<Decoder, 256> decoders{};
    ((decoders[kLayouts[L].kind] = &DecodeLayout<L>), ...);
    return decoders;
}
(std::make_index_sequence<kLayouts.size()>());

}  // namespace

RecordOutcome DecodeRecord(Report frameBytes, std::span<int32_t> values, uint32_t writeIndex) {
    const Decoder decoder = kDecoders[frameBytes[frame::kKind]];
    if (decoder == nullptr) {
        return {};
    }
    const std::span<int32_t> out = values.subspan(writeIndex, kMaxRecordValues);
    return decoder(frameBytes.data() + frame::kPayload, out.data());
}

}  // namespace vorlan
