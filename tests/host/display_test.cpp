// Video memory, video BIOS answers, the headless display, the code page 437
// glyph table, and the terminal display on a pseudo-terminal: drawn, resized
// and given back on every way out of the program.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/cp437.h"
#include "host/display.h"
#include "host/process.h"
#include "host/raster_display.h"
#include "host/terminal.h"
#include "host/testing.h"
#include "host/video.h"
#include "host_state.h"

namespace {

using host::CursorShape;

// Fixture for the tests that work on the global video state. Both the host state and the chosen
// display are global, so they are put back before and after each test. With no display set,
// presented frames go to the headless display, which the tests then read.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_host();
    host::set_display(nullptr);
  }
  void TearDown() override {
    testing_support::reset_host();
    host::set_display(nullptr);
  }
  // Writes character and attribute pairs straight into video memory, as a program would. Nothing
  // is shown until video_present is called. There is no clipping here, so the caller has to keep
  // the text within the 80 x 25 cells.
  static void put(int x, int y, std::string_view text, uint8_t attribute) {
    auto memory = host::video_memory();
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::size_t at = host::video_offset(x + static_cast<int>(i), y);
      memory[at] = static_cast<uint8_t>(text[i]);
      memory[at + 1] = attribute;
    }
  }
};

TEST_F(VideoTest, CellsLieAtRowTimes160PlusColumnTimes2) {
  EXPECT_EQ(host::video_offset(0, 0), 0u);
  EXPECT_EQ(host::video_offset(79, 0), 158u);
  EXPECT_EQ(host::video_offset(0, 1), 160u);
  // The last cell: 24 * 160 + 79 * 2 = 3840 + 158 = 3998, with its attribute in the byte after it.
  EXPECT_EQ(host::video_offset(79, 24), 3998u);
  put(79, 24, "Z", 0x4F);
  host::video_present();
  EXPECT_EQ(host::headless_display().character(79, 24), 'Z');
  EXPECT_EQ(host::headless_display().attribute(79, 24), 0x4F);
  EXPECT_EQ(host::video_memory()[3998], 'Z');
  EXPECT_EQ(host::video_memory()[3999], 0x4F);
}

