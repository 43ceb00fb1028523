/*
 * Runs a session in which one NC program at a time is chosen, walked through word by word, marked
 * and saved. run sets up the dialect, the program buffer and the colours, then calls viewer, which
 * alternates between choose_program and a key loop until the selection is given up. View holds
 * only the position; the text stays in the program buffer and is read and replaced line by line.
 * The scanner is shared state: seek_word leaves it on a word that place_cursor and toggle_mark
 * then read through current_word, while draw_line moves it on. finish saves the marks before it
 * makes the exam sheet.
 */
#include "examtag.h"
#include "examtag_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/config.h"
#include "common/filesel.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/strutil.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/error_reason.h"
#include "nctools/format.h"
#include "nctools/progbuf.h"
#include "nctools/scanner.h"
#include "nctools/tool_startup.h"

namespace examtag {

using namespace cnc;
using namespace nc;

namespace {

// Indexed by the number in EDCOLORn, so slot 0 has no key. Slots 4 and 7 are the pair for program
// text, 8 and 9 the pair for marked words, and 1 to 3 serve the title window.
int colours[10] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

// A missing text becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string text(TextRef ref) {
  const char* t = language_text(ref);
  return t ? t : "";
}

struct View {
  // Members are destroyed in reverse order, so title must stay declared before program for the
  // program window to go first.
  WindowHandle title;
  WindowHandle program;
  std::string path;
  // The program line in window row 0, counted from 0. The line under the cursor is top + row.
  int top = 0;
  int row = 0;
  // The word in the line, counted from 1. It may run past the last word for a moment; place_cursor
  // brings it back before the next key is read.
  int word = 2;
  bool finished = false;
};

bool is_word_character(uint8_t c) {
  const nc::FormatRecord& f = nc::format_record();
  for (int i = 0; i < nc::WORD_CHARACTERS; ++i) {
    // An empty slot is skipped, or a zero byte in the line would match it. Both sides are compared
    // as unsigned bytes, so characters from 0x80 up do not depend on the sign of char.
    if (f.s(i) != '\0' && static_cast<uint8_t>(f.s(i)) == c) return true;
  }
  return false;
}

// Draws line index into row of the program window, words separated by
// single blanks.
void draw_line(View& v, int row, int index) {
  std::string line;
  get_program_line(index, line);
  nc::set_scan_line(line);
  // The column where the next word starts. Each word takes its length plus one column for the
  // separator.
  int total = 0;
  std::string shown(SCREEN_COLUMNS, ' ');
  std::vector<std::pair<int, int>> marked;  // column ranges in marked colours
  while (total < SCREEN_COLUMNS && nc::next_word(1) != nc::WORD_NONE) {
    const nc::NcWord& w = nc::current_word();
    std::string word;
    const bool is_marked = (w.letter & 0x80) != 0 && !w.is_comment();
    if (is_marked) {
      word.push_back(static_cast<char>(w.letter & 0x7F));
      if (w.has_value()) {
        word += w.value;
      } else {
        // A marked word without a value shows '?' padded to the width of its address: with width
        // 5, "X?" and four blanks, six columns in the marked colours.
        word += '?';
        const nc::AddressEntry* e = nc::find_address_entry(w.letter & 0x7F);
        // Without the test a width of 0 would turn into a huge count.
        if (e && e->width > 1) word.append(e->width - 1, ' ');
      }
    } else {
      word = nc::word_text();
    }
    for (size_t i = 0; i < word.size() && total + static_cast<int>(i) < SCREEN_COLUMNS; ++i) {
      shown[total + i] = word[i];
    }
    // The column kept free behind the previous word is filled only now, because it is the type of
    // the following word that decides between '#' and a blank. The first word has no such column.
    if (total > 0) shown[total - 1] = (w.type & nc::WORD_HASH) ? '#' : ' ';
    if (is_marked) marked.emplace_back(total, total + static_cast<int>(word.size()));
    total += static_cast<int>(word.size()) + 1;
  }
  Window w = v.program.get();
  // The whole row is written in the normal colours first and the marked ranges are written over
  // it, so the row needs no clearing beforehand.
  window_set_colours(w, colours[4], colours[7], 0);
  window_write(w, 0, row, shown, SCREEN_COLUMNS);
  for (auto [from, to] : marked) {
    // The ranges were stored with the full word length, while the copy into shown stopped at the
    // window's edge.
    to = std::min(to, SCREEN_COLUMNS);
    if (from >= to) continue;
    window_set_colours(w, colours[8], colours[9], 0);
    window_write(w, from, row, shown.substr(from, to - from));
  }
  // draw_all blanks rows without setting colours, so the normal pair has to be in force again on
  // return.
  window_set_colours(w, colours[4], colours[7], 0);
}

void draw_all(View& v) {
  const int count = program_line_count();
  for (int i = 0; i < PROGRAM_ROWS; ++i) {
    if (v.top + i < count) {
      draw_line(v, i, v.top + i);
    } else {
      // Rows past the end of the program are blanked, or lines of the page shown before would
      // remain there.
      window_write(v.program.get(), 0, i, std::string(SCREEN_COLUMNS, ' '), SCREEN_COLUMNS);
    }
  }
}

// Steps the scanner to word number `word` of the line; false when the line
// has fewer words or that word is a comment.
bool seek_word(const std::string& line, int word) {
  nc::set_scan_line(line);
  // Stays WORD_NONE when word is 0, so there is no word 0. On success the scanner rests on the
  // word asked for, and callers read it with current_word before anything scans again.
  uint16_t type = nc::WORD_NONE;
  for (int i = 0; i < word; ++i) type = nc::next_word(1);
  return type != nc::WORD_NONE && !nc::current_word().is_comment();
}

// Places the cursor on the current word, moving the word number back while
// it lies past the last word or on a comment. A line without a word the
// cursor may rest on puts it at the start of the line.
void place_cursor(View& v) {
  std::string line;
  get_program_line(v.top + v.row, line);
  while (v.word > 0 && !seek_word(line, v.word)) --v.word;
  // No word was accepted. The number goes back to 1, so the next step forward tries word 2.
  if (v.word < 1) {
    v.word = 1;
    window_set_cursor(v.program.get(), 0, v.row);
    return;
  }
  const size_t column = nc::current_word().start;
  window_set_cursor(v.program.get(), static_cast<int>(std::min<size_t>(column, SCREEN_COLUMNS - 1)), v.row);
}

// Flips the mark of the word under the cursor. The line is changed in the program buffer, not on
// disk, and is redrawn only when the buffer took the change.
void toggle_mark(View& v) {
  std::string line;
  const int index = v.top + v.row;
  if (!get_program_line(index, line) || !seek_word(line, v.word)) return;
  const nc::NcWord& w = nc::current_word();
  if (w.start >= line.size() || !word_can_be_marked(line, w)) return;
  // Only bit 7 changes, so the line keeps its length and a second press restores the letter: 'X'
  // 0x58 becomes 0xD8 and then 0x58 again.
  line[w.start] = static_cast<char>(line[w.start] ^ 0x80);
  if (replace_program_line(index, line)) draw_line(v, v.row, index);
}

// Looks at the raw bytes of the line without using the scanner; a line that cannot be read counts
// as unmarked.
bool line_has_mark(int index) {
  std::string line;
  if (!get_program_line(index, line)) return false;
  return std::any_of(line.begin(), line.end(), [](char c) { return (static_cast<uint8_t>(c) & 0x80) != 0; });
}

// Searches from the line next to the cursor, upwards when direction is negative, and does not wrap
// round. Without a hit the position stays as it is. The box lives until the function returns.
void find_marked(View& v, int direction) {
  const WindowHandle box = info_box(text(TEXT_SEARCHING_MARK));
  const int count = program_line_count();
  const int here = v.top + v.row;
  int found = -1;
  if (direction < 0) {
    for (int i = here - 1; i >= 0 && found < 0; --i)
      if (line_has_mark(i)) found = i;
  } else {
    for (int i = here + 1; i < count && found < 0; ++i)
      if (line_has_mark(i)) found = i;
  }
  if (found >= 0) {
    if (direction < 0) {
      v.top = std::max(0, found - v.row);
      v.row = found - v.top;
    } else if (found - v.top <= PROGRAM_ROWS - 1) {
      // The hit is on the page already shown, so only the row changes.
      v.row = found - v.top;
    } else {
      v.top = found - v.row;
      if (v.top < 0) {
        v.top = 0;
        v.row = found;
      }
    }
    draw_all(v);
  }
}

// Why the system refused, in the user's language; empty when it said nothing.
std::string reason_text(int error) {
  using host::ErrorReason;
  switch (host::error_reason(error)) {
    case ErrorReason::none: return "";
    case ErrorReason::no_access: return text(TEXT_REASON_NO_ACCESS);
    case ErrorReason::not_found: return text(TEXT_REASON_NOT_FOUND);
    case ErrorReason::disk_full: return text(TEXT_REASON_DISK_FULL);
    case ErrorReason::read_only: return text(TEXT_REASON_READ_ONLY);
    case ErrorReason::too_many_files: return text(TEXT_REASON_TOO_MANY_FILES);
    case ErrorReason::io_error: return text(TEXT_REASON_IO_ERROR);
    case ErrorReason::no_memory: return text(TEXT_REASON_NO_MEMORY);
    case ErrorReason::not_a_file: return text(TEXT_REASON_NOT_A_FILE);
    case ErrorReason::name_too_long: return text(TEXT_REASON_NAME_TOO_LONG);
    case ErrorReason::other: break;
  }
  // Reached for ErrorReason::other: the user gets the bare error number.
  return format_text(text(TEXT_REASON_OTHER), {std::to_string(error)});
}

void finish(View& v) {
  // Set before the outcome is known, so the key loop ends and the program selection returns even
  // when saving fails.
  v.finished = true;
  WindowHandle box = info_box(text(TEXT_SAVING));
  // An exam sheet is only written from a program whose marks are on disk:
  // when the save failed the old program is still there without them, and
  // a sheet from it would have no gaps.
  // The sheet is read from the file the buffer loaded and named after it
  // (a '*' typed in the name stands for 0x7F there).
  const std::string program = program_buffer().program_name();
  const bool saved = close_program(1) == 1;
  const std::string sheet = exam_sheet_path(program);
  // The && keeps write_exam_sheet from running at all after a failed save.
  const bool written = saved && write_exam_sheet(program, sheet) == 0;
  box.reset();
  if (!saved) {
    // Why, when the system said why.
    const std::string reason = reason_text(program_buffer().last_system_error());
    message_box(reason.empty() ? text(TEXT_CANNOT_SAVE)
                               : format_text(text(TEXT_NOT_SAVED_BECAUSE), {path_name_and_extension(program), reason}));
  } else if (!written) {
    // The marks are saved; the teacher must know the sheet is missing.
    message_box(format_text(text(TEXT_SHEET_NOT_WRITTEN), {path_name_and_extension(sheet)}));
  }
}

// Handles the keys that move between lines or end the work on a program. A return leaves the word
// number alone; a break goes on to reset it.
void line_key(View& v, uint16_t key) {
  const int count = program_line_count();
  switch (key) {
    case KEY_LINE_DOWN:
      if (v.row >= count - v.top - 1) return;
      if (v.row < 17) {
        ++v.row;
      } else if (v.top + PROGRAM_ROWS < count) {
        ++v.top;
        window_scroll_up(v.program.get());
        draw_line(v, PROGRAM_ROWS - 1, v.top + PROGRAM_ROWS - 1);
      } else if (v.row < PROGRAM_ROWS - 1) {
        ++v.row;
      }
      break;
    case KEY_LINE_UP:
      // The counterpart going up: from row 4 the text scrolls until top is 0, and then the cursor
      // walks to row 0.
      if (v.row <= 4 && v.top > 0) {
        --v.top;
        window_scroll_down(v.program.get());
        draw_line(v, 0, v.top);
      } else if (v.row > 0) {
        --v.row;
      }
      break;
    case KEY_PAGE_UP:
      v.top = std::max(0, v.top - PROGRAM_ROWS);
      draw_all(v);
      break;
    case KEY_PAGE_DOWN:
      if (v.top + PROGRAM_ROWS >= count) return;
      v.top += PROGRAM_ROWS;
      draw_all(v);
      // The last page may be shorter than the cursor's row. With 30 lines, top 0 and row 15, the
      // page moves to top 22 and the row drops to 7, the last line.
      if (v.top + v.row > count - 1) v.row = count - v.top - 1;
      break;
    case KEY_PREVIOUS_MARKED: find_marked(v, -1); break;
    case KEY_NEXT_MARKED: find_marked(v, 1); break;
    case KEY_FINISH: finish(v); break;
    case KEY_LEAVE:
      // Passes 0 where finish passes 1 to save, and no exam sheet is written.
      close_program(0);
      v.finished = true;
      break;
    default: return;
  }
  // Word 2 passes over a block number at the start of the line; on a line with a single word
  // place_cursor falls back to 1.
  v.word = 2;
}


// A path cut to the width a line of a message box has room for, keeping
// its end, which tells most.
std::string fitted(const std::string& path, size_t width) {
  if (path.size() <= width) return path;
  // The dots count towards the width: a path of 80 characters with width 60 keeps its last 57. The
  // width must be at least 3, or the subtraction wraps round.
  return "..." + path.substr(path.size() - (width - 3));
}

// Says what failed when the program could not be opened.
void tell_why_not_opened(std::string_view chosen) {
  const ProgramBuffer& buffer = program_buffer();
  const std::string name = path_name_and_extension(chosen);
  const std::string reason = reason_text(buffer.last_system_error());
  // Stays empty when the system gave no reason or the error has no text here; the general message
  // is shown then.
  std::string message;
  switch (buffer.last_error()) {
    case ProgramError::store_create:
      if (!reason.empty()) message = format_text(text(TEXT_STORE_NOT_MADE), {fitted(buffer.store_place(), 60), reason});
      break;
    case ProgramError::store_failed:
      if (!reason.empty()) message = format_text(text(TEXT_STORE_NOT_WRITTEN), {reason});
      break;
    case ProgramError::program_open:
      if (!reason.empty()) message = format_text(text(TEXT_PROGRAM_NOT_OPENED), {name, reason});
      break;
    case ProgramError::program_read:
      if (!reason.empty()) message = format_text(text(TEXT_PROGRAM_NOT_READ), {name, reason});
      break;
    case ProgramError::not_a_file: message = format_text(text(TEXT_NOT_A_PROGRAM_FILE), {name}); break;
    case ProgramError::program_changed: message = format_text(text(TEXT_PROGRAM_CHANGED), {name}); break;
    case ProgramError::too_many_lines:
    case ProgramError::line_too_long:
    case ProgramError::no_memory: message = format_text(text(TEXT_PROGRAM_TOO_LARGE), {name}); break;
    default: break;
  }
  message_box(message.empty() ? text(TEXT_CANNOT_OPEN) : message);
}

// Chooses a program and opens it; false when the user ends the selection.
bool choose_program(View& v, std::string& pattern) {
  // Closes what the round before left open, such as the empty program that viewer turned down.
  close_program(1);
  std::string extension = config_value("DEFAULTEXTENSION").substr(0, 3);
  int path_change = 0;
  std::string changeable;
  if (config_get("PFAD_AENDERBAR", changeable)) path_change = std::atoi(changeable.c_str()) != 0 ? 1 : 0;
  for (;;) {
    std::string chosen;
    if (file_select(chosen, text(TEXT_SELECT_TITLE), text(TEXT_SELECT_HINT), pattern, nullptr, extension, path_change) == 1 &&
        !chosen.empty()) {
      if (open_program(chosen)) {
        v.path = chosen;
        return true;
      }
      tell_why_not_opened(chosen);
      continue;
    }
    // Reached when the selection ended without a name. Any answer but 1 opens the selection again.
    if (message_box(text(TEXT_QUIT_QUESTION)) == 1) return false;
  }
}

}  // namespace

