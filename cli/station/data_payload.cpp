/*
 * Turns a DataBatch into one binary string and back. Encoding checks the counts, works out the
 * full size, then writes the header and, for each block, its fixed fields followed by its values.
 * Decoding takes the same fields in the same order through a Reader that remembers a failure, so
 * the two functions must change together. A payload is accepted whole or not at all.
 */
#include "data_payload.hpp"

#include <limits>
#include <stdexcept>

namespace vorlan::cli::station {

namespace {

constexpr std::string_view kMagic = "VLD1";
static_assert(kMagic.size() + 2 + 2 + 8 == kDataHeaderBytes);
// number, first_position, positions, result, info, tail words and bytes,
// the three clocks.
static_assert(8 + 8 + 4 + 4 +
                  4 * (VORLAN_INFO_SIZE + VORLAN_TAIL_WORDS_SIZE + VORLAN_TAIL_BYTES_SIZE) +
                  3 * 8 ==
              kDataBlockBytes);

// Little-endian on any host: every integer goes out byte by byte.
void putUnsigned(std::string& out, uint64_t value, std::size_t bytes) {
    // Lowest byte first: 0x0102 in two bytes goes out as 02, 01. Bits above the given width are
    // dropped silently, so counts must be checked before they get here.
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
}

void put16(std::string& out, uint16_t value) {
    putUnsigned(out, value, 2);
}
void put32(std::string& out, int32_t value) {
    // The cast keeps the bit pattern, so INT32_MIN goes out as 00 00 00 80 and i32() gets it back.
    putUnsigned(out, static_cast<uint32_t>(value), 4);
}
void putU32(std::string& out, uint32_t value) {
    putUnsigned(out, value, 4);
}
void put64(std::string& out, uint64_t value) {
    putUnsigned(out, value, 8);
}

// Reads the payload front to back; every read first checks that the bytes
// are there, and a reader that ran short stays short.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }

    uint64_t take(std::size_t count) {
        // A failed read returns 0 and does not move at_, so a caller can read several fields and
        // test ok() once, before relying on them.
        if (!ok_ || left() < count) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Going through unsigned char stops a byte of 0x80 or more from being sign-extended
            // over the higher bytes; widening before the shift makes room for shifts up to 56.
            value |= uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
        }
        at_ += count;
        return value;
    }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return take(8); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    // The result points into the payload, so it must not outlive those bytes.
    std::string_view text(std::size_t count) {
        if (!ok_ || left() < count) {
            ok_ = false;
            return {};
        }
        const std::string_view out = bytes_.substr(at_, count);
        at_ += count;
        return out;
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

std::string encodeData(const DataBatch& batch) {
    // A count that does not fit its field would make a payload no reader
    // could take apart: the caller splits its batches.
    if (batch.blocks.size() > kMostDataBlocks) {
        throw std::length_error("a data payload holds at most 65535 blocks");
    }
    std::size_t size = kDataHeaderBytes;
    for (const DataBlock& block : batch.blocks) {
        if (block.values.size() > std::numeric_limits<uint32_t>::max()) {
            throw std::length_error("a data block holds at most 2^32-1 values");
        }
        // A block of 100 values adds 84 + 400 = 484 bytes.
        size += kDataBlockBytes + 4 * block.values.size();
    }
    std::string out;
    out.reserve(size);
    out += kMagic;
    put16(out, kDataSchema);
    put16(out, static_cast<uint16_t>(batch.blocks.size()));
    put64(out, static_cast<uint64_t>(batch.run));
    for (const DataBlock& block : batch.blocks) {
        put64(out, block.number);
        put64(out, block.firstPosition);
        // Cannot truncate: the sizing loop has already refused larger counts.
        putU32(out, static_cast<uint32_t>(block.values.size()));
        put32(out, block.result);
        for (const int32_t value : block.info) {
            put32(out, value);
        }
        for (const int32_t value : block.tailWords) {
            put32(out, value);
        }
        for (const int32_t value : block.tailBytes) {
            put32(out, value);
        }
        put64(out, block.steadyMicros);
        put64(out, static_cast<uint64_t>(block.utcMicros));
        put64(out, block.elapsedMicros);
        for (const int32_t value : block.values) {
            put32(out, value);
        }
    }
    return out;
}

std::optional<DataBatch> decodeData(std::string_view payload) {
    Reader in(payload);
    // On a payload under four bytes text() gives an empty view, which differs from the magic.
    if (in.text(kMagic.size()) != kMagic || in.u16() != kDataSchema) {
        return std::nullopt;
    }
    const std::size_t blocks = in.u16();
    DataBatch batch;
    batch.run = in.i64();
    // Each block takes its fixed part at least: a count the bytes cannot
    // hold is refused before anything is made for it.
    if (!in.ok() || in.left() / kDataBlockBytes < blocks) {
        return std::nullopt;
    }
    batch.blocks.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        DataBlock block;
        block.number = in.u64();
        block.firstPosition = in.u64();
        const uint32_t positions = in.u32();
        block.result = in.i32();
        for (int32_t& value : block.info) {
            value = in.i32();
        }
        for (int32_t& value : block.tailWords) {
            value = in.i32();
        }
        for (int32_t& value : block.tailBytes) {
            value = in.i32();
        }
        block.steadyMicros = in.u64();
        block.utcMicros = in.i64();
        block.elapsedMicros = in.u64();
        // Tested before the resize, so a false count cannot cause a huge allocation. Dividing
        // avoids 4 * positions, which wraps in 32 bits: 2^30 would give 0.
        if (!in.ok() || in.left() / 4 < positions) {
            return std::nullopt;
        }
        block.values.resize(positions);
        for (int32_t& value : block.values) {
            value = in.i32();
        }
        batch.blocks.push_back(std::move(block));
    }
    // One block of two values makes 16 + 84 + 8 = 108 bytes; a 109th gets the payload refused.
    if (!in.ok() || in.left() != 0) {
        return std::nullopt;
    }
    return batch;
}

}  // namespace vorlan::cli::station
