/*
 * Reaches the extended memory driver by far calls, passing a service number in AX and arguments in
 * the other registers. xms_detect must succeed first, since it stores the entry point the other
 * calls go through and allocates the record that xms_move fills.
 */
#include "archive/xms_store.h"

#include "data/layout.h"
#include "pc/machine.h"
#include "pc/services.h"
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
    Regs r{.ax = kXmsInstalledCheck};
    pc_int(kIntMultiplex, r);
    if (lo(r.ax) != kXmsInstalled) return false;
    r = Regs{.ax = kXmsGetEntry};
    pc_int(kIntMultiplex, r);
    // Segment in the high word, offset in the low: ES C800h with BX 0010h gives C8000010h.
    xms_entry = (uint32_t{r.es} << 16) | r.bx;
    move_record = data_area(16);
    r = Regs{.ax = service(kXmsVersion)};
    call(r);  // the answer is not needed
    return true;
}

uint16_t xms_query_free() {
    Regs r{.ax = service(kXmsQueryFree)};
    call(r);
    return r.ax;
}

uint16_t xms_allocate(uint16_t kb) {
    Regs r{.ax = service(kXmsAllocate), .dx = kb};
    call(r);
    // AX is 1 on success, and only then is DX taken as the handle.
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
    Regs r{.ax = service(kXmsMove)};
    uint16_t seg, off;
    // The driver takes the record's address in DS:SI.
    pc_far(move_record, &seg, &off);
    r.ds = seg;
    r.si = off;
    call(r);
}

void xms_free(uint16_t handle) {
    Regs r{.ax = service(kXmsFree), .dx = handle};
    call(r);
}
