// What the adapter test of the setup program asks the PC about its video
// adapter: the video BIOS's state information (service 1Bh) and display
// combination (service 1Ah), the EGA information (service 12h), the current
// video mode (service 0Fh), two bytes of the BIOS data area, a few bytes of
// the video ROM, and the monochrome adapter's status port.
//
// There is no video BIOS here. The answers are those of a PC with a VGA:
// an EGA-class BIOS that fills the state information, active display code
// 8 (VGA with an analogue colour display), video mode 3, the ROM signature
// 0x55 0xAA with "IBM" at offset 0x1E, and a status port whose bit 7 (the
// Hercules vertical retrace) never changes. The raster that stands in for
// every adapter is shown like a VGA screen, so that is what the test finds.
// Tests set other answers through host/testing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

// Size of the buffer service 1Bh fills.
constexpr std::size_t VIDEO_STATE_BYTES = 64;

// Service 1Bh with BX = 0: fills the buffer with the state information, or
// leaves it as it is when the BIOS has no such service (before the VGA).
void video_bios_state_information(std::span<uint8_t, VIDEO_STATE_BYTES> buffer);
// Service 1Ah with AL = 0: the active display code (BL).
uint8_t video_bios_display_combination();
// Service 12h with BL = 10h: the EGA information; the test takes nothing
// from its registers, only from the BIOS data area afterwards.
void video_bios_ega_information();
// Service 0Fh: the current video mode (AL).
uint8_t video_bios_current_mode();

// A byte of the BIOS data area, segment 0040h (0x87 and 0x88: the EGA's
// information and switch bytes; other offsets read 0).
uint8_t bios_data_byte(uint16_t offset);
// A byte of the video ROM, segment C000h (0, 1 and 0x1E..0x20 answered;
// other offsets read 0).
uint8_t video_rom_byte(uint16_t offset);
// A read of the monochrome status port 0x3BA.
uint8_t video_status_port();

}  // namespace host
