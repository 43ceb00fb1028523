// The language page and the language build with real language sources and
// language files in a test directory: the code rules, the build table and
// its skip rules, the compiler's messages, targets kept when their compile
// fails, and the setup program's own texts loaded again after the build.
#include "language_build.h"
#include "language_page.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "access_texts.h"
#include "common/fields.h"
#include "common/key_codes.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/video.h"
#include "langcomp.h"
#include "page_texts.h"
#include "program_start.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;
using namespace cnc;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

// The page tests copy their host settings, mask and language sources from here, so they change
// copies and leave the shared data alone.
const fs::path DATA_DIR = fs::path(TEST_SOURCE_DIR) / "data";

// language_code_normalise answers whether a code may be used and writes the small letters back
// through its argument: "DE" gives true and leaves "de". Three letters or digits pass, "abcd" is
// one too long. "EXE" is refused like "exe", so the reserved endings hold in capitals too. The
// empty code counts as valid, and a caller that must not build for it has to check for that
// itself.
TEST(LanguageCode, SmallLettersAndDigitsNotReserved) {
  struct Case {
    std::string code;
    bool valid;
    std::string normalised;
  };
  const std::vector<Case> cases = {
      {"de", true, "de"},   {"DE", true, "de"},   {"En", true, "en"},   {"f1", true, "f1"},
      {"123", true, "123"}, {"", true, ""},       {"a-b", false, ""},   {"exe", false, ""},
      {"EXE", false, ""},   {"knf", false, ""},   {"rem", false, ""},   {"spr", false, ""},
      {"d e", false, ""},   {"de.", false, ""},   {"..", false, ""},    {"d/", false, ""},
      {"\\", false, ""},    {"\x84", false, ""},  {"*", false, ""},     {"?", false, ""},
      {"abcd", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A copy, because the call changes its argument and the case is const.
    std::string code = c.code;
    EXPECT_EQ(tuner::language_code_normalise(code), c.valid);
    // What a refused code looks like afterwards is not part of the contract tested here.
    if (c.valid) {
      EXPECT_EQ(code, c.normalised);
    }
  }
  for (const char* reserved : {"exe", "com", "bat", "knf", "bak", "spr", "syn", "for", "tmp", "dat", "chr",
                               "msk", "dnc", "fnc", "snc", "sps", "dps", "fps", "rem"}) {
    EXPECT_TRUE(tuner::language_code_reserved(reserved)) << reserved;
  }
  EXPECT_FALSE(tuner::language_code_reserved("de"));
}

// A language source whose one group belongs to every project.
std::string source_for_all(std::string_view text) {
  return "GROUP 1\nBUFSTAT GR\nPROJECTS ALL\nTEXT\n1\n" + std::string(text) + "\nENDGROUP\n";
}

// What one build reported.
struct Failure {
  // Steps count from 1: step 10 is entry 9 of the table.
  int step;
  int result;
  std::string source;
  // For a compile error this holds the line counter and the raw line, as in "15: noch einmal
  // eins".
  std::string detail;
};

// The build calls back for failed steps alone, so a complete build gives an empty list. The count
// handed out through ran, if it is not null, includes steps that failed but not steps that were
// skipped: with no source at all it is 3, beside three failures.
std::vector<Failure> build(std::string_view code, int* ran = nullptr) {
  std::vector<Failure> failures;
  const int n = tuner::language_build(code, [&](const tuner::LanguageStep& s, int result, const std::string& detail) {
    failures.push_back({s.number, result, s.source, detail});
  });
  if (ran) *ran = n;
  return failures;
}

// In step order, as the table test compares them by index.
const std::vector<std::string> ALL_TARGETS = {"vuvizi.spr", "tuner.spr",  "toolbook.spr", "lathe.spr",  "miller.spr",
                                              "examtag.spr", "lintnc.spr", "prozess.spr",  "tracer.spr", "editor.spr"};

TEST(LanguageBuild, EveryStepOfTheTableInOrder) {
  const auto table = tuner::language_build_table();
  // Fatal on a mismatch, since the loop below indexes two lists of ten by the table's size.
  ASSERT_EQ(table.size(), 10u);
  const std::vector<std::string> projects = {"VUVIZI", "TUNER", "TOOLBOOK", "LATHE", "MILLER",
                                             "EXM",    "KONVERT", "PPDF",   "TRACER", "EDITOR"};
  for (size_t i = 0; i < table.size(); ++i) {
    // target_base ends with its dot: "tuner." and "spr" make "tuner.spr".
    EXPECT_EQ(std::string(table[i].target_base) + "spr", ALL_TARGETS[i]);
    EXPECT_EQ(table[i].project, projects[i]);
  }

  TestDir dir;
  // Three sources feed the ten steps. Each carries its own base name as its text, so the checks
  // below can tell which source a target was compiled from.
  for (const char* base : {"zebtext", "emutext", "tracer"}) write_file(std::string(base) + ".en", source_for_all(base));
  int ran = 0;
  EXPECT_TRUE(build("en", &ran).empty());
  EXPECT_EQ(ran, 10);
  for (const std::string& target : ALL_TARGETS) {
    EXPECT_TRUE(fs::exists(target)) << target;
  }
  ASSERT_EQ(language_open("tuner.spr"), LANG_OK);
  EXPECT_STREQ(language_text(1, 1), "zebtext");
  language_close();
  ASSERT_EQ(language_open("editor.spr"), LANG_OK);
  EXPECT_STREQ(language_text(1, 1), "emutext") << "step 10 compiles the emutext source";
  language_close();
}

// The step that cannot open its source reports it, and later steps that depend on that failure are
// passed over silently. Step 10 compiles emutext but is skipped after step 9 misses tracer. So
// without emutext steps 1 to 4, 9 and 10 run, six in all, and step 10 reports for itself; without
// any source just 1, 4 and 9 run.
TEST(LanguageBuild, AMissingSourceSkipsTheStepsOfThatSourceAfterOneMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;  // base names present
    std::vector<int> failed_steps;     // each with result 20
    int ran;
  };
  const std::vector<Case> cases = {
      {"no emutext: 5 to 8 skipped, 10 runs and misses its source", {"zebtext", "tracer"}, {4, 10}, 6},
      {"no tracer: 10 skipped", {"zebtext", "emutext"}, {9}, 9},
      {"no zebtext: 2 and 3 skipped", {"emutext", "tracer"}, {1}, 8},
      {"no source at all", {}, {1, 4, 9}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    for (const std::string& base : c.sources) write_file(base + ".xy", source_for_all(base));
    int ran = 0;
    const std::vector<Failure> failures = build("xy", &ran);
    EXPECT_EQ(ran, c.ran);
    // Fatal, because the loop reads both lists with one index.
    ASSERT_EQ(failures.size(), c.failed_steps.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_EQ(failures[i].step, c.failed_steps[i]);
      EXPECT_EQ(failures[i].result, LC_CANNOT_OPEN_SOURCE);
      EXPECT_EQ(language_compiler_message(failures[i].result, failures[i].source),
                failures[i].source + ": unable to open ascii_file");
    }
  }
}

TEST(LanguageBuild, ACompileErrorInOneStepKeepsItsTargetAndGoesOn) {
  TestDir dir;
  // Text 1 twice in a group only the setup program's file holds: step 2
  // fails, steps 1 and 3 do not see the group.
  write_file("zebtext.de", source_for_all("alle") +
                               "GROUP 2\nBUFSTAT GR\nPROJECTS TUNER\nTEXT\n1\neins\n1\nnoch einmal eins\nENDGROUP\n");
  // Marker texts in two targets: the one of the failing step must keep its marker, the one of the
  // next step must lose it.
  write_file("tuner.spr", "the old language file");
  write_file("toolbook.spr", "the old language file");
  const std::vector<Failure> failures = build("de");
  // More failures follow, because emutext.de and tracer.de are not in this directory either.
  ASSERT_GE(failures.size(), 1u);
  EXPECT_EQ(failures[0].step, 2);
  EXPECT_EQ(failures[0].result, LC_TEXT_TWICE);
  EXPECT_EQ(failures[0].detail, "15: noch einmal eins") << "the line counter and the raw line";
  EXPECT_EQ(read_file("tuner.spr"), "the old language file") << "the failed target stays as it was";
  EXPECT_NE(read_file("toolbook.spr"), "the old language file") << "step 3 ran";
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << "no temporary file left: " << entry.path();
  }
}

