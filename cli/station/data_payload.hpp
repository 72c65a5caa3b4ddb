// The values a station publishes with --data: one message per card for the
// blocks of about 100 ms, in a compact binary payload (little-endian
// throughout, docs/station-payloads.md):
//
//   offset size
//   0      4    magic "VLD1"
//   4      2    schema version (1)
//   6      2    blocks in the message, B
//   8      8    run: the station run's start, int64 microseconds UTC
//   then B blocks, each 84 bytes and its values:
//     8  number          u64  the card's block in the run, from 1
//     8  first_position  u64  the card's positions before the block, in the run
//     4  positions       u32  P, values in the block
//     4  result          i32
//     20 info[5]         i32
//     8  tail_words[2]   i32
//     8  tail_bytes[2]   i32
//     8  steady_us       u64  the station's steady clock at the block's return
//     8  utc_us          i64  the wall clock then
//     8  elapsed_us      u64  from the run's first block
//     4P values          i32  INT32_MIN: a position without a value
//
// Numbers and positions let a receiver see every block it has not got: a
// block whose number is not one more than the last one's follows a gap.
#ifndef VORLAN_CLI_STATION_DATA_PAYLOAD_HPP
#define VORLAN_CLI_STATION_DATA_PAYLOAD_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan.h"

namespace vorlan::cli::station {

inline constexpr uint16_t kDataSchema = 1;
inline constexpr std::size_t kDataHeaderBytes = 16;
inline constexpr std::size_t kDataBlockBytes = 84;
// The most blocks one message holds (a 16-bit count).
inline constexpr std::size_t kMostDataBlocks = 65535;

struct DataBlock {
    uint64_t number = 0;
    uint64_t firstPosition = 0;
    int32_t result = 0;
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
    uint64_t steadyMicros = 0;
    int64_t utcMicros = 0;
    uint64_t elapsedMicros = 0;
    std::vector<int32_t> values;
};

struct DataBatch {
    int64_t run = 0;
    std::vector<DataBlock> blocks;
};

// The payload of a batch of at most kMostDataBlocks blocks.
std::string encodeData(const DataBatch& batch);
// A payload read back; none when it is not one (wrong magic, a schema this
// build does not know, a length that does not add up).
std::optional<DataBatch> decodeData(std::string_view payload);

}  // namespace vorlan::cli::station

#endif
