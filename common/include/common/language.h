// Language files: every text a program shows, by (group, index).
//
// The file stays open while the program runs; each group says whether its
// texts are loaded group by group or one by one, and whether they stay in
// memory or are dropped again after a number of other lookups. A missing
// text reads as "(group|index)undefined", so it never stops a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cnc {

// Results of language_open and of the loading steps.
enum LanguageResult : int {
  LANG_OK = 0,
  LANG_NO_MEMORY = 1,
  LANG_READ_ERROR = 2,
  LANG_SEEK_ERROR = 3,
  LANG_BAD_HEADER = 4,
  LANG_NO_GROUPS = 5,
  LANG_TEXT_ABSENT = 6,
  LANG_CANNOT_OPEN = 7,
  // Loading steps only (never from language_open): the end-offset table
  // gives the text a range that cannot hold it (empty or reversed, beyond
  // the group's text block, or not ending in the text's zero byte).
  LANG_BAD_TEXT = 8,
};

// Buffer modes of a group.
enum LanguageMode : int { LANG_GR = 0, LANG_GS = 1, LANG_TR = 2, LANG_TS = 3 };

// A text of the language file: its group and its index in the group. The
// programs name the texts they show with constants of this type.
struct TextRef {
  int16_t group;
  int16_t index;
  bool operator==(const TextRef&) const = default;
};

int language_open(std::string_view file_name);
void language_close();
// The text, or the placeholder. The pointer stays valid until the text is
// unloaded (aging, release, close); a placeholder until the next lookup
// that yields one.
const char* language_text(int16_t group, int16_t index);
inline const char* language_text(TextRef text) { return language_text(text.group, text.index); }
void language_release_group(int16_t group);

// What is in memory, for tests and diagnostics.
bool language_is_open();
int language_group_count();
bool language_group_loaded(int16_t group);          // end-offset table loaded
bool language_text_loaded(int16_t group, int16_t index);
// Bytes of the file held in memory (end-offset tables, blocks, texts). At
// most the file's size: a file whose groups share bytes gets "not enough
// memory" when loading more would go beyond it.
size_t language_bytes_held();
// Why the last lookup gave what it gave: LANG_OK when it returned the text,
// else the result of the loading step that failed, or LANG_TEXT_ABSENT for a
// pair outside the file or a text the file does not hold.
int language_last_result();

}  // namespace cnc
