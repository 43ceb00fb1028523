// The fixture every library test starts from: each module left changed by
// a test is as a fresh process finds it after one reset, so no test sees
// what another one left behind.
#include "library_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/config.h"
#include "common/fields.h"
#include "common/filesel.h"
#include "common/key_ring.h"
#include "common/key_tables.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/recfile.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/display.h"
#include "host/event_loop.h"
#include "host/fault.h"
#include "host/video.h"
#include "langfile_builder.h"
#include "nc_tools_state.h"
#include "nctools/format.h"
#include "nctools/progbuf.h"
#include "nctools/scanner.h"
#include "screen_probe.h"
#include "testdir.h"

namespace {

using testing_support::TestDir;
using testing_support::write_file;

// One module's part in the sweep made by expect_reset_undoes. fresh() is called three times per
// case: after a reset, after change(), and after the reset that follows. It must therefore answer
// from the module's present state alone. Some of these probes act on the library to get their
// answer, for example by creating a window or opening a file.
struct ModuleCase {
  const char* what;
  std::function<void()> change;  // leaves the module as a test may leave it
  std::function<bool()> fresh;   // the module as a program start finds it
};

// Each change must be seen, and be gone after one reset.
void expect_reset_undoes(const std::vector<ModuleCase>& cases, const std::function<void()>& reset) {
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from its own reset, since the previous fresh() may have left something
    // behind, as the allocation probe does when it opens the screen.
    reset();
    // A case that is not fresh here proves nothing about the change, so the sweep ends. ASSERT
    // returns from this function only: the calling test goes on and still closes its pipe.
    ASSERT_TRUE(c.fresh()) << "fresh before the change";
    c.change();
    // Without this check a probe that is true in every state would pass, and the reset would be
    // credited with undoing a change nobody saw.
    EXPECT_FALSE(c.fresh()) << "the change shows";
    reset();
    EXPECT_TRUE(c.fresh()) << "fresh after the reset";
  }
  // Clears what the last fresh() may have left.
  reset();
}

// Derives from the plain gtest fixture, not LibraryTest, because the sweep does the resets itself.
// The cases open the files made here by bare name.
class LibraryState : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::LangFileBuilder b;
    // Group 0 stays an empty slot, so the directory has two entries and ends at 12 + 2 * 14 = 40.
    // Group 1's table holds 0x0000 for the absent text 0 and 0x8005 for "Text" with its zero byte;
    // its block starts at 44.
    b.group(1, testing_support::LangFileBuilder::GR).text(1, "Text");
    b.write(dir_.file("T.SPR"));
    // No fields, captions or labels; Esc leaves it.
    write_file(dir_.file("T.MSK"), "1\n27\n0\n39\n10\n15\n7\n1\n0\n0\n0\n");
  }
  // Runs after a failed ASSERT too, and before dir_ is destroyed. This reset covers the library as
  // well, so it serves both tests.
  void TearDown() override { testing_support::reset_nc_tools(); }
  TestDir dir_;
};

