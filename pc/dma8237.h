// The 8237 DMA controller's first four (8-bit) channels. Channel c's address and count are
// ports 2c and 2c + 1, each written low byte then high byte through a flip-flop; its page
// register holds address bits 16..23.
#pragma once

#include <cstdint>

constexpr uint16_t kDmaStatus = 0x08;        // read: terminal-count and request bits
constexpr uint16_t kDmaCommand = 0x08;       // write
constexpr uint16_t kDmaRequest = 0x09;
constexpr uint16_t kDmaSingleMask = 0x0A;    // channel in bits 0-1, bit 2 masks it
constexpr uint16_t kDmaMode = 0x0B;          // channel in bits 0-1, transfer mode above
constexpr uint16_t kDmaClearFlipFlop = 0x0C;
constexpr uint16_t kDmaMasterClear = 0x0D;
constexpr uint16_t kDmaClearMask = 0x0E;
constexpr uint16_t kDmaAllMask = 0x0F;
constexpr uint8_t kDmaMaskBit = 0x04;
constexpr uint16_t kDmaPagePort[4] = {0x87, 0x83, 0x81, 0x82};
inline constexpr uint16_t dma_address_port(unsigned channel) { return static_cast<uint16_t>(2 * channel); }
inline constexpr uint16_t dma_count_port(unsigned channel) { return static_cast<uint16_t>(2 * channel + 1); }
