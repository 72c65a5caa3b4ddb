// The exports called the way a 32-bit host program written for the cdecl
// convention calls them: each argument in a 4-byte stack slot, pushed last
// to first, and the caller removes the slots after the call. A 16-bit or
// 8-bit argument is the low bits of its slot. Hosts leave anything in the
// high bits, so these tests fill them with garbage and check that the
// library ignores it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "frame_builders.hpp"
#include "sim_fixture.hpp"
#include "vorlan.h"

#if !defined(__i386__)
#error "cdecl_abi_test.cpp belongs to 32-bit x86 builds only"
#endif

namespace vorlan::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

template <typename T>
uint32_t Slot(T* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

template <typename Function>
uint32_t Address(Function* function) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

struct StackCallResult {
    int32_t result;
    // How far the callee moved the stack pointer. A cdecl function returns
    // with a plain `ret` and leaves it where the call found it; one that
    // removed its own arguments (stdcall, `ret n`) would move it by their
    // size.
    int32_t stackMovedByCallee;
};

// Pushes `slots` last to first onto a 16-byte aligned stack (the i386
// System V ABI wants that; Windows is content with less), calls `function`
// and removes the slots again. Kept out of line: its callers then see an
// ordinary call that may change every call-clobbered register, x87 and SSE
// ones included, and this function holds no floating-point value of its
// own across the asm.
[[gnu::noinline]] StackCallResult CallWithStackSlots(uint32_t function,
                                                     std::initializer_list<uint32_t> slots) {
    std::array<uint32_t, 8> arguments{};
    std::copy(slots.begin(), slots.end(), arguments.begin());
    const uint32_t* first = arguments.data();
    auto count = static_cast<uint32_t>(slots.size());
    uint32_t functionThenMoved = function;
    int32_t result;
    asm volatile(
        "movl %%esp, %%edi\n\t"  // restored after the call
        "leal (,%[count],4), %%eax\n\t"
        "negl %%eax\n\t"
        "addl %%esp, %%eax\n\t"
        "andl $-16, %%eax\n\t"  // where the first slot will be
        "leal (%%eax,%[count],4), %%esp\n\t"
        "1:\n\t"
        "testl %[count], %[count]\n\t"
        "jz 2f\n\t"
        "decl %[count]\n\t"
        "pushl (%[first],%[count],4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movl %%esp, %[first]\n\t"  // esi survives the call
        "call *%[function]\n\t"
        "movl %%esp, %[function]\n\t"
        "subl %[first], %[function]\n\t"
        "movl %%edi, %%esp\n\t"  // the caller removes the slots
        : "=&a"(result), [function] "+c"(functionThenMoved), [count] "+d"(count),
          [first] "+S"(first)
        :
        : "edi", "memory", "cc");
    return {result, static_cast<int32_t>(functionThenMoved)};
}

// Garbage for the high bits of a narrow argument's slot. 0x00010000 would
// turn any slot index into one above 16 if it were taken whole.
constexpr std::array<uint32_t, 3> kHighBits{0xFFFF0000, 0xABCD0000, 0x00010000};

class CdeclAbiTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            cards_.push_back(sim::AddCard());
        }
    }

    // Calls as the host does and checks that the slots were left to it.
    static int32_t HostCall(uint32_t function, std::initializer_list<uint32_t> slots) {
        const StackCallResult call = CallWithStackSlots(function, slots);
        EXPECT_EQ(call.stackMovedByCallee, 0) << "the function removed its own arguments";
        return call.result;
    }

    std::vector<sim::CardId> cards_;
};

TEST_F(CdeclAbiTest, OpenAndCloseTakeTheSlotFromTheLowSixteenBits) {
    for (const uint32_t high : kHighBits) {
        for (const uint16_t slot : {uint16_t{0}, uint16_t{2}}) {
            SCOPED_TRACE(testing::Message() << std::hex << "slot argument 0x" << (high | slot));
            ASSERT_EQ(FindDevice(), 3);  // closing forgot the card
            EXPECT_EQ(HostCall(Address(&OpenZunDevice), {high | slot}), slot);
            EXPECT_EQ(SlotState(slot), SLOT_OPEN);
            EXPECT_EQ(sim::OpenHandles(cards_[slot]), 1);
            EXPECT_EQ(HostCall(Address(&CloseZunDevice), {high | slot}), 1);
            EXPECT_EQ(SlotState(slot), SLOT_EMPTY);
        }
    }
    EXPECT_EQ(sim::OpenHandles(), 0);
}

