// Digitizer tablets. The drivers arrive with the serial driver; until then
// opening a tablet succeeds without touching a device or the tablet table,
// so that the programs start on a machine configured with a tablet.
#include "common/tablet.h"

namespace cnc {

int tablet_open(std::string_view, int, int) { return 0; }

void tablet_close() {}

}  // namespace cnc
