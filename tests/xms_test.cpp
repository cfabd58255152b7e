// The XMS driver model and the program's layer over it.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/xms_store.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "tests/support/machine_fixture.h"

namespace {

// TearDown shuts a machine down, so a test that calls pc_shutdown itself starts another before it
// ends.
class Xms : public ::testing::Test {
protected:
    void start(bool present = true, uint32_t free_kb = 15360) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.xms_present = present;
        o.xms_free_kb = free_kb;
        start_machine(o);
        data_areas_reset(0x2000);
        Regs r;
        r.ax = 0x0013;  // a mode whose window at A000h is plain video memory
        pc_int(0x10, r);
    }
    void TearDown() override { pc_shutdown(); }
};

TEST_F(Xms, DetectedThroughTheMultiplexInterrupt) {
    start(true);
    EXPECT_TRUE(xms_detect());
    EXPECT_EQ(xms_entry, kXmsEntry);
    pc_shutdown();
    start(false);
    EXPECT_FALSE(xms_detect());
}

// A block holds what is moved into it; moving it back reproduces the bytes exactly, also
// through the adapter area at A000h.
TEST_F(Xms, MovesRoundTripThroughABlock) {
    start();
    ASSERT_TRUE(xms_detect());
    uint16_t h = xms_allocate(320);
    ASSERT_NE(h, kNoXmsHandle);
    uint8_t* src = pc_ptr(0x5000, 0, 65536);
    // Adding i / 256 makes neighbouring 256-byte stretches differ, so data moved to or from the
    // wrong one is noticed.
    for (unsigned i = 0; i < 65536; ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 256);
    // Handle 0 stands for conventional memory, with the offset as segment:offset, here 5000:0000.
    // The 65,536 bytes at 262,144 end exactly at the block's 327,680.
    xms_move(65536, 0, 0x50000000, h, 4 * 65536);
    xms_move(45100, 0, 0x50000000, h, 0);
    uint8_t* dst = pc_ptr(0x6000, 0, 65536);
    xms_move(65536, h, 4 * 65536, 0, 0x60000000);
    EXPECT_EQ(std::memcmp(src, dst, 65536), 0);
    // Cleared so that the next comparison cannot pass on bytes left by the first move, and so that
    // the byte just past 45,100 shows an overrun.
    std::memset(dst, 0, 65536);
    xms_move(45100, h, 0, 0, 0x60000000);
    EXPECT_EQ(std::memcmp(src, dst, 45100), 0);
    EXPECT_EQ(dst[45100], 0);
    xms_move(4000, h, 0, 0, 0xA0000000);
    for (unsigned i = 0; i < 4000; i += 997) EXPECT_EQ(pc_peek(0xA0000 + i), src[i]);
}

struct MoveCase {
    const char* what;
    uint32_t length;
    bool bad_handle;
    uint32_t block_offset;
    uint8_t error;
};

TEST_F(Xms, RefusesBadMoves) {
    // In the last case the block holds 327,680 bytes and the move would run from 325,680 to
    // 329,680.
    const MoveCase cases[] = {
        {"odd length", 4001, false, 0, 0xA7},
        {"unknown handle", 4000, true, 0, 0xA5},
        {"past the block's end", 4000, false, 320 * 1024 - 2000, 0xA6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_TRUE(xms_detect());
        uint16_t h = xms_allocate(320);
        // The move record: length at 0, source handle at 4, source offset at 6, destination handle
        // at 10 and its offset at 12. The source stays zero, which is conventional memory.
        uint8_t* rec = pc_ptr(0x7000, 0, 16);
        std::memset(rec, 0, 16);
        std::memcpy(rec, &c.length, 4);
        uint16_t dest = c.bad_handle ? 0x0FFF : h;
        std::memcpy(rec + 10, &dest, 2);
        std::memcpy(rec + 12, &c.block_offset, 4);
        // Calls the driver's entry directly instead of xms_move, so that the failure in AX and the
        // error code in BL can be read.
        Regs r;
        r.ax = 0x0B00;
        r.ds = 0x7000;
        pc_call_far(xms_entry, r);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(lo(r.bx), c.error);
        pc_shutdown();
    }
    // Gives TearDown a machine to shut down after the loop has closed its own.
    start();
}

TEST_F(Xms, AllocationFailsWhenTooLittleIsFree) {
    start(true, 300);
    ASSERT_TRUE(xms_detect());
    EXPECT_EQ(xms_query_free(), 300);
    EXPECT_EQ(xms_allocate(320), kNoXmsHandle);
    // Moves and the free with the failed handle are refused and change nothing.
    pc_poke(0xA0000, 0x5A);
    xms_move(4000, kNoXmsHandle, 0, 0, 0xA0000000);
    EXPECT_EQ(pc_peek(0xA0000), 0x5A);
    Regs r;
    // Function 0Ah frees the handle in DX; A2h is the error for an invalid handle.
    r.ax = 0x0A00;
    r.dx = kNoXmsHandle;
    pc_call_far(xms_entry, r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(lo(r.bx), 0xA2);
}

TEST_F(Xms, FreeReturnsTheMemory) {
    start(true, 400);
    ASSERT_TRUE(xms_detect());
    uint16_t h = xms_allocate(320);
    ASSERT_NE(h, kNoXmsHandle);
    // 400 KB less the 320 allocated.
    EXPECT_EQ(xms_query_free(), 80);
    xms_free(h);
    EXPECT_EQ(xms_query_free(), 400);
}

}  // namespace
