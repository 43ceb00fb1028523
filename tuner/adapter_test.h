// The adapter test of the video page: what the PC reports about its video
// adapter, compared with the adapter the user chose.
//
// The detection asks the video BIOS (through host/video_bios.h) in the
// order an adapter of each generation answers: an EGA-class BIOS and its
// display combination code, the EGA's switch bytes, the Hercules card's
// retrace bit on port 0x3BA, and finally the video mode (anything but the
// monochrome mode 7 counts as a CGA). The detected code then follows from
// the detection and the chosen code: a VGA also passes for a chosen MCGA,
// CGA or EGA, an MCGA or EGA for a chosen CGA.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tuner {

// What the detection found: 0 nothing, 2 Hercules, 3 MCGA class, 4 CGA,
// 5 EGA, 6 VGA, 4711 an EGA on a monochrome display.
inline constexpr int DETECTED_NOTHING = 0;
inline constexpr int DETECTED_EGA_MONO = 4711;
int adapter_detect();

// The detected driver code r for the detection d and the chosen driver
// code c.
int adapter_detected_code(int detected, int chosen_code);

// The name shown for a detected code: HERCULES, MCGA, EGA, VGA, else CGA.
std::string adapter_detected_name(int detected_code);
// The long name of an adapter name (OLIVETTI-COLOR, HERCULES,
// OLIVETTI-MONOCHROM, EGA, MCGA, VGA, else CGA).
std::string adapter_long_name(std::string_view name);

struct AdapterVerdict {
  int chosen_code = 0;
  int detected_code = 0;
  bool passes = false;
  std::string detected_name;  // the name offered when it does not pass
};
// Runs the detection for the chosen adapter name.
AdapterVerdict adapter_verdict(std::string_view chosen_name);

// The whole test: the chosen name when it passes; otherwise the window
// that names both adapters: the continue key keeps the chosen name, Enter
// takes the detected one; Esc gives nothing (the page is cancelled).
std::optional<std::string> adapter_test(std::string_view chosen_name);

}  // namespace tuner
