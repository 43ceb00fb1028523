// Digitizer tablets on the host's serial devices.
#include "common/tablet.h"

#include <optional>
#include <vector>

#include "common/key_ring.h"
#include "common/tablet_models.h"
#include "common/testing.h"
#include "host/bell.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_device.h"

namespace cnc {
namespace {

struct Tablet {
  bool open = false;
  const TabletModel* model = nullptr;  // nullptr: driver 0, no device
  int port = 0;
  bool gone = false;
  std::optional<TabletReportAssembler> assembler;
  TabletDecoder decoder;
};

Tablet g_tablet;

// A byte for the tablet. One the device does not take in time is dropped,
// with a bell for the models that rang it. A device that has gone away
// takes nothing, and no bell rings for it.
void send(uint8_t byte) {
  if (g_tablet.model == nullptr || g_tablet.gone) return;
  if (host::serial_device_send(g_tablet.port, byte, TABLET_SEND_LIMIT) == host::SerialSend::timed_out &&
      g_tablet.model->bell_on_send_failure) {
    host::bell();
  }
}

// A pause on the monotonic clock. The event loop runs meanwhile, as the
// PC's interrupts went on during its waiting loops: reports that come in
// the meantime are decoded.
void pause(std::chrono::milliseconds length) {
  if (length.count() <= 0) return;
  host::MonotonicTime end = host::monotonic_now() + length;
  for (host::MonotonicTime now = host::monotonic_now(); now < end; now = host::monotonic_now()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    host::event_loop_wait(left);
  }
}

// A byte from the line: a report completed gives its key and its command.
// Line errors are not looked at (the drivers never did): the sync bit
// keeps the reports in step.
void on_input(const host::SerialInput& input) {
  if (!g_tablet.open || g_tablet.gone || !input.has_byte || !g_tablet.assembler) return;
  std::optional<TabletReport> report = g_tablet.assembler->feed(input.byte);
  if (!report) return;
  TabletDecoded decoded = g_tablet.decoder.decode(*report);
  if (decoded.command) send(*decoded.command);
  if (decoded.key != 0) key_put(decoded.key);
}

void on_gone() {
  g_tablet.gone = true;
  if (g_tablet.assembler) g_tablet.assembler->clear();
}

}  // namespace

int tablet_open(std::string_view table_file, int driver, int port) {
  tablet_close();
  if (port != 1 && port != 2) return TABLET_BAD_PORT;
  std::vector<TabletField> fields;
  if (!table_file.empty()) {
    int read = tablet_table_read(table_file, fields);
    if (read != TABLET_TABLE_OK) return read;
  }
  if (driver > 4) return TABLET_NO_DRIVER;
  const TabletModel* model = tablet_model(driver);
  Tablet tablet;
  tablet.model = model;
  if (model != nullptr) {
    tablet.port = port;
    tablet.assembler.emplace(model->sync, model->coordinate_bits);
    tablet.decoder = TabletDecoder(model->decoding, std::move(fields));
    if (host::serial_device_open(port, model->line, on_input, on_gone) != host::SerialOpen::opened) {
      return TABLET_NO_DEVICE;
    }
  } else {
    tablet.decoder = TabletDecoder(TabletDecoding{}, std::move(fields));
  }
  tablet.open = true;
  g_tablet = std::move(tablet);
  if (model == nullptr) return TABLET_OPENED;  // driver 0: no device
  for (const TabletStep& step : model->opening) {
    send(step.byte);
    pause(step.pause);
  }
  send(model->decoding.point_command);
  return TABLET_OPENED;
}

void tablet_close() {
  if (!g_tablet.open) return;
  if (g_tablet.model != nullptr) {
    send(g_tablet.model->decoding.point_command);
    send(g_tablet.model->closing);
    host::serial_device_close(g_tablet.port);
  }
  g_tablet = Tablet{};  // the fields and the state go
}

const TabletState& tablet_state() { return g_tablet.decoder.state(); }
int tablet_driver() { return g_tablet.open && g_tablet.model ? g_tablet.model->number : 0; }
bool tablet_gone() { return g_tablet.open && g_tablet.gone; }

void tablet_reset() {
  if (g_tablet.open && g_tablet.model != nullptr) {
    host::serial_device_close(g_tablet.port, std::chrono::milliseconds(0));
  }
  g_tablet = Tablet{};
}

}  // namespace cnc
