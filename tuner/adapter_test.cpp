/*
 * Decides whether the adapter the PC reports can serve as the one the user chose, and asks the
 * user when it cannot. adapter_test gets a verdict first; the verdict runs the hardware probes,
 * then bends their result towards the chosen code, so that equal codes mean a pass. The probes run
 * from the most specific to the most general, each later one only where the earlier ones left the
 * answer open. On a mismatch a window offers both names, and the key pressed picks the name
 * returned.
 */
#include "adapter_test.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/graphics.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/strutil.h"
#include "common/windows.h"
#include "host/video_bios.h"
#include "video_texts.h"

namespace tuner {

using namespace cnc;

namespace {

using StateBuffer = std::array<uint8_t, host::VIDEO_STATE_BYTES>;

bool filled(const StateBuffer& buffer) {
  return std::any_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b != 0; });
}

// Service 1Bh into a buffer of zeros: whether the BIOS filled it.
bool state_information() {
  StateBuffer buffer{};
  host::video_bios_state_information(buffer);
  return filled(buffer);
}

bool ega_class_bios() {
  if (state_information()) return true;
  const bool signature = host::video_rom_byte(0) == 0x55 || host::video_rom_byte(1) == 0xAA;
  const bool ibm = host::video_rom_byte(0x1E) == 'I' && host::video_rom_byte(0x1F) == 'B' &&
                   host::video_rom_byte(0x20) == 'M';
  return signature && ibm;
}

// A code not listed gives DETECTED_NOTHING, which sends adapter_detect on to the retrace test and
// the video mode.
int from_display_code(uint8_t code) {
  switch (code) {
    case 2: return 4;
    case 4: return 5;
    case 7: case 11: case 12: return 3;
    case 8: return 6;
    default: return DETECTED_NOTHING;
  }
}

int from_ega_switches() {
  host::video_bios_ega_information();
  host::video_bios_current_mode();
  const uint8_t information = host::bios_data_byte(0x87);
  // Only the low four bits hold the switches: a byte of 0xF9 gives 9 and so code 5, unless the
  // test for monochrome below comes first.
  const uint8_t switches = host::bios_data_byte(0x88) & 0x0F;
  if ((information & 0x02) != 0 || switches == 0x0B) return DETECTED_EGA_MONO;
  if (switches == 8) return 4;
  if (switches == 9) return 5;
  return DETECTED_NOTHING;
}

// Ten changes of the retrace bit within 32768 reads: a Hercules card.
bool hercules_retrace() {
  // Changes are counted, not levels: a bit that stays put uses up all the reads and gives false.
  uint8_t last = host::video_status_port() & 0x80;
  int changes = 0;
  for (int i = 0; i < 32768; ++i) {
    const uint8_t now = host::video_status_port() & 0x80;
    if (now != last && ++changes == 10) return true;
    last = now;
  }
  return false;
}

}  // namespace

int adapter_detect() {
  int d = DETECTED_NOTHING;
  if (ega_class_bios()) d = state_information() ? from_display_code(host::video_bios_display_combination())
                                                : from_ega_switches();
  // DETECTED_EGA_MONO is provisional here: a moving retrace bit turns it into 2. Otherwise it
  // stays, and adapter_detected_code maps it to 0.
  if ((d == DETECTED_NOTHING || d == DETECTED_EGA_MONO) && hercules_retrace()) d = 2;
  if (d == DETECTED_NOTHING && host::video_bios_current_mode() != 7) d = 4;
  return d;
}

// Gives back the chosen code where the detected adapter can stand in for it. Detected 6 with
// chosen 4 gives 4, a pass; detected 6 with chosen 2 stays 6, a mismatch.
int adapter_detected_code(int detected, int chosen_code) {
  switch (detected) {
    case 2: return 2;
    case 4: return 4;
    case 3:
    case 5: return chosen_code == 4 ? 4 : detected;
    case 6: return chosen_code >= 3 && chosen_code <= 5 ? chosen_code : 6;
    default: return 0;
  }
}

// Code 0, nothing usable detected, also ends up as CGA, so the window has a name to offer.
std::string adapter_detected_name(int detected_code) {
  switch (detected_code) {
    case 2: return "HERCULES";
    case 3: return "MCGA";
    case 5: return "EGA";
    case 6: return "VGA";
    default: return "CGA";
  }
}

std::string adapter_long_name(std::string_view name) {
  if (name.starts_with("F_OL")) return "OLIVETTI-COLOR";
  if (name.starts_with("HERC")) return "HERCULES";
  if (name.starts_with("OLIV")) return "OLIVETTI-MONOCHROM";
  for (const char* same : {"EGA", "MCGA", "VGA"}) {
    if (name.starts_with(same)) return same;
  }
  return "CGA";
}

AdapterVerdict adapter_verdict(std::string_view chosen_name) {
  AdapterVerdict v;
  v.chosen_code = graphics_driver_code(chosen_name);
  v.detected_code = adapter_detected_code(adapter_detect(), v.chosen_code);
  v.passes = v.detected_code == v.chosen_code;
  v.detected_name = adapter_detected_name(v.detected_code);
  return v;
}

std::optional<std::string> adapter_test(std::string_view chosen_name) {
  const AdapterVerdict v = adapter_verdict(chosen_name);
  if (v.passes) return std::string(chosen_name);

  const std::string chosen = adapter_long_name(chosen_name);
  const std::string detected = adapter_long_name(v.detected_name);
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {1, language_text(TEXT_MISMATCH_TITLE)},
      {3, format_text(language_text(TEXT_MISMATCH_CHOSEN), {chosen})},
      {4, language_text(TEXT_MISMATCH_3)},
      {5, language_text(TEXT_MISMATCH_4)},
      {6, language_text(TEXT_MISMATCH_5)},
      {9, format_text(language_text(TEXT_MISMATCH_KEEP), {chosen})},
      {10, format_text(language_text(TEXT_MISMATCH_TAKE), {detected})},
  };
  // As wide as the longest row as shown, with the names filled in.
  size_t longest = 0;
  for (const Row& r : rows) longest = std::max(longest, r.text.size());
  // Half the width around column 39. A longest row of 40 gives (46 + 10) / 2 = 28, so columns 11
  // to 67; the cap of 64 limits it to 37, columns 2 to 76.
  const int half = (static_cast<int>(std::min<size_t>(longest + 6, 64)) + 10) / 2;
  WindowHandle window(window_create(39 - half, 6, 39 + half, 19, 15, 0, 0));
  Window w = window.get();
  window_frame(w);
  for (const Row& r : rows) window_title(w, r.row, r.text);
  for (;;) {
    const uint16_t key = key_wait_fresh();
    // The name goes back as it was passed in, not in the long form the window shows.
    if (key == KEY_CONT) return std::string(chosen_name);
    if (key == KEY_ENTER) return v.detected_name;
    // Esc, and a keyboard that is gone, cancel.
    if (key == KEY_ESCAPE || key == KEY_NONE) return std::nullopt;
  }
}

}  // namespace tuner
