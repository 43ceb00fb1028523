// Digitizer tablets: a printed overlay sheet on the tablet stands in for
// the keyboard. Touching a field of the sheet with the pen and pressing
// its button puts the field's key (tablet_table.h) into the key ring.
//
// The tablet is on serial port 1 or 2, that is on the host device that
// COM1 or COM2 names in host.knf (host/serial_device.h). Its reports are
// received from the host event loop while the program waits, put together
// (tablet_report.h) and decoded (tablet_decoder.h). A device that goes
// away (an adapter pulled) ends the tablet: nothing more comes from it,
// the program goes on with the keyboard, and tablet_close only forgets it.
#pragma once

#include <string_view>

#include "common/tablet_decoder.h"

namespace cnc {

// Results of tablet_open, in the order it checks.
constexpr int TABLET_OPENED = 0;
constexpr int TABLET_BAD_PORT = 6;      // the port is not 1 or 2
// 1, 3, 2: the table (TABLET_TABLE_UNREADABLE, _EMPTY, _NO_REFERENCE)
constexpr int TABLET_NO_DRIVER = 5;     // a driver number above 4
constexpr int TABLET_NO_DEVICE = 4;     // the port's device cannot be opened

// Opens the tablet: checks the port, reads the tablet table (an empty name
// loads no fields: the tablet is opened but gives no keys), checks the
// driver, opens the port's device with the model's line, sends the
// model's opening sequence (it takes up to two seconds) and the point
// command. Driver 0 opens nothing, and is no error. An open tablet is
// closed first.
int tablet_open(std::string_view table_file, int driver, int port);
// Sends the point command and the model's closing byte, gives the device
// back and frees the fields. Nothing when no tablet is open.
void tablet_close();

// The tablet state: the last position, the pen's state bits, the count of
// reports since the tablet was opened.
const TabletState& tablet_state();
// The driver of the open tablet (0: none), and whether its device has gone
// away since it was opened.
int tablet_driver();
bool tablet_gone();

}  // namespace cnc
