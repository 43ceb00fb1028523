// The in-memory form of a mask, shared by the mask module and the mask
// editor. Not part of the library's interface: callers use masks.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/masks.h"
#include "common/windows.h"

namespace cnc {

struct MaskField {
  std::string default_text;  // at most field_width(field) characters
  FieldRecord field;
};

struct MaskRecord {
  std::string name;
  std::vector<uint16_t> exit_keys;
  uint16_t last_exit_key = 0;
  int16_t left = 0, right = 0, top = 0, bottom = 0;
  int16_t foreground = 0, background = 0;
  Window window = nullptr;
  std::vector<int16_t> tab_order;  // entry i: field number (1..F) at position i + 1
  std::vector<MaskField> fields;
  std::vector<MaskCaption> captions;
  std::vector<MaskLabel> labels;
};

// True when mask is a registered mask (absent and freed handles are not).
bool mask_live(const MaskRecord* mask);

}  // namespace cnc
