// The five-byte position reports of a digitizer tablet, put together from
// the bytes the tablet sends.
//
// A report is a status byte, which carries the model's sync bit, and four
// coordinate bytes (x low, x high, y low, y high) of 7 or 6 bits each,
// which never carry it. Bytes before a status byte are skipped one by one.
// A byte with the sync bit inside a report begins a new report: when a
// byte was lost on the line, the report it belonged to is dropped rather
// than finished with the first bytes of the next one (which would give a
// position made of two halves, and a wrong key).
//
// The assembler is pure: bytes in, reports out.
#pragma once

#include <cstdint>
#include <optional>

namespace cnc {

struct TabletReport {
  uint8_t status = 0;
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const TabletReport&) const = default;
};

class TabletReportAssembler {
 public:
  // sync: the sync bit of the status byte; coordinate_bits: 7 or 6.
  TabletReportAssembler(uint8_t sync, int coordinate_bits)
      : sync_(sync), shift_(coordinate_bits) {}

  // Takes the next byte; the report it completes, if any.
  std::optional<TabletReport> feed(uint8_t byte);
  // Bytes of the report begun so far (0 between reports).
  int pending() const { return count_; }
  // Drops the report begun.
  void clear() { count_ = 0; }

 private:
  uint8_t sync_;
  int shift_;
  uint8_t bytes_[5] = {};
  int count_ = 0;
};

}  // namespace cnc
