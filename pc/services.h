// The software services of the PC that the program calls and the machine answers: the
// interrupt numbers and the function numbers of DOS, the video and keyboard BIOS, the mouse
// driver and the XMS driver. A function number goes in AH (the mouse's in AX); `service`
// makes the AX of a call from it and the subfunction or argument in AL.
#pragma once

#include <cstdint>

constexpr uint16_t service(uint8_t function, uint8_t al = 0) { return static_cast<uint16_t>(function << 8 | al); }

// Interrupts.
constexpr uint8_t kIntVideo = 0x10;      // video BIOS
constexpr uint8_t kIntKeyboard = 0x16;   // keyboard BIOS
constexpr uint8_t kIntDos = 0x21;        // DOS
constexpr uint8_t kIntMultiplex = 0x2F;  // DOS multiplex: finds the XMS driver
constexpr uint8_t kIntMouse = 0x33;      // mouse driver

// DOS, interrupt 21h: AH.
enum DosFunction : uint8_t {
    kDosPutChar = 0x02,       // DL to the console
    kDosReadCharRaw = 0x07,   // a character without echo or Ctrl+C check
    kDosReadChar = 0x08,      // a character without echo
    kDosPutString = 0x09,     // DS:DX up to '$'
    kDosFlushAndRead = 0x0C,  // empties the keyboard buffer, then runs function AL
    kDosSetVector = 0x25,     // vector AL := DS:DX
    kDosGetTime = 0x2C,       // CH hours, CL minutes, DH seconds, DL hundredths
    kDosVersion = 0x30,
    kDosGetVector = 0x35,     // ES:BX := vector AL
    kDosCreate = 0x3C,        // DS:DX name, CX attributes
    kDosOpen = 0x3D,          // DS:DX name, AL access
    kDosClose = 0x3E,
    kDosRead = 0x3F,          // BX handle, CX count, DS:DX buffer
    kDosWrite = 0x40,
    kDosDelete = 0x41,
    kDosSeek = 0x42,          // AL method, CX:DX offset
    kDosResize = 0x4A,        // ES block, BX paragraphs
    kDosExit = 0x4C,          // AL exit code
    kDosGetPsp = 0x51,
    kDosGetPspToo = 0x62,     // the documented twin of 51h
};
constexpr uint8_t kSeekFromStart = 0, kSeekFromEnd = 2;
constexpr uint16_t kDosArchiveAttribute = 0x20;  // what a created file carries

// DOS multiplex, interrupt 2Fh: AX.
constexpr uint16_t kXmsInstalledCheck = 0x4300;  // AL = 80h when the driver is there
constexpr uint8_t kXmsInstalled = 0x80;
constexpr uint16_t kXmsGetEntry = 0x4310;        // ES:BX := the driver's entry point

// The XMS driver, called far at its entry point: AH.
enum XmsFunction : uint8_t {
    kXmsVersion = 0x00,
    kXmsQueryFree = 0x08,  // AX largest block, DX total, in KB
    kXmsAllocate = 0x09,   // DX KB; DX := handle
    kXmsFree = 0x0A,       // DX handle
    kXmsMove = 0x0B,       // DS:SI move structure
};

// Video BIOS, interrupt 10h: AH.
enum VideoFunction : uint8_t {
    kVideoSetMode = 0x00,      // AL mode; bit 7 keeps video memory
    kVideoSetCursor = 0x02,    // DH row, DL column
    kVideoGetCursor = 0x03,
    kVideoTeletype = 0x0E,     // AL character
    kVideoGetMode = 0x0F,
    kVideoDac = 0x10,          // AL: kDacWriteBlock or kDacReadBlock
    kVideoAlternate = 0x12,    // BL: kVideoRefresh
    kVideoWriteString = 0x13,  // AL 1: characters only, move the cursor
    kVideoVesa = 0x4F,         // AL: the VESA functions below
};
constexpr uint8_t kDacWriteBlock = 0x12, kDacReadBlock = 0x17;  // BX first, CX count, ES:DX table
constexpr uint8_t kVideoRefresh = 0x36;                          // AL 0 on, 1 off
constexpr uint8_t kRefreshOn = 0x00, kRefreshOff = 0x01;
constexpr uint8_t kWriteStringMoveCursor = 0x01;
// VESA (AH 4Fh): AL. A VESA BIOS answers AL = 4Fh; a BIOS without it leaves AL as it was.
constexpr uint8_t kVesaModeInfo = 0x01;     // CX mode, ES:DI the 256-byte block
constexpr uint8_t kVesaSetMode = 0x02;      // BX mode
constexpr uint8_t kVesaCurrentMode = 0x03;  // BX := mode
constexpr uint8_t kVesaWindow = 0x05;       // BH 0 sets, 1 gets; BL window; DX position
constexpr uint8_t kVesaAnswer = 0x4F;
constexpr uint16_t kVesaMode640x400 = 0x0100;

// Keyboard BIOS, interrupt 16h: AH.
enum KeyboardFunction : uint8_t {
    kKeyboardRead = 0x00,  // waits; AH scan code, AL character
    kKeyboardPeek = 0x01,  // ZF clear when a key waits
    kKeyboardShiftFlags = 0x02,
    kKeyboardReadExtended = 0x10,
    kKeyboardPeekExtended = 0x11,
};

// Mouse driver, interrupt 33h: AX.
enum MouseFunction : uint16_t {
    kMouseReset = 0x00,           // AX = FFFFh when a driver is there, BX buttons
    kMousePosition = 0x03,        // BX buttons, CX x, DX y
    kMouseSetPosition = 0x04,
    kMouseHorizontalRange = 0x07,
    kMouseVerticalRange = 0x08,
    kMouseSetSensitivity = 0x1A,
    kMouseGetSensitivity = 0x1B,
};
