// Feeds arbitrary bytes to a tablet model's report assembly and decoder, as
// the line would bring them. The first byte picks the model (1 to 4); the
// sheet is fixed. Checked: the reports are exactly those a plain reading
// finds (five bytes from a status byte, a status byte inside a report
// beginning anew); every key is a field's key or a shifted cursor code;
// the only commands are the model's point and stream commands, and they
// alternate (streaming begins once, ends once); the state follows every
// report.
#include <cstdint>
#include <set>
#include <vector>

#include "common/tablet_decoder.h"
#include "common/tablet_models.h"
#include "common/tablet_report.h"
#include "fuzz_check.h"

namespace {

std::vector<cnc::TabletField> sheet() {
  auto f = [](char kind, uint16_t code, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return cnc::TabletField{kind, x1, y1, x2, y2, code};
  };
  return {f('k', '1', 0, 0, 99, 99),   f('k', '2', 50, 50, 199, 199), f('r', 10, 200, 0, 299, 99),
          f('s', 0, 300, 0, 399, 99),  f('p', 28, 400, 0, 499, 99),   f('p', 'A', 500, 0, 599, 99),
          f('r', 13, 0, 200, 16383, 16383), f('x', 0, 600, 0, 699, 99)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int driver = data[0] % 4 + 1;
  const cnc::TabletModel* model = cnc::tablet_model(driver);
  FUZZ_CHECK(model != nullptr && model->number == driver);
  cnc::TabletReportAssembler assembler(model->sync, model->coordinate_bits);
  cnc::TabletDecoder decoder(model->decoding, sheet());
  const std::set<uint16_t> keys{'1', '2', 10, 28, 'A', 13, 206};

  std::vector<uint8_t> begun;  // the plain reading's report so far
  bool streaming = false;
  uint16_t reports = 0;
  for (size_t i = 1; i < size; ++i) {
    uint8_t byte = data[i];
    if (byte & model->sync) begun.clear();
    if (!begun.empty() || (byte & model->sync)) begun.push_back(byte);
    std::optional<cnc::TabletReport> report = assembler.feed(byte);
    FUZZ_CHECK(report.has_value() == (begun.size() == 5));
    if (!report) continue;
    int shift = model->coordinate_bits;
    FUZZ_CHECK(report->status == begun[0]);
    FUZZ_CHECK(report->x == begun[1] + (begun[2] << shift) && report->y == begun[3] + (begun[4] << shift));
    begun.clear();

    cnc::TabletDecoded out = decoder.decode(*report);
    ++reports;
    FUZZ_CHECK(decoder.state().reports == reports);
    FUZZ_CHECK(decoder.state().x == report->x && decoder.state().y == report->y);
    FUZZ_CHECK(out.key == 0 || keys.count(out.key) == 1);
    if (out.command) {
      uint8_t expected = streaming ? model->decoding.point_command : model->decoding.stream_command;
      FUZZ_CHECK(*out.command == expected);
      streaming = !streaming;
    }
    FUZZ_CHECK(decoder.streaming() == streaming);
  }
  FUZZ_CHECK(assembler.pending() == static_cast<int>(begun.size()));
  return 0;
}
