// The palette entries with a fixed meaning on the reader's screens. The background picture's
// palette gives them their look; every picture the builder makes keeps them as they are.
#pragma once

#include <cstdint>

constexpr uint8_t kTextColours[4] = {4, 0x68, 0x8A, 0x4B};  // the colour button's cycle, from 4
constexpr uint8_t kHighlightColour = 0x49;  // headings and the highlight mark
constexpr uint8_t kSecondHighlightColour = 0x53;  // the accent mark
constexpr uint8_t kShadowColour = 7;        // behind every menu glyph
// The highlight bar recolours what it covers: the shadow, the text and everything else.
constexpr uint8_t kBarShadowColour = 0x4C, kBarTextColour = 0x00, kBarColour = 0x4A;

// Every entry above, once each.
constexpr uint8_t kReaderColours[] = {kBarTextColour, kTextColours[0], kTextColours[1], kTextColours[2],
                                      kTextColours[3], kHighlightColour, kSecondHighlightColour, kShadowColour,
                                      kBarColour, kBarShadowColour};
