// Digitizer tablets.
#pragma once

#include <string_view>

namespace cnc {

// 0 done, else the reason it failed.
int tablet_open(std::string_view table_file, int driver, int port);
void tablet_close();

}  // namespace cnc
