// An XMS driver: the calls a DOS program makes through the driver's far entry point, with the
// function number in AH. Results follow the published interface: AX = 1 for success, AX = 0
// with an error code in BL for failure.
#include <cstring>

#include "pc/services.h"
#include "pc/state.h"

namespace {

enum XmsError : uint8_t {
    kNotImplemented = 0x80,
    kNoMemory = 0xA0,
    kNoHandles = 0xA1,
    kBadHandle = 0xA2,
    kBadSourceHandle = 0xA3,
    kBadSourceOffset = 0xA4,
    kBadDestHandle = 0xA5,
    kBadDestOffset = 0xA6,
    kBadLength = 0xA7,
};

void fail(Regs& r, uint8_t code) {
    r.ax = 0;
    set_lo(r.bx, code);
}

uint32_t used_kb() {
    uint32_t kb = 0;
    for (const auto& b : g_machine->xms) if (b.used) kb += b.kb;
    return kb;
}

XmsBlock* block(uint16_t handle) {
    if (handle == 0 || handle > std::size(g_machine->xms)) return nullptr;
    XmsBlock& b = g_machine->xms[handle - 1];
    return b.used ? &b : nullptr;
}

// The move record at ds:si: length, source handle and offset, destination handle and offset.
// Handle 0 means conventional memory, addressed as segment:offset in one 32-bit value.
void move(Regs& r) {
    const uint32_t rec = linear(r.ds, r.si);
    const uint32_t length = pc_peek16(rec) | (uint32_t{pc_peek16(rec + 2)} << 16);
    const uint16_t src_handle = pc_peek16(rec + 4);
    const uint32_t src_offset = pc_peek16(rec + 6) | (uint32_t{pc_peek16(rec + 8)} << 16);
    const uint16_t dst_handle = pc_peek16(rec + 10);
    const uint32_t dst_offset = pc_peek16(rec + 12) | (uint32_t{pc_peek16(rec + 14)} << 16);
    if (length & 1) return fail(r, kBadLength);

    XmsBlock* src = nullptr;
    XmsBlock* dst = nullptr;
    uint32_t src_linear = 0, dst_linear = 0;
    if (src_handle != 0) {
        src = block(src_handle);
        if (!src) return fail(r, kBadSourceHandle);
        if (src_offset > src->data.size() || length > src->data.size() - src_offset)
            return fail(r, kBadSourceOffset);
    } else {
        src_linear = linear(static_cast<uint16_t>(src_offset >> 16), static_cast<uint16_t>(src_offset));
        if (src_linear + uint64_t{length} > kMemorySize) return fail(r, kBadSourceOffset);
    }
    if (dst_handle != 0) {
        dst = block(dst_handle);
        if (!dst) return fail(r, kBadDestHandle);
        if (dst_offset > dst->data.size() || length > dst->data.size() - dst_offset)
            return fail(r, kBadDestOffset);
    } else {
        dst_linear = linear(static_cast<uint16_t>(dst_offset >> 16), static_cast<uint16_t>(dst_offset));
        if (dst_linear + uint64_t{length} > kMemorySize) return fail(r, kBadDestOffset);
    }

    std::vector<uint8_t> staging;
    const uint8_t* from;
    if (src) {
        from = src->data.data() + src_offset;
    } else {
        staging.resize(length);
        pc_read(src_linear, staging.data(), length);
        from = staging.data();
    }
    if (dst) std::memmove(dst->data.data() + dst_offset, from, length);
    else pc_write(dst_linear, from, length);
    r.ax = 1;
}

}  // namespace

void xms_call(Regs& r) {
    auto& free_kb = g_machine->options.xms_free_kb;
    switch (hi(r.ax)) {
        case kXmsVersion:  // version: XMS 3.0, driver revision 1, HMA present
            r.ax = 0x0300;
            r.bx = 0x0001;
            r.dx = 0x0001;
            break;
        case kXmsQueryFree: {  // query free memory: largest block and total, in KB
            uint32_t left = free_kb > used_kb() ? free_kb - used_kb() : 0;
            r.ax = static_cast<uint16_t>(left > 0xFFFF ? 0xFFFF : left);
            r.dx = r.ax;
            set_lo(r.bx, 0);
            break;
        }
        case kXmsAllocate: {  // allocate DX KB
            if (used_kb() + r.dx > free_kb) return fail(r, kNoMemory);
            for (unsigned i = 0; i < std::size(g_machine->xms); ++i) {
                XmsBlock& b = g_machine->xms[i];
                if (b.used) continue;
                b.used = true;
                b.kb = r.dx;
                b.data.assign(size_t{r.dx} * 1024, 0);
                r.ax = 1;
                r.dx = static_cast<uint16_t>(i + 1);
                return;
            }
            return fail(r, kNoHandles);
        }
        case kXmsFree: {  // free handle DX
            XmsBlock* b = block(r.dx);
            if (!b) return fail(r, kBadHandle);
            *b = XmsBlock{};
            r.ax = 1;
            break;
        }
        case kXmsMove: move(r); break;
        default: fail(r, kNotImplemented); break;
    }
}

unsigned pc_xms_blocks_in_use() {
    unsigned n = 0;
    for (const auto& b : g_machine->xms) n += b.used;
    return n;
}

unsigned pc_dos_files_open() {
    unsigned n = 0;
    for (const DosFile& f : g_machine->files) n += f.fd >= 0;
    return n;
}