bool word_can_be_marked(std::string_view line, const nc::NcWord& word) {
  // The position is tested before the line is indexed below.
  if (!word.is_word() || word.is_comment() || word.start >= line.size()) return false;
  if (is_word_character(static_cast<uint8_t>(line[word.start]))) return false;
  const char s0 = nc::format_record().s(0);
  // A dialect without a block number letter leaves nothing for the two tests below to compare
  // with.
  if (s0 == '\0') return true;
  if ((word.type & nc::WORD_TRAILING) && !word.text.empty() && word.text[0] == s0) return false;
  // A block number glued to the word ("/N10") is a word of its own for the
  // scanner, which starts it right where this word ends.
  if (!(word.type & nc::WORD_TRAILING) && word.end < line.size() && line[word.end] == s0) return false;
  return true;
}

int critical_error_window(const CriticalError& error) {
  const WindowHandle window(window_create(10, 18, 70, 23, 15, 4, 0));
  Window w = window.get();
  if (w) window_frame(w);
  const auto centred = [&](int y, const std::string& line) {
    // The window may not have been made. Drawing is skipped then, but the keys are still read and
    // an answer is returned.
    if (!w) return;
    const int width = 61;
    const int x = std::max(0, (width - static_cast<int>(line.size())) / 2);
    window_write(w, x, y, line.substr(0, width));
  };
  std::string device;
  if (error.device == ErrorDevice::disk) {
    device = text(TEXT_DISK_ERROR) + " " + static_cast<char>('A' + error.drive);
  } else if (error.device == ErrorDevice::character) {
    // The last applicable one of the bits 8, 4, 2, 1 names the device.
    struct Named {
      uint16_t bit;
      TextRef device;
    };
    const Named devices[] = {{8, TEXT_CLOCK_DEVICE_ERROR},
                             {4, TEXT_NULL_DEVICE_ERROR},
                             {2, TEXT_OUTPUT_DEVICE_ERROR},
                             {1, TEXT_INPUT_DEVICE_ERROR}};
    // A later match overwrites an earlier one, so the table's order sets the precedence:
    // attributes 9 has bits 8 and 1 and gives the input device.
    for (const Named& d : devices)
      if (error.attributes & d.bit) device = text(d.device);
  } else {
    device = text(TEXT_DEVICE_ERROR);
  }
  centred(1, device);
  if (error.code >= 0 && error.code <= LAST_ERROR_CODE) {
    centred(2, text(TextRef{CRITICAL_ERROR_TEXTS, static_cast<int16_t>(error.code + 1)}));
  }
  std::string answers;
  struct Offer {
    bool offered;
    TextRef text;
    int answer;
  };
  const Offer offers[] = {{error.may_ignore, TEXT_ANSWER_IGNORE, ANSWER_IGNORE},
                          {error.may_retry, TEXT_ANSWER_RETRY, ANSWER_RETRY},
                          {error.may_fail, TEXT_ANSWER_FAIL, ANSWER_FAIL}};
  for (const Offer& o : offers) {
    if (!o.offered) continue;
    if (o.text != TEXT_ANSWER_IGNORE) answers += "  ";
    answers += text(o.text);
  }
  centred(4, answers);
  screen_sync();
  // A negative value means no answer yet, so the ANSWER_ constants must not be negative. When
  // nothing is offered the loop is skipped and the answer is ANSWER_FAIL.
  int answer = error.may_ignore || error.may_retry || error.may_fail ? -1 : ANSWER_FAIL;
  while (answer < 0) {
    const uint16_t key = key_wait();
    // Keys from 256 up are no characters and lie outside what toupper accepts; -1 matches no first
    // letter.
    const int upper = key < 256 ? std::toupper(key) : -1;
    for (const Offer& o : offers) {
      const std::string t = text(o.text);
      if (o.offered && !t.empty() && upper == std::toupper(static_cast<unsigned char>(t[0]))) {
        answer = o.answer;
        break;
      }
    }
  }
  return answer;
}

