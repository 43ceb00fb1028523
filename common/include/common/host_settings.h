// The host settings of an installation: the file host.knf in the
// installation directory (the directory the programs start in), a
// configuration file of the usual form. DRIVE_A ... DRIVE_Z name the host
// directory of each drive of a DOS path, absolute or relative to the
// installation directory, as the host spells it. C: is the root of the
// host's file system when DRIVE_C is not named (or empty); every other
// drive is unusable until it is named. COM1 ... COM4 name the device of a
// serial port (a device path or a link to one; without it port n is
// /dev/ttyS(n-1)). Keys this version does not know are
// left to the versions that do.
//
// Every program reads it once at its start, before any DOS path is
// resolved (module_startup does so). The host layer keeps the drives; the
// file is read here, by the library's one reader of configuration files.
#pragma once

#include <string_view>

namespace cnc {

constexpr const char* HOST_SETTINGS_FILE = "host.knf";

enum class HostSettings {
  absent,  // no such file: the host's defaults stay
  read,    // read, and its drives given to the host layer (replacing any mapped before)
  failed,  // the file is there but cannot be read whole (a line without "=",
           // a read error): the drives are left as they were
};
HostSettings host_settings_read(std::string_view file_name = HOST_SETTINGS_FILE);

}  // namespace cnc
