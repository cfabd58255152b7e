#include "archive/xms_store.h"

#include "data/layout.h"
#include "pc/machine.h"
#include "startup/memory.h"

uint32_t xms_entry = 0;
uint16_t xms_handle = kNoXmsHandle;

namespace {
uint8_t* move_record = nullptr;

void call(Regs& r) { pc_call_far(xms_entry, r); }
}  // namespace

void xms_store_reset() {
    xms_entry = 0;
    xms_handle = kNoXmsHandle;
    move_record = nullptr;
}

bool xms_detect() {
    Regs r{.ax = 0x4300};
    pc_int(0x2F, r);
    if (lo(r.ax) != 0x80) return false;
    r = Regs{.ax = 0x4310};
    pc_int(0x2F, r);
    xms_entry = (uint32_t{r.es} << 16) | r.bx;
    move_record = data_area(16);
    r = Regs{};
    call(r);  // function 00h, get version; the answer is not needed
    return true;
}

uint16_t xms_query_free() {
    Regs r{.ax = 0x0800};
    call(r);
    return r.ax;
}

uint16_t xms_allocate(uint16_t kb) {
    Regs r{.ax = 0x0900, .dx = kb};
    call(r);
    return r.ax == 1 ? r.dx : kNoXmsHandle;
}

void xms_move(uint32_t length, uint16_t source_handle, uint32_t source_offset,
              uint16_t dest_handle, uint32_t dest_offset) {
    if (!move_record) return;
    layout::put32(move_record, length);
    layout::put16(move_record + 4, source_handle);
    layout::put32(move_record + 6, source_offset);
    layout::put16(move_record + 10, dest_handle);
    layout::put32(move_record + 12, dest_offset);
    Regs r{.ax = 0x0B00};
    uint16_t seg, off;
    pc_far(move_record, &seg, &off);
    r.ds = seg;
    r.si = off;
    call(r);
}

void xms_free(uint16_t handle) {
    Regs r{.ax = 0x0A00, .dx = handle};
    call(r);
}