TEST_F(VideoTest, ModeSetClearsUnlessBit7KeepsTheMemory) {
  struct Case {
    uint8_t mode;
    bool kept;
    uint8_t mode_after;
    bool monochrome;
    uint8_t start, end;  // the mode's cursor scan lines
  };
  // Each mode is set with and without the keep bit. The bit affects the memory but is not part of
  // the mode reported back, so 7 with the bit still reads as 7.
  const Case cases[] = {
      {3, false, 3, false, 6, 7},
      {3 | host::VIDEO_MODE_KEEP_MEMORY, true, 3, false, 6, 7},
      {7, false, 7, true, 11, 12},
      {7 | host::VIDEO_MODE_KEEP_MEMORY, true, 7, true, 11, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    host::video_reset();
    // Everything the mode set is expected to restore is first moved away from its default: text on
    // the screen, cursor in the middle, block shape, blink off. Otherwise the checks below would
    // hold even if the mode set did nothing.
    put(10, 5, "Text", 0x1E);
    host::video_set_cursor_position(40, 12);
    host::video_set_cursor_shape(0, 7);
    host::video_set_blink(false);
    host::video_set_mode(c.mode);
    EXPECT_EQ(host::video_mode(), c.mode_after);
    auto memory = host::video_memory();
    std::size_t at = host::video_offset(10, 5);
    // The keep bit spares the cells alone. The cursor position, its shape and the blink setting go
    // back to the defaults in both branches' cases, so those checks follow outside the branch.
    if (c.kept) {
      EXPECT_EQ(memory[at], 'T');
      EXPECT_EQ(memory[at + 1], 0x1E);
    } else {
      // Steps by two because a cell is a character byte followed by its attribute byte. A cleared
      // cell is a blank with attribute 0x07, not two zero bytes.
      for (std::size_t i = 0; i < host::VIDEO_BYTES; i += 2) {
        ASSERT_EQ(memory[i], ' ') << i;
        ASSERT_EQ(memory[i + 1], 0x07) << i;
      }
    }
    host::VideoCursor cursor = host::video_cursor();
    EXPECT_EQ(cursor.x, 0);
    EXPECT_EQ(cursor.y, 0);
    EXPECT_EQ(cursor.start, c.start);
    EXPECT_EQ(cursor.end, c.end);
    EXPECT_EQ(host::video_cursor_shape(), CursorShape::underline);
    EXPECT_TRUE(host::video_blink());
    EXPECT_EQ(host::video_frame().monochrome, c.monochrome);
  }
}

TEST_F(VideoTest, CursorScanLinesGiveTheShape) {
  // The scan lines the screen driver uses for its cursor types 0, 1, 2 on
  // both adapters, and a few the BIOS treats specially.
  struct Case {
    uint8_t mode, start, end;
    CursorShape shape;
  };
  // The same kind of range can mean different things in the two modes: 9 to 10 is hidden in mode
  // 3, while 12 to 13 is an underline in mode 7. A start after the end (15, 0) hides the cursor,
  // and so does a start of 0x20, although its low bits would otherwise read as a block from 0 to
  // 7.
  const Case cases[] = {
      {3, 15, 0, CursorShape::hidden},    {3, 6, 7, CursorShape::underline},
      {3, 0, 7, CursorShape::block},      {7, 15, 0, CursorShape::hidden},
      {7, 12, 13, CursorShape::underline}, {7, 0, 13, CursorShape::block},
      {3, 0x20, 7, CursorShape::hidden},  {3, 7, 7, CursorShape::underline},
      {3, 4, 7, CursorShape::block},      {3, 9, 10, CursorShape::hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << ": " << int(c.start) << "," << int(c.end));
    // The mode has to be set first, because setting it puts the mode's own cursor scan lines back.
    host::video_set_mode(c.mode);
    host::video_set_cursor_shape(c.start, c.end);
    EXPECT_EQ(host::video_cursor_shape(), c.shape);
    EXPECT_EQ(host::video_frame().cursor, c.shape);
  }
}

TEST_F(VideoTest, CursorOffTheScreenIsHidden) {
  // One step outside each edge: below, right, left and above. The valid columns are 0 to 79 and
  // the valid rows 0 to 24.
  const std::pair<int, int> positions[] = {{0, 25}, {80, 0}, {-1, 3}, {5, -1}};
  for (auto [x, y] : positions) {
    host::video_set_cursor_position(x, y);
    EXPECT_EQ(host::video_frame().cursor, CursorShape::hidden) << x << "," << y;
  }
  // Back in the last valid cell the underline returns without the shape being set again, so a
  // position off the screen hides the cursor in the frame but leaves the stored shape alone.
  host::video_set_cursor_position(79, 24);
  host::Frame frame = host::video_frame();
  EXPECT_EQ(frame.cursor, CursorShape::underline);
  EXPECT_EQ(frame.cursor_x, 79);
  EXPECT_EQ(frame.cursor_y, 24);
}

TEST_F(VideoTest, EquipmentWordDefaultsToColourAndCanBeSet) {
  EXPECT_EQ(host::bios_equipment_word() & host::EQUIPMENT_VIDEO_MASK, host::EQUIPMENT_VIDEO_COLOUR_80);
  // The low byte 0x33 has bits 4 and 5 both set, which is the monochrome setting in the BIOS
  // equipment word. The other bits are there to show that the word is stored whole.
  host::set_bios_equipment_word(0x4433);
  EXPECT_EQ(host::bios_equipment_word(), 0x4433);
  EXPECT_EQ(host::bios_equipment_word() & host::EQUIPMENT_VIDEO_MASK, host::EQUIPMENT_VIDEO_MONO);
  // A video reset also restores the equipment word, so a value set by a program does not outlive
  // it.
  host::video_reset();
  EXPECT_EQ(host::bios_equipment_word(), host::EQUIPMENT_DEFAULT);
}

TEST_F(VideoTest, HeadlessDisplayShowsWhatWasPresentedOnly) {
  host::HeadlessDisplay& display = host::headless_display();
  // The literal is split after \xe1 because a hex escape takes every hex digit that follows, and
  // the letter e is one. The text fills nine cells, columns 3 to 11.
  put(3, 2, "Gr\x94\xe1" "e \xc9\xcd\xbb", 0x1E);
  EXPECT_EQ(display.presents(), 0);
  // Both column bounds are inclusive: 3 to 11 gives nine characters.
  EXPECT_EQ(display.row_text(2, 3, 11), std::string(9, ' '));  // not presented yet

  host::video_set_cursor_position(7, 2);
  host::video_set_cursor_shape(0, 7);
  host::video_present();
  EXPECT_EQ(display.presents(), 1);
  EXPECT_EQ(display.row_text(2, 3, 11), "Gr\x94\xe1" "e \xc9\xcd\xbb");
  EXPECT_EQ(display.row_utf8(2, 3, 11), "Größe ╔═╗");
  EXPECT_EQ(display.row_text(2).size(), 80u);
  EXPECT_EQ(display.attribute(3, 2), 0x1E);
  // Column 2 lies just left of the text, so it still has the attribute of a cleared cell.
  EXPECT_EQ(display.attribute(2, 2), 0x07);
  EXPECT_EQ(display.cursor_x(), 7);
  EXPECT_EQ(display.cursor_y(), 2);
  EXPECT_EQ(display.cursor(), CursorShape::block);
  EXPECT_FALSE(display.monochrome());

  // The mode set clears the memory and turns blinking on again, so blink has to be switched off
  // after it. The blank row checked at the end comes from this clearing.
  host::video_set_mode(7);
  host::video_set_blink(false);
  host::video_present();
  EXPECT_EQ(display.presents(), 2);
  EXPECT_TRUE(display.monochrome());
  EXPECT_FALSE(display.blink());
  EXPECT_EQ(display.row_text(2, 3, 11), std::string(9, ' '));
}

TEST_F(VideoTest, PresentGoesToTheActiveDisplay) {
  // A display that records what it is handed. It counts the frames and keeps the first cell byte,
  // which is the character in the top left corner; the remaining overrides are there because the
  // interface asks for them.
  struct Recorder : host::Display {
    int frames = 0;
    uint8_t first = 0;
    void present(const host::Frame& frame) override {
      ++frames;
      first = frame.cells[0];
    }
    int colours() const override { return 8; }
    host::DisplaySize size() const override { return {}; }
    void resize(host::DisplaySize) override {}
    void suspend() override {}
    void resume() override {}
  } recorder;
  host::set_display(&recorder);
  EXPECT_EQ(&host::active_display(), &recorder);
  put(0, 0, "Q", 0x07);
  host::video_present();
  EXPECT_EQ(recorder.frames, 1);
  EXPECT_EQ(recorder.first, 'Q');
  EXPECT_EQ(host::headless_display().presents(), 0);
  // Takes the recorder out of use while it still exists. It is a local object, and TearDown runs
  // after it is destroyed, which would leave the global display pointing at a dead object until
  // then.
  host::set_display(nullptr);
  host::video_present();
  EXPECT_EQ(recorder.frames, 1);
  EXPECT_EQ(host::headless_display().presents(), 1);
}

TEST_F(VideoTest, KeysTypedWhileTheDisplayIsTooSmallAreDroppedButEsc) {
  using host::TerminalKey;
  // A key is given as its press code and its release code, the release being the press code with
  // bit 7 set: 0x01 and 0x81. In the shifted key below, 0x2A and 0xAA wrap the same pair, which
  // makes it a different key from plain Esc.
  const TerminalKey esc = TerminalKey::scan_bytes({0x01, 0x81});
  const TerminalKey two = TerminalKey::scan_bytes({0x03, 0x83});
  const TerminalKey shift_esc = TerminalKey::scan_bytes({0x2A, 0x01, 0x81, 0xAA});
  const TerminalKey at = TerminalKey::key_code('@');
  struct Case {
    host::DisplaySize size;
    std::vector<TerminalKey> kept;
  };
  // At 80 x 25 or more the list passes unchanged. One column or one row less is enough to reduce
  // it to plain Esc; Esc with Shift is dropped like the others.
  const Case cases[] = {
      {{80, 25}, {two, esc, shift_esc, at}},
      {{120, 40}, {two, esc, shift_esc, at}},
      {{70, 20}, {esc}},
      {{80, 24}, {esc}},
      {{79, 25}, {esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << " x " << c.size.rows);
    // The size is taken from the active display, which in this fixture is the headless one.
    host::headless_display().resize(c.size);
    std::vector<TerminalKey> keys = {two, esc, shift_esc, at};
    host::drop_keys_typed_blind(keys);
    EXPECT_EQ(keys, c.kept);
  }
  // Replaces the 79 x 25 of the last case with a default size, since the headless display is
  // shared between tests.
  host::headless_display().resize({});
}

TEST(Cp437Test, SelectedGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  // 0x00 and 0x20 both show as a space, while 0xFF shows as a no-break space and so remains
  // distinguishable from them.
  const Case cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x0A, "◙"},
      {0x0D, "♪"},  {0x1A, "→"}, {0x1B, "←"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"},
      {0x7F, "⌂"},  {0x81, "ü"}, {0x84, "ä"}, {0x8E, "Ä"}, {0x94, "ö"}, {0x99, "Ö"},
      {0x9A, "Ü"},  {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"}, {0xC4, "─"},
      {0xC9, "╔"},  {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF8, "°"},
      {0xFD, "²"},  {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    // The function appends to the string, so each case starts with an empty one.
    std::string out;
    host::cp437_append_glyph_utf8(out, c.byte);
    EXPECT_EQ(out, c.utf8) << std::hex << int(c.byte);
  }
}

TEST(Cp437Test, EveryCodeHasItsOwnGlyphAndComesBack) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    char32_t glyph = host::cp437_glyph(static_cast<uint8_t>(b));
    // Printable: nothing from the C0 or C1 control ranges reaches a terminal.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << b;
    std::string out;
    host::cp437_append_glyph_utf8(out, static_cast<uint8_t>(b));
    // UTF-8 length by code point: one byte below 0x80, two below 0x800, otherwise three. For
    // example ö (U+00F6) takes two bytes and ╔ (U+2554) three.
    EXPECT_EQ(out.size(), glyph < 0x80 ? 1u : glyph < 0x800 ? 2u : 3u) << b;
    // 0x00 shows as a blank, the same glyph as 0x20.
    EXPECT_EQ(host::unicode_to_cp437(glyph), b == 0 ? 0x20 : b) << b;
  }
  EXPECT_EQ(host::unicode_to_cp437(U'€'), -1);
  // A control character maps to its own code, although byte 0x0A is shown as ◙. So both ◙ and the
  // newline lead to 0x0A, and the glyph loop above does not cover this second way.
  EXPECT_EQ(host::unicode_to_cp437(U'\n'), '\n');
}

TEST(Cp437Test, TextConversionKeepsControlCodes) {
  // Unlike the glyph functions, the text conversion passes 0x01 and 0x7F through as they are
  // instead of turning them into ☺ and ⌂.
  EXPECT_EQ(host::cp437_text_to_utf8("Gr\x94\xe1" "e\r\n\t\x7f|\x01"), "Größe\r\n\t\x7f|\x01");
}

// ---------------------------------------------------------------------------
// The terminal display on a pseudo-terminal. The test forks a child that
// takes the pseudo-terminal as its controlling terminal, opens the terminal
// display (TERM=xterm-256color), draws and then ends in one of the ways a
// program can end; the parent reads what reached the terminal and looks at
// the terminal modes afterwards.

constexpr char kEnter[] = "\x1b[?1049h";
// The complete sequence that gives the terminal back, compared byte for byte: character set,
// attributes, colours, cursor shape, blinking and visibility, line wrap, and last the return from
// the alternate screen. A change to the order or content of what the display writes on leaving has
// to be made here too.
constexpr char kLeave[] = "\x1b(B\x1b[m\x1b[39;49m\x1b[2 q\x1b[?12l\x1b[?25h\x1b[?7h\x1b[?1049l";

// The three kill endings are signals sent by the parent while the child waits in its loop. The
// others are carried out by the child itself. The raster children take an Ending too but ignore
// it.
enum class Ending { kill_term, kill_int, kill_hup, abort, segv, exit_normal, exit_error, exec, close };

// Owns both ends of the pseudo-terminal and the child process. The parent keeps the slave end
// open, so the terminal outlives the child and its modes can still be compared afterwards. Output
// is collected in one string that grows over all reads.
class PtyChild {
 public:
  explicit PtyChild(void (*body)(Ending), Ending ending) {
    struct winsize ws = {};
    // Exactly the 80 x 25 the text screen needs, so the child starts without the notice for a
    // terminal that is too small.
    ws.ws_row = 25;
    ws.ws_col = 80;
    // On failure pid_ stays at -1, so started() is false, and the destructor has nothing to kill.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    ::tcgetattr(slave_, &original_);
    // The original modes were read just before this, while no child could have changed them yet.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      // Starts a new session with the slave as controlling terminal. The child leaves through
      // _exit so that the test program's exit handlers do not run twice; the statuses from 80 up
      // tell the parent which step went wrong.
      if (::login_tty(slave_) != 0) ::_exit(80);
      // The abort and segmentation fault endings would otherwise be able to leave core files
      // behind.
      struct rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::setenv("TERM", "xterm-256color", 1);
      // The display talks to /dev/tty: standard output may go elsewhere.
      int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, STDOUT_FILENO);
      ::close(null_fd);
      // The body is expected to end the process itself; returning from it shows up as status 81.
      body(ending);
      ::_exit(81);
    }
  }
  ~PtyChild() {
    // A failed ASSERT leaves the test early with the child still running, so it is killed and
    // waited for here. Once it has been reaped its pid may belong to another process and must not
    // be signalled.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const struct termios& original() const { return original_; }
  const std::string& output() const { return output_; }

  // Reads until the output contains text (true) or the time is up.
  bool read_until(std::string_view text, int milliseconds = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The search begins text.size() bytes before the end of the output at entry, so a text whose
    // first bytes had already arrived is still found. With 100 bytes read and the five bytes of
    // STEP1 wanted, it starts at 95; an older occurrence before that does not count.
    std::size_t from = output_.size();
    while (output_.find(text, from > text.size() ? from - text.size() : 0) == std::string::npos) {
      // The limit covers the whole call, so each poll waits just for what is left of it, however
      // often small pieces of output arrive.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Waits for the child to end and reads what it wrote; the wait status.
  int finish() {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reaped_) {
      // Reading has to go on while waiting: a child that fills the terminal's buffer would block
      // in its write and not get as far as ending.
      read_some(20);
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) reaped_ = true;
      // After ten seconds the wait is given up, with the child left for the destructor to kill.
      if (std::chrono::steady_clock::now() > until) break;
    }
    // Output written just before the end may still be in the terminal. Reading stops after 50 ms
    // without any.
    while (read_some(50)) {
    }
    return status;
  }

  // Read through the master end, which on Linux reports the modes of the slave, the side the child
  // works on.
  struct termios modes() const {
    struct termios t = {};
    ::tcgetattr(master_, &t);
    return t;
  }

 private:
  // One poll and one read. False stands alike for a timeout, a closed terminal and a read error;
  // the callers treat them all as nothing more to read for now.
  bool read_some(int milliseconds) {
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  struct termios original_ = {};
  std::string output_;
};

// The child's counterpart of VideoTest::put, with a fixed attribute. It too changes memory alone,
// and a present has to follow.
void put_text(int x, int y, std::string_view text) {
  auto memory = host::video_memory();
  for (std::size_t i = 0; i < text.size(); ++i) {
    memory[host::video_offset(x + static_cast<int>(i), y)] = static_cast<uint8_t>(text[i]);
    memory[host::video_offset(x + static_cast<int>(i), y) + 1] = 0x1E;
  }
}

// The child: draws, then ends as told. Until a signal ends it, it answers
// the terminal's events as the keyboard loop does.
void draw_and_end(Ending ending) {
  if (!host::open_terminal_display()) ::_exit(82);
  host::video_set_mode(3);
  // The box characters are code page 437 bytes here, while the parent waits for ╔═╗ in UTF-8, so
  // the marker also tests the conversion on the way to the terminal.
  put_text(30, 12, "READY \xc9\xcd\xbb");
  // Drawn before any of the endings, so the parent can wait for the same marker in every case.
  host::video_present();
  switch (ending) {
    // abort raises SIGABRT and does not run exit handlers, so the terminal has to be given back on
    // the signal's way.
    case Ending::abort:
      std::abort();
    case Ending::segv:
      ::raise(SIGSEGV);
      ::_exit(83);
    // std::exit, not _exit: the exit handlers and static destructors run here, which _exit would
    // skip.
    case Ending::exit_normal:
      std::exit(0);
    case Ending::exit_error:
      std::exit(2);
    // A successful exec runs no exit handlers, so the terminal has to be given back before the
    // program is replaced. The status 0 the parent expects is then that of true.
    case Ending::exec:
      host::exec_program("true", {"true"});
      ::_exit(84);
    case Ending::close:
      host::close_terminal_display();
      ::_exit(host::terminal_is_open() ? 85 : 0);
    default:
      break;
  }
  int generation = 0;
  for (;;) {
    // The descriptor becomes readable when the terminal has an event to handle, such as a new size
    // or being continued after a stop. The following present draws for the new state.
    struct pollfd p = {host::terminal_wakeup_fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char label[] = "STEP0";
      // The label counts the events, so the first gives STEP1 and the second STEP2. Being
      // different each time, it gives the parent something new to wait for even if the rest of the
      // screen is unchanged.
      label[4] = static_cast<char>('0' + ++generation % 10);
      put_text(0, 0, label);
      host::video_present();
    }
  }
}

// No echo, no line editing, no signals from keys such as Ctrl-C, and carriage return not turned
// into newline. All four flags have to be off.
bool raw_mode(const struct termios& t) { return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & ICRNL); }

