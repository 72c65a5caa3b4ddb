// CRC-16/MODBUS and the frame tests, on bytes alone.
#include <gtest/gtest.h>

#include "frame_builders.hpp"
#include "input/frames.hpp"

namespace vorlan::test {
namespace {

std::array<uint8_t, 64> ToReport(const Bytes& b) {
    std::array<uint8_t, 64> r{};
    std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 64), r.begin());
    return r;
}

// The check value is a static_assert beside the CRC itself; here the
// sliced form meets the card's plain bitwise one.
TEST(Crc16, AgreesWithTheBitwiseForm) {
    std::array<uint8_t, 62> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    EXPECT_EQ(CalcCrc16(data), BitwiseCrc16(data.data(), data.size()));
}

TEST(AcquisitionFrame, AcceptedOnlyWithHeaderAndCrcLowByteFirst) {
    const auto good = ToReport(AcquisitionFrame(20, 7, {1, 2, 3}));
    EXPECT_TRUE(IsAcceptedFrame(good));

    auto swapped = good;
    std::swap(swapped[62], swapped[63]);
    EXPECT_FALSE(IsAcceptedFrame(swapped));

    auto flipped = good;
    flipped[61] ^= 0x01;  // byte 61 is not read, but covered by the CRC
    EXPECT_FALSE(IsAcceptedFrame(flipped));

    auto noHeader = good;
    noHeader[1] = 0x6E;
    EXPECT_FALSE(IsAcceptedFrame(noHeader));
}

TEST(MarkerReport, HeaderOneByteLaterWithKind20) {
    EXPECT_TRUE(IsMarkerReport(ToReport(MarkerReport(5))));
    EXPECT_TRUE(IsMarkerReport(ToReport(MarkerReport(5, 0xFB))));  // byte 0 not examined

    auto otherKind = ToReport(MarkerReport(5));
    otherKind[3] = 21;
    EXPECT_FALSE(IsMarkerReport(otherKind));

    // An acquisition frame of kind 20 is no marker.
    EXPECT_FALSE(IsMarkerReport(ToReport(AcquisitionFrame(20, 0))));
}

TEST(SensorFrame, HeaderAtByte1Kind17AndCrcOverFourteenBytes) {
    auto frame = SensorFrame(2, 9, {0, 0, 1, 2, 0, 0, 0, 0});
    std::array<uint8_t, 16> bytes{};
    std::copy(frame.begin(), frame.end(), bytes.begin());
    EXPECT_TRUE(IsSensorFrame(bytes));

    for (std::size_t byte : {0, 3, 13}) {
        auto bad = bytes;
        bad[byte] ^= 0x40;
        EXPECT_FALSE(IsSensorFrame(bad)) << "byte " << byte;
    }
    auto swapped = bytes;
    std::swap(swapped[14], swapped[15]);
    EXPECT_FALSE(IsSensorFrame(swapped));
}

}  // namespace
}  // namespace vorlan::test