TEST_F(CdeclAbiTest, ParamCommandTakesSlotAndCodeFromTheLowBitsOfTheirSlots) {
    constexpr std::array<uint8_t, 14> params{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    struct Case {
        uint32_t slotArgument;
        uint32_t codeArgument;
        uint16_t slot;
        uint8_t code;
    };
    const Case cases[] = {
        {0xFFFF0001, 0xFFFFFF80, 1, 0x80},  // a code of 128 is no -128
        {0xABCD0002, 0xABCDEF5A, 2, 0x5A},
        {0x00010000, 0x00000100, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "slot 0x" << c.slotArgument << ", code 0x" << c.codeArgument);
        const std::size_t writesBefore = sim::Writes().size();
        EXPECT_EQ(
            HostCall(Address(&SetZunParam), {c.slotArgument, c.codeArgument, Slot(params.data())}),
            c.code);
        ASSERT_EQ(sim::Writes().size(), writesBefore + 1);
        const sim::WrittenReport& report = sim::Writes().back();
        EXPECT_EQ(report.card, cards_[c.slot]);
        EXPECT_THAT(report.bytes,
                    ElementsAre(0, c.slot, c.code, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
    }
}

TEST_F(CdeclAbiTest, RawExchangeAndBlockAcquisitionTakeTheSlotFromTheLowSixteenBits) {
    Bytes report(64, 0);
    report[0] = 0x5A;  // no report ID 0: the card's bytes arrive unshifted
    report[3] = 0x42;
    report[63] = 0x99;
    sim::SendReport(cards_[1], report);
    std::array<int32_t, 64> raw{};
    EXPECT_EQ(HostCall(Address(&GetZunOnce), {kHighBits[0] | 1, Slot(raw.data())}), 0x42);
    EXPECT_EQ(raw[3], 0x42);
    EXPECT_EQ(raw[63], 0x99);

    constexpr std::array<uint8_t, 16> rawData{16, 15, 14, 13, 12, 11, 10, 9,
                                              8,  7,  6,  5,  4,  3,  2,  1};
    EXPECT_EQ(HostCall(Address(&SetZunOnce), {kHighBits[1] | 2, Slot(rawData.data())}), 1);
    ASSERT_EQ(sim::Writes().size(), 1U);
    EXPECT_EQ(sim::Writes()[0].card, cards_[2]);
    EXPECT_THAT(sim::Writes()[0].bytes,
                ElementsAre(0, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1));

    FrameFields frame;
    frame.result = 7;
    frame.info1 = 0x31;
    sim::SendReport(cards_[1], AcquisitionFrame(frame));
    std::vector<int32_t> values(VORLAN_DATA_VALUES_MAX);
    std::array<int32_t, 5> info{};
    std::array<int32_t, 2> tailWords{};
    std::array<int32_t, 2> tailBytes{};
    EXPECT_EQ(HostCall(Address(&GetZunData),
                       {kHighBits[2] | 1, Slot(values.data()), 32, Slot(info.data()),
                        Slot(tailWords.data()), Slot(tailBytes.data())}),
              7);
    EXPECT_EQ(info[0], 7);
    EXPECT_EQ(info[1], 0x31);
    EXPECT_EQ(sim::PendingInput(cards_[1]), 0U);
}

TEST_F(CdeclAbiTest, ExportsWithoutNarrowArgumentsLeaveTheirSlotsToTheCaller) {
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE> list{};
    EXPECT_EQ(HostCall(Address(&FindDevice), {}), 3);
    EXPECT_EQ(HostCall(Address(&FindZunDevice), {Slot(list.data())}), 3);
    EXPECT_THAT(std::vector<uint8_t>(list.begin(), list.begin() + 12),
                ElementsAreArray({'V', 'o', 'r', 'l', 'a', 'n', ',', 'C', 'a', 'r', 'd', '\r'}));

    std::array<uint8_t, 10> name{};
    std::array<int32_t, 4> readings{};
    sim::SendReport(cards_[0], SensorFrame(2, 0x21, {0, 0, 0, 16}));  // DS18B20 at 1 degree
    EXPECT_EQ(HostCall(Address(&ZunSencer), {Slot(name.data()), Slot(readings.data())}), 0x21);
    EXPECT_THAT(std::vector<uint8_t>(name.begin(), name.begin() + 7),
                ElementsAreArray({'1', '8', 'B', '2', '0', '_', 'C'}));
    EXPECT_EQ(readings[0], 100);
}

}  // namespace
}  // namespace vorlan::test
