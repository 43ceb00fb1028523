// Digitizer tablets. The drivers arrive with the serial driver; until then
// opening checks what it can without a device: the port, the driver number
// and that the tablet table can be read.
#include "common/tablet.h"

#include "host/file.h"

namespace cnc {

int tablet_open(std::string_view table_file, int driver, int port) {
  if (port != 1 && port != 2) return 6;
  host::File table = host::File::open(table_file, host::Mode::read);
  if (!table) return 1;
  if (driver > 4) return 5;
  return 0;
}

void tablet_close() {}

}  // namespace cnc
