// Masks: screen forms described by mask files.
//
// A mask is a window (windows.h) with fixed texts and input fields. It is
// read from a mask file (".msk" in the mask directory, the configuration
// key MASKDIR) and registered under a name; programs find it by that name
// and then open it, set values, edit it (mask_edit, with the field editor
// of fields.h), read the values back and close it.
//
// The mask file and its reader are in mask_file.h. A caption shows the
// language file's text (group, index) when both are at least 0 and the
// file holds that text, else its literal text; both cut to the caption's
// length.
//
// A Mask is a handle owned by the mask registry; an absent handle (nullptr),
// or one of a mask that has been freed, is accepted by every operation and
// does nothing. Fields are numbered 1..F in file order, captions 1..C and
// labels 1..L; tab-order positions 1..F.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "common/mask_file.h"
#include "common/region.h"
#include "common/screen.h"
#include "common/windows.h"

namespace cnc {

struct MaskRecord;
using Mask = MaskRecord*;

// ---- loading and the registry -------------------------------------------------

// Reads the mask file (DOS path, in text mode, with MaskFileReader) and
// registers the mask under name, replacing a mask of the same name (which
// is freed). 1 done; 0 when the file cannot be opened or is refused
// (nothing is registered then, and a mask already registered under the
// name stays).
int mask_load(std::string_view path, std::string_view name);
// The registered mask of that name (byte-wise comparison), or none.
Mask mask_find(std::string_view name);
// Frees every registered mask (destroying the window of one that is still
// open) and empties the registry.
void mask_free_all();
// How many masks are registered.
int mask_registered_count();
// Takes every registered mask's captions from the language file again (a
// program that loaded another language file): a caption whose text the new
// file holds shows it; the others keep what they showed. Open windows are
// not drawn again.
void mask_retake_captions();

// ---- window and drawing -------------------------------------------------------

// Opens the mask's window (window_create with its rectangle and colours,
// style 0) and writes every caption, then every label; values are not
// drawn. A mask that is open already gets a new window in place of its old
// one. When the window cannot be created the mask stays closed.
void mask_open(Mask mask);
// Destroys the mask's window and forgets it.
void mask_close(Mask mask);
// A double-line frame on the outermost cells of the window.
void mask_draw_frame(Mask mask);
// Writes the value of every field, in tab order, padded with blanks to the
// field's width.
void mask_show_values(Mask mask);
// With flag non-zero, every field's default text becomes its value.
void mask_reset_values(Mask mask, int flag);

// Edits the mask until an exit key is pressed: the fields in tab order from
// the start position (1..F), with the field editor. With reset non-zero the
// defaults become the values first. A mask without fields, or a start
// position outside 1..F, returns at once with exit key 0. A mask with no
// exit keys is never left.
void mask_edit(Mask mask, int reset, int start_position);
// The exit key that ended the last mask_edit (0 before the first); -1 for
// no mask.
int mask_exit_key(Mask mask);

// ---- values and defaults ------------------------------------------------------

// Copies the field's value into buffer (and returns it); empty for no mask
// or no such field.
std::string& mask_get_value(Mask mask, int field, std::string& buffer);
// Stores the text, cut to the field's width, as the value. The first form
// cuts the caller's text too. 1 done, 0 no such field.
int mask_set_value(Mask mask, int field, std::string& text);
int mask_set_value(Mask mask, int field, std::string_view text);
// Likewise for the default text.
std::string& mask_get_default(Mask mask, int field, std::string& buffer);
int mask_set_default(Mask mask, int field, std::string& text);
int mask_set_default(Mask mask, int field, std::string_view text);

// ---- position and colours -----------------------------------------------------

// Moves the rectangle and every field, caption and label so that the
// window's top-left corner is (left, top). An open window is not moved.
void mask_move(Mask mask, int left, int top);
// Store the colour and hand both colours to the open window (later writes).
void mask_set_foreground(Mask mask, int colour);
void mask_set_background(Mask mask, int colour);

// ---- fields -------------------------------------------------------------------
//
// Getters of numbers answer -1 for no such field, those of sign, flags and
// fill character 0. Setters answer 1 done, 0 no such field (or a value
// outside the member's range: a negative length). Coordinates are screen
// cells.

int mask_field_count(Mask mask);
// The field number at a tab-order position, -1 outside 1..F.
int mask_tab_field(Mask mask, int position);
// The field's record itself, for callers that drive field_edit; nullptr for
// no such field. Keep value within field_width().
FieldRecord* mask_field(Mask mask, int field);

int mask_get_field_column(Mask mask, int field);
int mask_set_field_column(Mask mask, int field, int column);
int mask_get_field_row(Mask mask, int field);
int mask_set_field_row(Mask mask, int field, int row);
// Changing length or sign cuts value and default text to the new width.
int mask_get_field_length(Mask mask, int field);
int mask_set_field_length(Mask mask, int field, int length);
int mask_get_field_sign(Mask mask, int field);
int mask_set_field_sign(Mask mask, int field, int sign);  // stored as 0 or 1
int mask_get_field_flags(Mask mask, int field);
int mask_set_field_flags(Mask mask, int field, int flags);
int mask_get_field_fill(Mask mask, int field);
int mask_set_field_fill(Mask mask, int field, int fill);
int mask_set_field_start_mode(Mask mask, int field, int start_mode);
int mask_get_field_exit_key(Mask mask, int field);
int mask_get_field_exit_reason(Mask mask, int field);

// Inserts a field at number position (1..F+1; the following ones move up
// by one) with the given record (screen coordinates) and default text,
// both value and default cut to its width; deleting removes field number
// field. Both reset the tab order to 1..F. 1 done, 0 not.
int mask_insert_field(Mask mask, int position, const FieldRecord& field,
                      std::string_view default_text);
int mask_delete_field(Mask mask, int field);

// ---- captions -----------------------------------------------------------------

int mask_caption_count(Mask mask);
int mask_get_caption_column(Mask mask, int caption);
int mask_set_caption_column(Mask mask, int caption, int column);
int mask_get_caption_row(Mask mask, int caption);
int mask_set_caption_row(Mask mask, int caption, int row);
int mask_get_caption_length(Mask mask, int caption);
// A shorter length cuts the text.
int mask_set_caption_length(Mask mask, int caption, int length);
// Changing the text reference does not fetch a new text.
int mask_get_caption_group(Mask mask, int caption);
int mask_set_caption_group(Mask mask, int caption, int group);
int mask_get_caption_index(Mask mask, int caption);
int mask_set_caption_index(Mask mask, int caption, int index);
std::string mask_get_caption_text(Mask mask, int caption);
// Stores the text cut to the caption's length.
int mask_set_caption_text(Mask mask, int caption, std::string_view text);
// Inserts at position (1..C+1), the text cut to the length; deletes
// caption number caption. 1 done, 0 not.
int mask_insert_caption(Mask mask, int position, const MaskCaption& caption);
int mask_delete_caption(Mask mask, int caption);

// ---- labels -------------------------------------------------------------------

int mask_label_count(Mask mask);
int mask_get_label_column(Mask mask, int label);
int mask_set_label_column(Mask mask, int label, int column);
int mask_get_label_row(Mask mask, int label);
int mask_set_label_row(Mask mask, int label, int row);
std::string mask_get_label_text(Mask mask, int label);
int mask_insert_label(Mask mask, int position, const MaskLabel& label);
int mask_delete_label(Mask mask, int label);

// ---- inspection ---------------------------------------------------------------

// The name it is registered under; empty for no mask.
std::string mask_name(Mask mask);
// The window rectangle (screen cells); nothing for no mask.
std::optional<Rect> mask_rect(Mask mask);
// The text colours (style 0).
Colours mask_colours(Mask mask);
std::vector<uint16_t> mask_exit_keys(Mask mask);
// The open window, none while the mask is closed.
Window mask_window(Mask mask);

}  // namespace cnc