// ---- the page on the headless screen ---------------------------------------

class LanguagePage : public ::testing::Test {
 protected:
  // Gives the page German and English sources of zebtext and emutext but none of tracer, so a
  // build for "de" or "en" always has step 9 to report.
  void SetUp() override {
    reset();
    fs::copy_file(DATA_DIR / "host.knf", "host.knf");
    fs::create_directory("masken");
    fs::copy_file(DATA_DIR / "masken" / "k72.msk", "masken/k72.msk");
    for (const char* source : {"zebtext.de", "zebtext.en", "emutext.de", "emutext.en"}) {
      fs::copy_file(DATA_DIR / source, source);
    }
    std::string detail;
    // The page shows its texts from tuner.spr, so a German one has to exist before the first run.
    ASSERT_EQ(compile_language_source("zebtext.de", "tuner.spr", "TUNER", &detail, 74), 0) << detail;
  }
  void TearDown() override { reset(); }
  // Masks, fields and program state outlive a run. The test with several cases calls this between
  // them as well, or a case would start with what the last one left.
  static void reset() {
    mask_free_all();
    fields_reset();
    testing_support::reset_program_state();
  }

  // Runs the page with the given keys. screens_[i] is the screen just before key i was handed
  // over, so the effect of three keys is seen in screens_[3]. A page that waits once more than
  // there are keys is stopped by the exception and reported through out_of_keys.
  testing_support::HeadlessRun run(std::vector<uint16_t> keys) {
    std::deque<uint16_t> queue(keys.begin(), keys.end());
    screens_.clear();
    const auto source = [this, &queue]() -> bool {
      std::vector<std::string> rows;
      for (int y = 0; y < SCREEN_ROWS; ++y) rows.push_back(row(y));
      screens_.push_back(rows);
      if (queue.empty()) throw testing_support::OutOfKeys{};
      key_put(queue.front());
      queue.pop_front();
      return true;
    };
    return testing_support::run_headless(
        [](int, char**) {
          // A failed assertion returns from this lambda, so the page is not run without its
          // language file, video and windows.
          ASSERT_EQ(module_startup(FAC_LANGUAGE | FAC_VIDEO | FAC_WINDOWS, 51, 1, std::nullopt, "tuner"), 0);
          tuner::run_language_page("masken\\");
        },
        {"tuner"}, source);
  }
  // Reads the characters through video_offset and trims blanks at both ends; a blank row gives an
  // empty string.
  static std::string row(int y) {
    std::string s;
    for (int x = 0; x < SCREEN_COLUMNS; ++x) s += static_cast<char>(host::video_memory()[host::video_offset(x, y)]);
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
  }
  static std::string text_of(const char* file, TextRef t) {
    EXPECT_EQ(language_open(file), LANG_OK);
    // Held in a string of its own, as the file is closed before the text is returned.
    std::string s = language_text(t);
    language_close();
    return s;
  }
  // Names with write times: two of these maps are equal only if no language file was added,
  // removed or written at another time.
  static std::map<std::string, fs::file_time_type> targets() {
    std::map<std::string, fs::file_time_type> m;
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().extension() == ".spr") m[entry.path().filename().string()] = entry.last_write_time();
    }
    return m;
  }

  TestDir dir_;
  std::vector<std::vector<std::string>> screens_;
};

