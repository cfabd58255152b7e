/*
 * Holds a whole S3M file as one byte image and answers lookups from it by offset. Both loaders
 * clear module_present first and set it once the bytes are in place, then prepare the samples if
 * an UltraSound was detected. The pointer tables have no fixed place: they are found from the
 * counts in the file's header. unpack_pattern expands one packed pattern at a time into
 * row_buffer, replacing the one before.
 */
#include "music/s3m.h"

#include <cstring>

#include "music/card.h"
#include "music/gus_out.h"
#include "music/s3m_format.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"

std::vector<uint8_t> module_image;
bool module_present = false;
uint8_t row_buffer[kRowBufferChannels * kRows * kCellBytes];

namespace {
uint8_t* transfer = nullptr;  // 32 KB of conventional memory that DOS reads the file into
}

void module_reset() {
    std::vector<uint8_t>().swap(module_image);
    module_present = false;
    std::memset(row_buffer, 0, sizeof row_buffer);
    transfer = nullptr;
}

bool module_areas_init() {
    transfer = data_area(32768);
    return transfer != nullptr;
}

bool load_module_bytes(const uint8_t* data, size_t size) {
    module_present = false;
    if (size > kMaxModuleSize) return false;
    module_image.assign(data, data + size);
    module_present = true;
    if (card.type == kCardGus) prepare_gus_samples(gus_upload);
    return true;
}

bool load_module(const char* name) {
    module_present = false;
    module_image.clear();
    if (!transfer) return false;
    const int handle = dos_open_file(name);
    if (handle == kNoHandle) return false;
    for (;;) {
        const unsigned got = dos_read_file(handle, transfer, 32768);
        if (got == 0) break;
        // Checked before the bytes are added, so the image stays within the limit; a file of
        // exactly 4 MB still loads.
        if (module_image.size() + got > kMaxModuleSize) {
            dos_close_file(handle);
            module_image.clear();
            return false;
        }
        module_image.insert(module_image.end(), transfer, transfer + got);
    }
    dos_close_file(handle);
    module_present = true;
    if (card.type == kCardGus) prepare_gus_samples(gus_upload);
    return true;
}

uint8_t module_u8(uint32_t offset) { return offset < module_image.size() ? module_image[offset] : 0; }
// Two checked bytes, so a value straddling the image's end keeps its low byte and gets 0 for the
// high one.
uint16_t module_u16(uint32_t offset) { return static_cast<uint16_t>(module_u8(offset) | (module_u8(offset + 1) << 8)); }
uint32_t module_u32(uint32_t offset) { return module_u16(offset) | (uint32_t{module_u16(offset + 2)} << 16); }

unsigned order_count() { return module_u16(s3m::kOrderCount); }
unsigned instrument_count() { return module_u16(s3m::kInstrumentCount); }
unsigned pattern_count() { return module_u16(s3m::kPatternCount); }
uint8_t order_entry(unsigned position) { return module_u8(s3m::kOrders + position); }

uint32_t instrument_header(unsigned instrument) {
    if (instrument == 0 || instrument > instrument_count()) return 0;
    // Instrument pointers follow the order list: with 10 orders, instrument 3 has its pointer at
    // 60h + 10 + 4 = 6Eh.
    const uint32_t pointer = module_u16(s3m::kOrders + order_count() + 2 * (instrument - 1));
    const uint32_t at = pointer * 16;
    // The whole 80-byte header must fit, which is what lets prepare_gus_samples write into it
    // without a check.
    return at + 0x50 <= module_image.size() ? at : 0;
}

uint32_t sample_offset(uint32_t header) { return uint32_t{module_u16(header + s3m::kSamplePointer)} * 16; }

void unpack_pattern(unsigned pattern) {
    // 0FFh marks a field that the pattern does not give.
    std::memset(row_buffer, 0xFF, sizeof row_buffer);
    if (pattern >= pattern_count()) return;
    const uint32_t pointer = module_u16(s3m::kOrders + order_count() + 2 * instrument_count() + 2 * pattern);
    // The 2 steps over the length word in front of the packed rows.
    uint32_t at = pointer * 16 + 2;
    for (unsigned row = 0; row < kRows && at < module_image.size(); ++row) {
        for (;;) {
            if (at >= module_image.size()) return;
            const uint8_t flag = module_image[at++];
            if (flag == 0) break;
            // Flag 63h means channel 3 with note, instrument and volume, three bytes in all. Five
            // channel bits reach 31 at most, so the cell stays inside row_buffer.
            uint8_t* c = cell(flag & s3m::kCellChannel, row);
            if (flag & s3m::kCellNote) {
                c[0] = module_u8(at);
                const uint8_t ins = module_u8(at + 1);
                c[1] = ins == 0 ? 0xFF : ins;
                at += 2;
            }
            if (flag & s3m::kCellVolume) c[2] = module_u8(at++);
            if (flag & s3m::kCellCommand) {
                c[3] = module_u8(at);
                c[4] = module_u8(at + 1);
                at += 2;
            }
        }
    }
}

void prepare_gus_samples(void (*upload)(uint32_t card_address, const uint8_t* data, uint32_t length)) {
    uint32_t address = 0;
    for (unsigned i = 1; i <= instrument_count(); ++i) {
        const uint32_t h = instrument_header(i);
        if (!h || module_u8(h + s3m::kInstrumentType) != s3m::kSampled) continue;
        uint32_t length = module_u32(h + s3m::kLength);
        if (length == 0) continue;
        const uint32_t at = sample_offset(h);  // read before the address overwrites it
        // This replaces the pointer that sample_offset reads, so the preparation can run only once
        // on a loaded image.
        for (unsigned k = 0; k < 4; ++k) module_image[h + s3m::kCardAddress + k] = static_cast<uint8_t>(address >> (8 * k));
        // Nothing is uploaded here and the address does not advance, so the next sample gets the
        // same one.
        if (at >= module_image.size()) continue;
        if (length > module_image.size() - at) length = static_cast<uint32_t>(module_image.size() - at);
        // Moves the centre from 80h to 0: 0FFh becomes 7Fh (+127) and 0 becomes 80h (-128).
        for (uint32_t k = 0; k < length; ++k) module_image[at + k] = static_cast<uint8_t>(module_image[at + k] - 0x80);
        if (upload) upload(address, module_image.data() + at, length);
        address += length;
    }
}
