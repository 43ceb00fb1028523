// The host settings of an installation (host.knf).
#include "common/host_settings.h"

#include <string>
#include <vector>

#include "common/config.h"
#include "host/dospath.h"
#include "host/file.h"
#include "host/serial_device.h"

namespace cnc {

HostSettings host_settings_read(std::string_view file_name) {
  if (!host::file_exists(file_name)) return HostSettings::absent;
  std::vector<ConfigPair> pairs;
  if (!config_read_pairs(file_name, pairs)) return HostSettings::failed;
  // Read whole: the named drives replace whatever was mapped.
  host::drive_unmap_all();
  host::serial_device_names_clear();
  for (const ConfigPair& p : pairs) {
    const std::string_view key = p.key;
    // COM1 ... COM4: the device of a serial port.
    if (key.size() == 4 && key.starts_with("COM") && key[3] >= '1' && key[3] <= '4') {
      host::serial_device_name_set(key[3] - '0', p.value);
      continue;
    }
    if (key.size() != 7 || !key.starts_with("DRIVE_")) continue;
    const char letter = key[6];
    if (letter < 'A' || letter > 'Z' || p.value.empty()) continue;
    host::drive_map(letter, p.value);
  }
  return HostSettings::read;
}

}  // namespace cnc
