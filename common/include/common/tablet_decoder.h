// The decoder every tablet driver hands its reports to: it keeps the
// tablet state and turns a press of the pen's button on a field of the
// tablet table into the field's key.
//
// Field kinds: 's' arms the shift for the next 'p' field and gives no key;
// 'r' repeats its key while the button is held: the tablet is switched to
// streaming (it then sends reports all the time), the first report gives
// the key, the next ones are held back until the model's repeat delay has
// passed, then every report gives it; 'p' repeats like 'r' and, with the
// shift armed, gives the shifted cursor key; every other kind gives its
// key once per report. Leaving a repeating field, or the sheet, switches
// the tablet back to point mode (one report per press).
//
// The decoder is pure: reports in, a key and the command for the tablet
// out; the driver puts the key into the key ring and sends the command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/tablet_report.h"
#include "common/tablet_table.h"

namespace cnc {

// What programs may read of the tablet.
constexpr uint8_t TABLET_IN_PROXIMITY = 1;
constexpr uint8_t TABLET_PRESSED = 2;
struct TabletState {
  int16_t x = 0, y = 0;  // the last position reported
  uint8_t bits = 0;      // TABLET_IN_PROXIMITY, TABLET_PRESSED
  uint16_t reports = 0;  // reports since the tablet was opened
  bool operator==(const TabletState&) const = default;
};

// What a model's reports mean and which commands switch it.
struct TabletDecoding {
  uint8_t proximity_mask = 0;  // set: the pen is out of proximity
  uint8_t button_mask = 0;     // set: the button is pressed
  uint8_t point_command = 0;   // one report per press
  uint8_t stream_command = 0;  // reports all the time
  int repeat_delay = 0;        // reports held back before a key repeats
  // Leaving streaming for an ordinary field gives no key (the HP tablet).
  bool stream_end_drops_key = false;
};

struct TabletDecoded {
  uint16_t key = 0;                  // 0: none
  std::optional<uint8_t> command;    // to send to the tablet
  bool operator==(const TabletDecoded&) const = default;
};

class TabletDecoder {
 public:
  TabletDecoder() = default;
  TabletDecoder(const TabletDecoding& decoding, std::vector<TabletField> fields)
      : decoding_(decoding), fields_(std::move(fields)) {}

  TabletDecoded decode(const TabletReport& report);

  const TabletState& state() const { return state_; }
  bool streaming() const { return streaming_; }
  bool shifted() const { return shift_; }
  std::span<const TabletField> fields() const { return fields_; }

 private:
  const TabletField* field_at(int16_t x, int16_t y) const;

  TabletDecoding decoding_;
  std::vector<TabletField> fields_;
  TabletState state_;
  bool streaming_ = false;
  bool shift_ = false;
  int repeats_ = 0;  // reports of the repeating field since its first
  uint16_t last_key_ = 0;
};

}  // namespace cnc
