// Tablet reports from the bytes of the line.
#include "common/tablet_report.h"

namespace cnc {

std::optional<TabletReport> TabletReportAssembler::feed(uint8_t byte) {
  bool sync = (byte & sync_) != 0;
  if (sync) {
    count_ = 0;  // a status byte always begins a report
  } else if (count_ == 0) {
    return std::nullopt;  // out of step: wait for a status byte
  }
  bytes_[count_++] = byte;
  if (count_ < 5) return std::nullopt;
  count_ = 0;
  // The bytes are combined as they come, without masking: coordinate bytes
  // lack the sync bit, so x and y stay below 2^14.
  TabletReport report;
  report.status = bytes_[0];
  report.x = static_cast<int16_t>((bytes_[2] << shift_) + bytes_[1]);
  report.y = static_cast<int16_t>((bytes_[4] << shift_) + bytes_[3]);
  return report;
}

}  // namespace cnc