TEST_F(LibraryState, ResetLibraryPutsEveryModuleBack) {
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::vector<ModuleCase> cases = {
      {"screen driver", [] { cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT); },
       [] { return cnc::screen_driver_code() == 0; }},
      {"screen colours", [] { cnc::screen_set_colours(3, 2, 1); },
       [] { return cnc::screen_colours() == cnc::Colours{15, 0, 0}; }},
      {"windows",
       [] {
         cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT);
         cnc::window_create(10, 5, 19, 9, 14, 1, 0);
       },
       [] { return cnc::windows_top() == nullptr; }},
      {"window allocation failure", [] { cnc::windows_fail_allocation_at(1); },
       [] {
         // The reset before the probe leaves no screen driver, so the probe opens the screen
         // itself. A null window then means the planned failure is still pending.
         cnc::screen_open(1, cnc::SCREEN_DRIVER_TEXT);
         const cnc::Window w = cnc::window_create(10, 5, 19, 9, 14, 1, 0);
         if (w) cnc::window_destroy(w);
         return w != nullptr;
       }},
      {"keys in the buffer", [] { cnc::key_put('A'); }, [] { return !cnc::key_take().has_value(); }},
      {"key source", [] { cnc::keyboard_set_key_source([] { cnc::key_put('S'); return true; }); },
       [] { return cnc::key_wait() == cnc::KEY_NONE; }},
      {"key table", [] { cnc::key_table_set(0, 0x1E, 'X'); }, [] { return cnc::key_table_entry(0, 0x1E) == 'A'; }},
      {"field character set", [] { cnc::field_set_charset(cnc::FieldCharset::plain); },
       [] { return cnc::field_charset() == cnc::FieldCharset::german; }},
      {"file selection style", [] { cnc::file_select_set_style(cnc::FileSelectStyle::keep_case); },
       [] { return cnc::file_select_style() == cnc::FileSelectStyle::upper_case; }},
      {"configuration store", [] { cnc::config_set("X", "1", 1); },
       [] {
         std::string v;
         // The version entry alone makes the count 1; the key set by the change makes it 2.
         return cnc::config_count() == 1 && cnc::config_get(cnc::CONFIG_VERSION_KEY, v) == 1 &&
                v == cnc::CONFIG_VERSION_VALUE;
       }},
      {"module start-up", [] { cnc::set_machine_type(1); }, [] { return cnc::machine_type() == -1; }},
      {"language file", [] { cnc::language_open("T.SPR"); }, [] { return !cnc::language_is_open(); }},
      {"language allocation failure", [] { cnc::language_fail_allocation(1); },
       [] {
         // T.SPR is a valid file, so a failed open points to the planned allocation failure. The
         // close keeps the probe from leaving the file open.
         const bool opened = cnc::language_open("T.SPR") == cnc::LANG_OK;
         cnc::language_close();
         return opened;
       }},
      {"masks", [] { cnc::mask_load("T.MSK", "m"); }, [] { return cnc::mask_find("m") == nullptr; }},
      {"record file result", [] { cnc::record_file_open("NONE.DAT"); },
       [] { return cnc::record_file_error() == cnc::RECORD_OK; }},
      {"planned file fault", [] { host::fault_at(host::FaultOp::write, 1); },
       [] { return !host::fault_hit(host::FaultOp::write); }},
      {"event loop", [&] { host::event_loop_add_fd(pipe_ends[0], [](host::Readiness) {}); },
       [] { return host::event_loop_fd_count() == 0; }},
      {"video memory", [] { host::video_memory()[host::video_offset(5, 3)] = 'Q'; },
       [] { return testing_support::char_at(5, 3) == ' '; }},
      {"cursor", [] { host::video_set_cursor_position(40, 12); },
       [] { return host::video_cursor().x == 0 && host::video_cursor().y == 0; }},
      {"headless display", [] { host::video_present(); }, [] { return host::headless_display().presents() == 0; }},
  };
  // The pipe is closed only after the sweep, whose resets have by then taken its read end out of
  // the event loop.
  expect_reset_undoes(cases, testing_support::reset_library);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST_F(LibraryState, ResetNcToolsPutsTheirModulesBackToo) {
  write_file("T.FMT", "%,N\nN*:(;\nX,1,4,3,0,0\n");
  const std::vector<ModuleCase> cases = {
      {"format record", [] { nc::load_format_definition("T.FMT"); },
       [] { return nc::format_record().entries.empty(); }},
      {"program buffer", [] { nc::init_program_buffer(50); }, [] { return nc::program_buffer().capacity() == 10; }},
      {"shared scanner",
       [] {
         // The characters and the line are set first, so that next_word finds a word and leaves it
         // as the current one.
         nc::set_word_characters(' ', '*', 'N', '(', ';', ':');
         nc::set_scan_line("N10 X1");
         nc::next_word(1);
       },
       [] { return nc::current_word().type == nc::WORD_NONE; }},
      {"the library as well", [] { cnc::config_set("X", "1", 1); }, [] { return cnc::config_count() == 1; }},
  };
  // The configuration case in this list shows that reset_nc_tools resets the library too, not just
  // the modules of the tools.
  expect_reset_undoes(cases, testing_support::reset_nc_tools);
}

}  // namespace
