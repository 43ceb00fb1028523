// The in-memory form of a mask, shared by the mask module and the mask
// editor. Not part of the library's interface: callers use masks.h.
#pragma once

#include <cstdint>
#include <string>

#include "common/mask_file.h"
#include "common/masks.h"
#include "common/windows.h"

namespace cnc {

// A registered mask: what its file describes, and what the registry and
// the editor keep beside it.
struct MaskRecord : MaskLayout {
  std::string name;
  uint16_t last_exit_key = 0;
  WindowHandle window;  // none while the mask is not open
};

// True when mask is a registered mask (absent and freed handles are not).
bool mask_live(const MaskRecord* mask);

}  // namespace cnc