TEST_F(LanguagePage, ACodeInCapitalsBuildsTheFilesAndTheProgramSpeaksIt) {
  // Read before the run, which replaces tuner.spr.
  const std::string german = text_of("tuner.spr", tuner::TEXT_LANGUAGE_BUILDING);
  // No tracer source: step 9 reports it, and that is the one wait.
  const auto out = run({'E', 'N', KEY_ENTER, 'x'});
  ASSERT_FALSE(out.out_of_keys);
  // Three waits while E, N and Enter are typed, the fourth for the message of step 9.
  ASSERT_EQ(screens_.size(), 4u);
  const auto& told = screens_[3];
  EXPECT_EQ(told[21], "tracer.en: unable to open ascii_file");
  EXPECT_EQ(told[22], "0:") << "no line was read";
  // Its own texts are English now, while the page is still there.
  ASSERT_TRUE(language_is_open());
  const std::string now = language_text(tuner::TEXT_LANGUAGE_BUILDING);
  language_close();
  EXPECT_EQ(now, text_of("tuner.spr", tuner::TEXT_LANGUAGE_BUILDING));
  EXPECT_NE(now, german);
  EXPECT_EQ(text_of("vuvizi.spr", {1, 1}), "End") << "the launcher's file is English";
  EXPECT_TRUE(fs::exists("lintnc.spr"));
  EXPECT_FALSE(fs::exists("editor.spr")) << "step 10 skipped without the tracer source";
  EXPECT_EQ(row(21), "") << "row 21 cleared at the end";
  // The mask is still loaded after the page has ended, and its captions must already have been
  // changed to the new language.
  EXPECT_EQ(mask_get_caption_text(mask_find("72"), 1), text_of("tuner.spr", {72, 1}))
      << "the page's own mask speaks English the next time";
}

