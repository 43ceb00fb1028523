// The tool book (toolbook): keeps the tools of the milling tool file
// "fraeser.wzd". A menu screen offers four commands, each worked through
// masks: browse the tools, add a tool, change a tool, delete a tool. The
// program ends by handing over to the launcher or to the milling module.
//
// Its masks come from the mask directory (MASKDIR of "fnc.knf"): wzdef.msk
// (the menu screen), show.msk (the tool form) and num.msk (the tool-number
// prompt). Its texts are groups 2, 81 to 84 of its language file (those
// it shows itself by name in toolbook_texts.h).
#pragma once

#include <string>
#include <string_view>

#include "common/masks.h"
#include "common/recfile.h"
#include "common/tool.h"

namespace toolbook {

// Return codes of the tool book's own failures.
inline constexpr int RC_TOOL_FILE = 1;  // the tool file cannot be opened
inline constexpr int RC_MASK = 2;       // a mask file is missing or unreadable

// Module codes.
inline constexpr int16_t MODULE_TOOLBOOK = 25;
inline constexpr int16_t MODULE_MILLER = 21;

inline constexpr const char* LANGUAGE_BASE = "toolbook";
inline constexpr const char* CONFIG_FILE = "fnc.knf";

// Mask files and the names they are registered under.
struct MaskFile {
  const char* file;
  const char* name;
};
inline constexpr MaskFile MENU_MASK{"wzdef.msk", "wzd"};
inline constexpr MaskFile FORM_MASK{"show.msk", "sho"};
inline constexpr MaskFile NUMBER_MASK{"num.msk", "num"};

// Fields of the tool form.
enum FormField : int {
  FIELD_NAME = 1,
  FIELD_SECOND_LENGTH = 2,
  FIELD_FIRST_LENGTH = 3,
  FIELD_FIRST_DIAMETER = 4,
  FIELD_SECOND_DIAMETER = 5,
  FIELD_KIND = 6,
};

// Whether a tool number (as tool_number_key gives it) may not be changed
// or deleted: the zero tool and the MAX tool, which the tool book keeps
// itself. Every tool number 001 to 999 may be.
bool number_reserved(std::string_view key);

// The tool into the form (defaults and values): the name, the lengths, the
// diameters (twice the radii) as "%07.3f", the kind as "%02d".
void tool_to_form(cnc::Mask form, const cnc::ToolRecord& tool);
// The form into the tool: a field whose text does not start with a number
// leaves its member as it was; a decimal comma counts as a point. The
// radius code follows from the two radii.
void form_to_tool(cnc::Mask form, cnc::ToolRecord& tool);
// The empty form: every field blank.
void clear_form(cnc::Mask form);

// The tool the browse starts on: the first tool of the file, the zero and
// the MAX tool aside. A file without tools starts on the zero tool, or on
// nothing ("") when it lacks that too.
std::string first_tool(cnc::RecordFile* file);

// The next (direction +1) or previous (-1) tool from the key current,
// skipping the zero and the MAX tool and wrapping around the ends. For a
// key that is not in the file, the next tool is the first one above it
// and the previous one the last one below it. current itself when the file
// holds no other tool.
std::string step_tool(cnc::RecordFile* file, const std::string& current, int direction);

// Runs the tool book with its command line. Never returns: it ends by
// starting the launcher (or the milling module).
[[noreturn]] void run(int argc, char** argv, bool use_terminal);

}  // namespace toolbook