// Compares the flag words and control characters one by one rather than the whole structure, which
// could also hold padding.
bool same_modes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalDisplayPtyTest, TerminalIsGivenBackOnEveryWayOut) {
  struct Case {
    const char* name;
    Ending ending;
    int signal;       // the signal that ends the child, 0 when it exits
    int exit_status;  // when it exits
  };
  const Case cases[] = {
      {"SIGTERM", Ending::kill_term, SIGTERM, 0},
      {"SIGINT", Ending::kill_int, SIGINT, 0},
      {"SIGHUP", Ending::kill_hup, SIGHUP, 0},
      {"abort", Ending::abort, SIGABRT, 0},
      {"SIGSEGV", Ending::segv, SIGSEGV, 0},
      {"exit 0", Ending::exit_normal, 0, 0},
      {"exit 2", Ending::exit_error, 0, 2},
      {"exec", Ending::exec, 0, 0},
      {"close", Ending::close, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(draw_and_end, c.ending);
    ASSERT_TRUE(child.started());
    // Waiting for the marker makes sure that the terminal has been taken over and drawn before a
    // signal is sent.
    ASSERT_TRUE(child.read_until("READY ╔═╗")) << child.output();
    if (c.ending == Ending::kill_term || c.ending == Ending::kill_int || c.ending == Ending::kill_hup) {
      // Checked for the kill endings alone, because there the child is known to be still running.
      // In the other cases it may already have given the terminal back.
      EXPECT_TRUE(raw_mode(child.modes()));
      ::kill(child.pid(), c.signal);
    }
    int status = child.finish();
    const std::string& out = child.output();
    SCOPED_TRACE(out);
    // Position 0: taking over the terminal comes before anything else is written.
    EXPECT_EQ(out.find(kEnter), 0u) << out.substr(0, 40);
    std::size_t drawn = out.find("READY ╔═╗");
    // The last occurrence is taken, and it has to come after the drawing.
    std::size_t left = out.rfind(kLeave);
    ASSERT_NE(left, std::string::npos);
    EXPECT_GT(left, drawn);
    EXPECT_EQ(out.find(kEnter, 1), std::string::npos);  // not taken over again
    EXPECT_TRUE(same_modes(child.modes(), child.original()));
    if (c.signal == SIGSEGV) {
      // Under AddressSanitizer its own handler reports the fault and exits.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) != 0))
          << status;
    } else if (c.signal != 0) {
      // The child must be seen to die of the signal itself, not to exit with a status, so whatever
      // restores the terminal has to let the signal take effect afterwards.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    }
  }
}

TEST(TerminalDisplayPtyTest, ResizeDrawsAgainAndTooSmallShowsTheNotice) {
  PtyChild child(draw_and_end, Ending::kill_term);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY ╔═╗"));

  // Setting the size on the master end makes the kernel send SIGWINCH to the child, as a terminal
  // window does when it is resized.
  struct winsize small = {};
  small.ws_row = 20;
  small.ws_col = 60;
  ::ioctl(child.master(), TIOCSWINSZ, &small);
  // The notice names the current size, columns before rows, joined by no-break spaces.
  ASSERT_TRUE(child.read_until("60\u00A0x\u00A020")) << child.output();
  // Marks the end of the output so far, so that the checks below look just at what is sent after
  // the terminal grows again.
  std::size_t notice = child.output().size();
  EXPECT_NE(child.output().find("Zeichen nötig"), std::string::npos);

  struct winsize large = {};
  large.ws_row = 30;
  large.ws_col = 100;
  ::ioctl(child.master(), TIOCSWINSZ, &large);
  // The shrinking was the first event and the growing the second, hence STEP2.
  ASSERT_TRUE(child.read_until("STEP2"));
  // Drawn whole again: cleared, and the text that did not change is back.
  std::string after = child.output().substr(notice);
  EXPECT_NE(after.find("\x1b[H\x1b[2J"), std::string::npos);
  // The child rewrites nothing but the label, so this text can come back only from a redraw of the
  // whole screen.
  EXPECT_NE(after.find("READY ╔═╗"), std::string::npos);

  ::kill(child.pid(), SIGTERM);
  child.finish();
  EXPECT_TRUE(same_modes(child.modes(), child.original()));
}

TEST(TerminalDisplayPtyTest, StopGivesTheTerminalBackAndContinueTakesItOver) {
  PtyChild child(draw_and_end, Ending::kill_term);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY ╔═╗"));
  // The output up to here already contains the first take-over, which must not be mistaken for the
  // second.
  std::size_t before = child.output().size();
  // The child leads its own session, so the stop itself is discarded as
  // for any orphaned process group; the terminal is given back all the same
  // and taken over again when the process goes on.
  ::kill(child.pid(), SIGTSTP);
  ASSERT_TRUE(child.read_until("STEP1")) << child.output();
  std::string after = child.output().substr(before);
  std::size_t left = after.find(kLeave);
  std::size_t entered = after.find(kEnter);
  ASSERT_NE(left, std::string::npos) << after;
  ASSERT_NE(entered, std::string::npos) << after;
  // Given back first, then taken over; the search for the text below starts at the second
  // take-over for the same reason.
  EXPECT_LT(left, entered);
  EXPECT_NE(after.find("READY ╔═╗", entered), std::string::npos);  // drawn whole again
  EXPECT_TRUE(raw_mode(child.modes()));
  ::kill(child.pid(), SIGTERM);
  child.finish();
  EXPECT_TRUE(same_modes(child.modes(), child.original()));
}


// A frame of one column of 8 x 2 pixel cells, rows high, every pixel the
// colour given (1 is white), no text in the cells.
host::RasterFrame one_column_frame(int rows, uint8_t colour) {
  host::RasterFrame f;
  f.width = 8;
  f.height = 2 * rows;
  // One byte per pixel, an index into the palette. Every row of cells takes 8 * 2 = 16 of them.
  f.pixels.assign(static_cast<std::size_t>(f.width) * f.height, colour);
  f.palette[1] = {255, 255, 255};
  f.columns = 1;
  f.rows = rows;
  f.cell_width = 8;
  f.cell_height = 2;
  // One entry per cell, columns times rows, which with a single column is the number of rows.
  f.cells.assign(static_cast<std::size_t>(rows), {});
  return f;
}

// A graphics frame on the terminal: the text screen is held back while the
// raster is shown, and comes back whole afterwards.
void raster_and_back(Ending) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GRAFTERM", "blocks", 1);
  if (!host::open_terminal_display()) ::_exit(82);
  host::video_set_mode(3);
  put_text(30, 12, "READY");
  host::video_present();
  // With no window system in the environment and GRAFTERM set to blocks, the terminal has to be
  // chosen; any other target would make the rest of this test meaningless.
  if (host::raster_display_begin("test") != host::RasterTarget::terminal) ::_exit(86);
  host::RasterFrame f = one_column_frame(1, 1);
  // A cell with text: the letter G in colour 1 on colour 0. Palette entry 1 is white, which the
  // parent looks for as 97 on 40.
  f.cells[0] = {true, 'G', 0x01};
  if (host::raster_display_show(f) != host::RasterShown::shown) ::_exit(87);
  put_text(30, 12, "HIDDEN");
  host::video_present();  // held back: the raster stays
  // Larger than the terminal's 80 x 25: refused, nothing drawn.
  f.columns = 81;
  // Keeps the cell count in step with 81 columns by one row, so the frame is refused for its size.
  f.cells.assign(81, {});
  if (host::raster_display_show(f) != host::RasterShown::too_small) ::_exit(88);
  host::raster_display_end();
  // Placed in row 0, above HIDDEN in row 12. A redraw from the top sends this text first, which
  // lets the parent tell the final redraw from text that slipped out during the raster.
  put_text(0, 0, "TEXTAGAIN");
  host::video_present();
  host::close_terminal_display();
  ::_exit(0);
}

TEST(TerminalDisplayPtyTest, RasterHoldsTheTextBackAndItComesBackWhole) {
  PtyChild child(raster_and_back, Ending::close);
  ASSERT_TRUE(child.started());
  // Needs no cooperation from the parent, so there is no read_until; the child runs through and
  // its status names the step that failed, if one did.
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << child.output();
  const std::string& out = child.output();
  const std::size_t ready = out.find("READY");
  const std::size_t raster = out.find("\x1b[1;1H\x1b[0;97;40mG");
  const std::size_t again = out.find("TEXTAGAIN");
  ASSERT_NE(ready, std::string::npos) << out;
  ASSERT_NE(raster, std::string::npos) << out;
  ASSERT_NE(again, std::string::npos) << out;
  EXPECT_LT(ready, raster);
  EXPECT_LT(raster, again);
  // The text written during the raster reaches the terminal only back in
  // text, in the whole screen drawn again (row 0 before row 12).
  const std::size_t hidden = out.find("HIDDEN");
  ASSERT_NE(hidden, std::string::npos) << out;
  // find gives the first occurrence, so this also rules out that the text was sent at some earlier
  // point.
  EXPECT_GT(hidden, again);
}

// Frames after the first send only the rows that changed.
void raster_differences(Ending) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GRAFTERM", "blocks", 1);
  if (!host::open_terminal_display()) ::_exit(82);
  if (host::raster_display_begin("test") != host::RasterTarget::terminal) ::_exit(86);
  host::RasterFrame f = one_column_frame(2, 0);
  f.cells[0] = {true, 'A', 0x07};
  f.cells[1] = {true, 'B', 0x07};
  if (host::raster_display_show(f) != host::RasterShown::shown) ::_exit(87);
  // The markers go into the same output as the frames and divide it into what each call to show
  // has sent.
  host::terminal_write("<SAME>");
  host::raster_display_show(f);
  host::terminal_write("<CHANGED>");
  // Changes the second row alone; index 1 is terminal row 2.
  f.cells[1] = {true, 'C', 0x07};
  host::raster_display_show(f);
  host::terminal_write("<END>");
  host::raster_display_end();
  host::close_terminal_display();
  ::_exit(0);
}