// A refused code shows its message and stays on the page, where Esc leaves. In the third case x
// answers the message, Delete removes the "*", and Enter on the now empty code ends the page
// without a build.
TEST_F(LanguagePage, RefusedAndEmptyCodesBuildNothing) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a hyphen, then Esc", {'a', '-', 'b', KEY_ENTER, KEY_ESCAPE}, true},
      {"a reserved code, then Esc", {'e', 'x', 'e', KEY_ENTER, KEY_ESCAPE}, true},
      {"a refused code corrected to an empty one", {'*', KEY_ENTER, 'x', KEY_DELETE, KEY_ENTER}, true},
      {"an empty code", {KEY_ENTER}, false},
      {"Esc on the page", {'d', 'e', KEY_ESCAPE}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const auto before = targets();
    const auto out = run(c.keys);
    ASSERT_FALSE(out.out_of_keys);
    EXPECT_EQ(targets(), before) << "no language file touched";
    bool shown = false;
    for (const auto& s : screens_) shown = shown || s[22] == text_of("tuner.spr", tuner::TEXT_VALUE_REFUSED);
    EXPECT_EQ(shown, c.refused);
  }
}

TEST_F(LanguagePage, AFailedStepShowsItsMessageAndDetailThenTheStatusAgain) {
  // A German source with an error only the setup program's file sees.
  std::string source = read_file("zebtext.de");
  source += "\nGROUP 999\nBUFSTAT XX\nPROJECTS TUNER\nTEXT\nENDGROUP\n";
  write_file("zebtext.de", source);
  const std::string old_tuner = read_file("tuner.spr");
  const auto out = run({'d', 'e', KEY_ENTER, 'x', 'x', 'x', 'x', 'x'});
  ASSERT_FALSE(out.out_of_keys);
  ASSERT_GE(screens_.size(), 4u);
  // Step 1 fails at the bad header as well (a header is checked for every
  // project), so do steps 2 and 3; then step 9 misses its source.
  const auto& first = screens_[3];
  EXPECT_EQ(first[21], "zebtext.de: buffer status expected");
  // Searched for, not compared, because the line number in front depends on the length of the
  // copied source.
  EXPECT_NE(first[22].find(": BUFSTAT XX"), std::string::npos) << first[22];
  EXPECT_EQ(read_file("tuner.spr"), old_tuner) << "the failed target is kept, and loaded again";
  // Three waits for d, e and Enter and four for the failures of steps 1, 2, 3 and 9. Step 10 is
  // skipped, so one of the five x keys stays unused.
  EXPECT_EQ(screens_.size(), 7u) << "one wait for each failed step";
  EXPECT_EQ(screens_[4][21], "zebtext.de: buffer status expected");
}

TEST_F(LanguagePage, AnUnreadableNewFileEndsTheProgramWithItsMessage) {
  // A source without any group for the setup program compiles to a file
  // without groups, which the language file reader refuses.
  write_file("zebtext.xx", "# nothing but a comment\n");
  const std::string printed_file = dir_.file("printed.txt");
  // Output still buffered here would be copied into the child by fork and printed twice.
  fflush(stdout);
  // The build ends the whole process in this case, so it runs in a child and the parent judges the
  // exit status and the printed text.
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves the child without running the test program's own clean-up. Codes 98 and 97 tell
    // a failed redirection and a page that came back from the expected 0.
    if (!std::freopen(printed_file.c_str(), "w", stdout)) _exit(98);
    // The k keys answer the messages about emutext.xx and tracer.xx, which do not exist.
    run({'x', 'x', KEY_ENTER, 'k', 'k', 'k', 'k', 'k'});
    _exit(97);  // not reached: the build ends the program
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(printed_file), "Lesefehler bei neuer Sprachdatei\n");
}

}  // namespace