void read_colours() {
  for (int i = 1; i <= 9; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "EDCOLOR%d", i);
    std::string value;
    // A value that is not a number gives 0, not 15, as atoi returns 0 for it.
    colours[i] = config_get(key, value) ? std::atoi(value.c_str()) : 15;
  }
}

int viewer() {
  // The windows go when the viewer ends: the program window first, then
  // the title.
  View v;
  v.title.reset(window_create(0, 0, 79, 2, colours[2], colours[1], 0));
  if (!v.title) return -1;
  Window title = v.title.get();
  window_title(title, 0, "Exam-Tagger");
  window_write(title, 65, 0, "Version 1.00");
  const std::string label = text(TEXT_PROGRAM_LABEL);
  window_write(title, 0, 1, label);
  window_write(title, 0, 2, std::string(SCREEN_COLUMNS, '\xCD'), SCREEN_COLUMNS);
  std::string pattern = config_value("PROGRAMMWAHLPFAD");
  std::string ext;
  // The extension is appended as it stands, with no separator put between it and the path.
  pattern += config_get("PROGRAMMWAHLEXT", ext) && !ext.empty() ? ext : std::string("*.*");
  for (;;) {
    v.program.reset(window_create(0, 3, 79, 24, colours[4], colours[7], 0));
    if (!v.program) return -1;
    bool chosen = false;
    // A program without lines is refused, so the key loop always starts with a line under the
    // cursor.
    while ((chosen = choose_program(v, pattern)) && program_line_count() <= 0) {
      message_box(text(TEXT_PROGRAM_EMPTY));
    }
    if (!chosen) return 0;
    window_set_colours(title, colours[3], colours[1], 0);
    std::string name = path_name_and_extension(v.path);
    // Padding to 12 wipes the rest of a longer name shown before; a name over 12 characters is
    // cut.
    name.resize(12, ' ');
    window_write(title, static_cast<int>(label.size()) + 1, 1, name, 12);
    window_set_colours(title, colours[2], colours[1], 0);
    // The same View serves every program, so the position and the finished flag of the last one
    // must be cleared.
    v.top = 0;
    v.row = 0;
    v.word = 2;
    v.finished = false;
    draw_all(v);
    while (!v.finished) {
      place_cursor(v);
      screen_sync();
      const uint16_t key = key_wait();
      switch (key) {
        case KEY_NEXT_WORD:
        // No upper limit is needed here: past the last word, place_cursor steps the number back on
        // the next turn.
        case KEY_NEXT_WORD_2: ++v.word; break;
        case KEY_PREVIOUS_WORD:
        case KEY_PREVIOUS_WORD_2:
          if (v.word > 1) --v.word;
          break;
        case KEY_MARK: toggle_mark(v); break;
        default: line_key(v, key); break;
      }
    }
    v.program.reset();
  }
}