TEST(TerminalDisplayPtyTest, RasterFramesSendOnlyTheRowsThatChanged) {
  PtyChild child(raster_differences, Ending::close);
  ASSERT_TRUE(child.started());
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << child.output();
  const std::string& out = child.output();
  const std::size_t same = out.find("<SAME>"), changed = out.find("<CHANGED>"), end = out.find("<END>");
  ASSERT_NE(same, std::string::npos) << out;
  ASSERT_NE(changed, std::string::npos) << out;
  ASSERT_NE(end, std::string::npos) << out;
  // The first frame has nothing to be compared with, so both rows must be in it.
  const std::string first = out.substr(0, same);
  EXPECT_NE(first.find("\x1b[1;1H"), std::string::npos) << first;
  EXPECT_NE(first.find("\x1b[2;1H"), std::string::npos) << first;
  // The 6 is the length of the <SAME> marker, so this is exactly what lies between the two
  // markers. The 9 below is the length of <CHANGED>.
  EXPECT_EQ(out.substr(same + 6, changed - same - 6), "") << "an unchanged frame sends nothing";
  const std::string second = out.substr(changed + 9, end - changed - 9);
  // The cursor is moved to row 2 and not to row 1, so the unchanged row was skipped.
  EXPECT_EQ(second.find("\x1b[1;1H"), std::string::npos) << second;
  EXPECT_NE(second.find("\x1b[2;1H"), std::string::npos) << second;
  EXPECT_NE(second.find('C'), std::string::npos) << second;
}

}  // namespace
