#include "host/video_bios.h"

#include <algorithm>

#include "host/testing.h"

namespace host {
namespace {

struct BiosState {
  VideoBiosAnswers answers;
  int changes_left = 0;
  bool retrace = false;
  long status_reads = 0;
};

BiosState& state() {
  static BiosState s;
  return s;
}

}  // namespace

void video_bios_state_information(std::span<uint8_t, VIDEO_STATE_BYTES> buffer) {
  const VideoBiosAnswers& a = state().answers;
  if (!a.state_information) return;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  // The far pointer to the static functionality table (here: in the ROM),
  // the current mode, the columns, the rows - 1, and the display codes.
  buffer[0] = 0x10;
  buffer[2] = 0x00;
  buffer[3] = 0xC0;
  buffer[4] = a.video_mode;
  buffer[5] = 80;
  buffer[0x22] = 24;
  buffer[0x25] = a.display_code;
  buffer[0x27] = 16;  // colours
}

uint8_t video_bios_display_combination() { return state().answers.display_code; }

void video_bios_ega_information() {}

uint8_t video_bios_current_mode() { return state().answers.video_mode; }

uint8_t bios_data_byte(uint16_t offset) {
  const VideoBiosAnswers& a = state().answers;
  if (offset == 0x87) return a.ega_information;
  if (offset == 0x88) return a.ega_switches;
  return 0;
}

uint8_t video_rom_byte(uint16_t offset) {
  const VideoBiosAnswers& a = state().answers;
  if (offset == 0) return a.rom_first;
  if (offset == 1) return a.rom_second;
  if (offset >= 0x1E && offset <= 0x20) {
    const size_t i = offset - 0x1E;
    return i < a.rom_vendor.size() ? static_cast<uint8_t>(a.rom_vendor[i]) : 0;
  }
  return 0;
}

uint8_t video_status_port() {
  BiosState& s = state();
  ++s.status_reads;
  const uint8_t value = s.retrace ? 0x80 : 0x00;
  // The next read sees the next change of the retrace bit, while there are any.
  if (s.changes_left > 0) {
    s.retrace = !s.retrace;
    --s.changes_left;
  }
  return value;
}

void video_bios_set(const VideoBiosAnswers& answers) {
  BiosState& s = state();
  s.answers = answers;
  s.changes_left = answers.status_changes;
  s.retrace = false;
  s.status_reads = 0;
}

void video_bios_reset() { video_bios_set(VideoBiosAnswers{}); }

long video_status_reads() { return state().status_reads; }

}  // namespace host