void run(int argc, char** argv, bool use_terminal) {
  nc::ToolStart tool{MODULE_TURNING, MODULE_MILLING, LANGUAGE_BASE, {}, nullptr};
  tool.profile.terminal = use_terminal;
  nc::start_tool(argc, argv, tool);
  const std::string format_path = config_value("FORMATPFAD");
  const int format = nc::load_format_definition(format_path);
  if (format == nc::FORMAT_NO_MEMORY) {
    std::fputs(nc::FORMAT_NO_MEMORY_MESSAGE, stderr);
    std::exit(1);
  }
  if (format != nc::FORMAT_LOADED) {
    // Without its dialect the tagger cannot tell block numbers and comments
    // from words, nor how wide a gap is: it would write wrong exam sheets.
    message_box(format_text(text(TEXT_NO_FORMAT), {format_path}));
    // run is declared [[noreturn]] and relies on run_module not coming back; the lines below need
    // a loaded format.
    run_module(MODULE_LAUNCHER, RC_NORMAL);
  }
  init_program_buffer(WINDOW_LINES);
  const nc::FormatRecord& f = nc::format_record();
  nc::set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
  read_colours();
  // The window answers critical errors only while the viewer runs; the handler from before is put
  // back ahead of closing the programs.
  const host::CriticalErrorHandler previous = host::set_critical_error_handler(critical_error_window);
  viewer();
  host::set_critical_error_handler(previous);
  close_all_programs();
  run_module(MODULE_LAUNCHER, RC_NORMAL);
}

}  // namespace examtag
