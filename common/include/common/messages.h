// Message boxes and message lines: how the programs tell the user things.
//
// A question box waits for one key and answers yes or no; an information
// box stays on the screen while the caller works and goes with its handle;
// a message line is one text centred in columns 3..76 of a screen row.
//
// Box texts are code page 437 strings in which "|" separates lines; at
// most four lines are shown, the fourth holding the rest of the text
// (separators included). Each box is a window with a double border and a
// blank column and row inside it, centred on column 40 from row 10 down.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/language.h"
#include "common/windows.h"

namespace cnc {

// Shows the question box (red on white, inverse), empties the key buffer,
// waits for a key and takes the box away. 1 for yes (Enter, or one of the
// yes letters: the first two characters of text 20/1), 0 for any other key
// and when the box cannot be shown (no key is read then).
int message_box(std::string_view text);

// Shows the information box (green on yellow, inverse) and returns it at
// once; the box stays until the caller lets the handle go. No window when
// it cannot be shown.
WindowHandle info_box(std::string_view text);

// Blanks columns 3..76 of the screen row (directly on the screen, in the
// screen's colours, over any window) and, when group and index are both
// non-zero, writes text group/index there, cut to 74 characters and
// centred.
void message_line(int16_t group, int16_t index, int row);
inline void message_line(TextRef text, int row) { message_line(text.group, text.index, row); }

// Writes the text on the screen row, cut to 74 characters and centred in
// columns 3..76 (nothing is blanked first).
void message_text_line(std::string_view text, int row);

// The yes letters looked up by the last question (text 20/1), empty before
// the first one.
std::string_view message_yes_letters();

}  // namespace cnc
