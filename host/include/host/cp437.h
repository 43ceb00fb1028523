// Code page 437, the PC character set, and Unicode.
//
// Everything inside the suite is code page 437 bytes; only the terminal
// boundary converts. Two views of a byte are offered:
//
//  - the glyph the PC shows for it in a screen cell: every one of the 256
//    codes has one, the control range included (0x01 ☺, 0x03 ♥, 0x1A →,
//    0x7F ⌂ ...); 0x00 shows as a blank, 0xFF as a no-break space;
//  - the character it stands for in a text: the same, except that the
//    control codes 0x00..0x1F and 0x7F stay control codes (line feed,
//    carriage return, tab ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The Unicode code point of the glyph the PC shows for the byte.
char32_t cp437_glyph(uint8_t byte);

// The glyph of the byte as UTF-8 (one to three bytes), appended to out.
void cp437_append_glyph_utf8(std::string& out, uint8_t byte);

// A code page 437 text as UTF-8; control codes are kept as they are.
std::string cp437_text_to_utf8(std::string_view cp437);

// The code page 437 byte whose glyph is the code point, or -1 when there is
// none. ASCII maps to itself (control codes included); the glyphs of the
// control range (☺, ♥, →, ⌂ ...) map to their bytes as well, U+00A0 to 0xFF.
int unicode_to_cp437(char32_t code_point);

}  // namespace host
