// The exam tagger: the exam sheet writer on its own, and whole sessions on
// the headless screen in an installation directory per test (the shipped
// texts and milling format definition, a small program), keys from a key
// source and the hand-over to the launcher caught before it happens.
#include "examtag.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/filesel.h"
#include "common/keyboard.h"
#include "common/language.h"
#include "common/screen.h"
#include "common/startup.h"
#include "common/windows.h"
#include "host/critical_error.h"
#include "host/display.h"
#include "host/fault.h"
#include "host/video.h"
#include "nctools/format.h"
#include "nctools/progbuf.h"
#include "nctools/scanner.h"
#include "nc_corpus.h"
#include "nc_program_model.h"
#include "nc_tools_state.h"
#include "program_keys.h"
#include "program_start.h"
#include "screen_probe.h"
#include "testdir.h"

namespace fs = std::filesystem;
using testing_support::Keys;
using testing_support::OutOfKeys;
using testing_support::Picture;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::Started;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";


// ---- the exam sheet -------------------------------------------------------

struct SheetCase {
  const char* what;
  std::string program;
  std::string sheet;
};

TEST(ExamSheet, ValuesAfterMarkedLettersAreLeftOut) {
  const std::string filler(5119, 'A');
  const std::vector<SheetCase> cases = {
      {"nothing marked", "N10 G01 X12.5 Y3\r\nN20 G00 Z5", "N10 G01 X12.5 Y3\r\nN20 G00 Z5"},
      {"marked X", "N10 G01 \xD8" "12.5 Y3\n", "N10 G01 \xD8 Y3\n"},
      {"signs and points", "\xD8-1.5+2 \xDA+.3\n", "\xD8 \xDA\n"},
      {"marked without a value", "\xD8Y3\n", "\xD8Y3\n"},
      {"glued words", "G01\xD8" "10Y20\n", "G01\xD8Y20\n"},
      {"value across the block edge", filler + "\xD8" "123.5 Y", filler + "\xD8 Y"},
      {"empty program", "", ""},
      // The scanner skips blanks between a letter and its value: so does
      // the sheet, which keeps the blanks and leaves out the value.
      {"value after blanks", "G0  \xD8  16.339  Y -25.409\n", "G0  \xD8    Y -25.409\n"},
      {"signed value after a tab", "G1 \xD9\t-25.409 Z1\r\n", "G1 \xD9\t Z1\r\n"},
      {"point first after blanks", "\xDA  .5\n", "\xDA  \n"},
      {"blanks and no value", "\xD8  Y5 \xD8 +A \xD8 #5\n", "\xD8  Y5 \xD8 +A \xD8 #5\n"},
      {"blanks up to the end of the program", "\xD8  ", "\xD8  "},
      {"a sign at the end of the program", "\xD8 -", "\xD8 -"},
      {"a value on the next line is another line's", "\xD8\r\n5\n\xD9 \n-2\n", "\xD8\r\n5\n\xD9 \n-2\n"},
      {"a CR inside the line separates", "\xD8\r5\n", "\xD8\r\n"},
      {"the mark after the value stays", "\xD8 5*\n", "\xD8 *\n"},
      {"a marked word after the blanks", "\xD8 \xD9 5\n", "\xD8 \xD9 \n"},
      {"blanks across the block edge", std::string(5118, 'A') + "\xD8  12.5 Y", std::string(5118, 'A') + "\xD8   Y"},
      {"a sign at the block edge", std::string(5117, 'A') + "\xD8 -5 Y", std::string(5117, 'A') + "\xD8  Y"},
      {"a lone sign at the block edge", std::string(5117, 'A') + "\xD8 -Y", std::string(5117, 'A') + "\xD8 -Y"},
  };
  for (const SheetCase& c : cases) {
    TestDir dir;
    write_file("P.NC", c.program);
    EXPECT_EQ(examtag::write_exam_sheet("P.NC", "P.EXM"), 0) << c.what;
    const std::string sheet = read_file("P.EXM");
    const size_t from = static_cast<size_t>(
        std::mismatch(sheet.begin(), sheet.end(), c.sheet.begin(), c.sheet.end()).first - sheet.begin());
    EXPECT_TRUE(sheet == c.sheet) << c.what << ": from byte " << from << " the sheet holds \"" << sheet.substr(from, 20)
                                  << "\", not \"" << c.sheet.substr(std::min(from, c.sheet.size()), 20) << "\"";
  }
}

// For every word of every corpus program that the tagger lets the teacher
// mark: the sheet of the program with that word marked is the program
// without exactly the bytes the scanner reads as the word's value. Each
// word is marked alone, line by line; then the whole program with all of
// them marked goes through the sheet file.
TEST(ExamSheet, NoMarkedWordOfACorpusProgramKeepsItsValue) {
  TestDir dir;
  fs::copy_file(DEMO_DIR / "fraes810.fmt", dir.file("fraes810.fmt"));
  ASSERT_EQ(nc::load_format_definition("fraes810.fmt"), 1);
  const nc::FormatRecord& f = nc::format_record();
  nc::WordScanner scanner;
  scanner.set_word_characters(' ', f.s(1), f.s(0), f.s(3), f.s(4), f.s(2));
  std::string line, marked, want, sheet, line_marked, line_sheet;
  for (const fs::path& program : testing_support::nc_corpus().programs) {
    SCOPED_TRACE(program.filename().string());
    std::string all_marked, all_sheet;
    int wrong = 0;
    for (const testing_support::ModelLine& l : testing_support::model_lines(read_file(program.string()))) {
      line = l.text;
      if (l.mark) line += '*';
      line += l.eol;
      line_marked = line;
      line_sheet = line;
      struct Value { size_t at, size; };
      std::vector<Value> values;  // of the marked words, in line order
      scanner.set_line(l.text);
      while (scanner.next(1) != nc::WORD_NONE) {
        const nc::NcWord& w = scanner.word();
        if (!examtag::word_can_be_marked(l.text, w)) continue;
        marked = line;
        marked[w.start] = static_cast<char>(marked[w.start] | 0x80);
        want = marked;
        if (w.has_value()) {
          // Digits, signs and points right after the value ("[.5+1536.00")
          // are the scanner's trailing text, but the answer all the same.
          const size_t at = l.text.find(w.value, w.start + 1);
          ASSERT_NE(at, std::string::npos);
          size_t size = w.value.size();
          while (at + size < l.text.size() && std::strchr("0123456789+-.", l.text[at + size])) ++size;
          want.erase(at, size);
          values.push_back({at, size});
        }
        examtag::ExamSheetFilter filter;
        sheet.clear();
        filter.feed(marked, sheet);
        filter.finish(sheet);
        if (sheet != want && ++wrong <= 3)
          ADD_FAILURE() << "marking " << w.letter << " in: " << line << "gives: " << sheet;
        line_marked[w.start] = static_cast<char>(line_marked[w.start] | 0x80);
      }
      line_sheet = line_marked;
      for (auto v = values.rbegin(); v != values.rend(); ++v) line_sheet.erase(v->at, v->size);
      all_marked += line_marked;
      all_sheet += line_sheet;
    }
    EXPECT_EQ(wrong, 0);
    write_file("ALL.NC", all_marked);
    ASSERT_EQ(examtag::write_exam_sheet("ALL.NC", "ALL.EXM"), 0);
    EXPECT_TRUE(read_file("ALL.EXM") == all_sheet) << "the sheet of the program with every word marked";
  }
}

TEST(ExamSheet, FailuresLeaveNoPartialSheet) {
  TestDir dir;
  // No program: -1 and an old sheet stays as it was.
  write_file("P.EXM", "old");
  EXPECT_EQ(examtag::write_exam_sheet("NONE.NC", "P.EXM"), -1);
  EXPECT_EQ(read_file("P.EXM"), "old");
  // A sheet in a directory that does not exist.
  write_file("P.NC", "N10 \xD8" "5\n");
  EXPECT_EQ(examtag::write_exam_sheet("P.NC", "NODIR\\P.EXM"), -1);
  EXPECT_FALSE(fs::exists("NODIR"));
}

// A sheet whose name is taken by something else than a plain file: a
// device gets the sheet in place, a pipe is refused without waiting for a
// reader, and a link another user made to a file elsewhere is not followed.
TEST(ExamSheet, ASheetInThePlaceOfALinkOrADeviceIsNeverReplaced) {
  TestDir dir;
  TestDir devices(false);
  write_file("P.NC", "N10 \xD8" "5\n");
  const std::string device = testing_support::device_like("/dev/null", devices);
  fs::create_symlink(device, "TODEV.EXM");
  EXPECT_EQ(examtag::write_exam_sheet("P.NC", "TODEV.EXM"), 0);
  EXPECT_TRUE(fs::is_symlink("TODEV.EXM"));
  EXPECT_TRUE(fs::is_character_file(device));
  ASSERT_EQ(mkfifo("PIPE.EXM", 0600), 0);
  EXPECT_EQ(examtag::write_exam_sheet("P.NC", "PIPE.EXM"), -1);
  EXPECT_TRUE(fs::is_fifo("PIPE.EXM"));
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make a link of another user";
  fs::create_directory("elsewhere");
  write_file("elsewhere/SECRET.TXT", "keep");
  fs::create_symlink("elsewhere/SECRET.TXT", "X.EXM");
  ASSERT_EQ(lchown("X.EXM", 4321, 4321), 0);
  EXPECT_EQ(examtag::write_exam_sheet("P.NC", "X.EXM"), -1);
  EXPECT_TRUE(fs::is_symlink("X.EXM"));
  EXPECT_EQ(read_file("elsewhere/SECRET.TXT"), "keep");
}

TEST(ExamSheet, PathBesideTheProgram) {
  EXPECT_EQ(examtag::exam_sheet_path("PROG\\TEST.NC"), "PROG\\TEST.EXM");
  EXPECT_EQ(examtag::exam_sheet_path("TEST"), "TEST.EXM");
}

// ---- sessions ---------------------------------------------------------------

constexpr uint16_t ENTER = 13, ESC = 27;
const std::string PROGRAM = "N10 G01 X12.5 Y3\nN20 G00 Z5\n";

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DEMO_DIR / "examtag.spr", dir_.file("examtag.spr"));
    fs::copy_file(DEMO_DIR / "fraes810.fmt", dir_.file("fraes810.fmt"));
    write_file("fnc.knf",
               "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\nEDITVIDEO = TEXT\nFORMATPFAD = fraes810.fmt\n"
               "PROGRAMMWAHLPFAD = prog\\\nPROGRAMMWAHLEXT = *.NC\nDEFAULTEXTENSION = NC\n");
    fs::create_directory("prog");
    write_file("prog/TEST.NC", PROGRAM);
  }
  void TearDown() override {
    reset();
  }

  void reset() { testing_support::reset_nc_tools(); }

  // Runs the exam tagger with the keys; true when it handed over to the
  // launcher with return code 0.
  bool run(std::vector<uint16_t> keys) {
    reset();
    Keys script_keys;
    for (const uint16_t k : keys) {
      if (k == fault_.key) {
        script_keys.emplace_back(k, [this] { host::fault_at(fault_.op, fault_.n, host::FaultAction::fail, fault_.error); });
      } else {
        script_keys.emplace_back(k);
      }
    }
    testing_support::KeyScript script(std::move(script_keys));
    const auto tagger = [](int argc, char** argv) { examtag::run(argc, argv, false); };
    const auto out = testing_support::run_headless(tagger, {"examtag", "lobby", "fnc.knf"}, script.source());
    pictures_ = script.take_pictures();
    if (out.out_of_keys) ADD_FAILURE() << "waited for more keys";
    returned_ = out.started && out.started->argv.size() == 3 ? out.started->argv[2] : "";
    return out.started && out.started->argv.size() == 3 && out.started->argv[0] == "lobby" &&
           out.started->argv[2] == "0";
  }

  // Typing the program's name into the file selection.
  static std::vector<uint16_t> choose(std::vector<uint16_t> then) {
    std::vector<uint16_t> k = {'T', 'E', 'S', 'T', ENTER};
    k.insert(k.end(), then.begin(), then.end());
    // Leaving the selection and confirming.
    k.push_back(ESC);
    k.push_back('j');
    return k;
  }

  // Row y of the screen when the exam tagger waited for key number n.
  std::string row(size_t n, int y) const { return pictures_.at(n).row(y); }

  TestDir dir_;
  std::string returned_;  // the return code handed to the launcher
  std::vector<Picture> pictures_;  // the screen each time the exam tagger waited
  // A file operation fails when this key is handed over.
  struct PlannedFault {
    int key = -1;
    host::FaultOp op = host::FaultOp::rename;
    int n = 1;
    int error = 0;
  } fault_;

  // Whether any row of the screen at key number n holds the text.
  bool screen_shows(size_t n, const std::string& text) const { return pictures_.at(n).shows(text); }
};

TEST_F(Session, MarkingXAndFinishingSavesTheMarkAndWritesTheSheet) {
  // The cursor starts on G01; one word on is X.
  EXPECT_TRUE(run(choose({examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH})));
  EXPECT_EQ(read_file("prog/TEST.NC"), "N10 G01 \xD8" "12.5 Y3\nN20 G00 Z5\n");
  EXPECT_EQ(read_file("prog/TEST.EXM"), "N10 G01 \xD8 Y3\nN20 G00 Z5\n");
}

TEST_F(Session, AProgramNamedWithAStarGetsItsSheetBesideIt) {
  // A '*' typed in a name stands for the character 0x7F, which DOS names
  // may hold: the program and its sheet are both that file's.
  write_file("prog/T\x7FST.NC", PROGRAM);
  EXPECT_TRUE(run({'T', '*', 'S', 'T', ENTER, examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH, ESC, 'j'}));
  EXPECT_EQ(read_file("prog/T\x7FST.NC"), "N10 G01 \xD8" "12.5 Y3\nN20 G00 Z5\n");
  EXPECT_EQ(read_file("prog/T\x7FST.EXM"), "N10 G01 \xD8 Y3\nN20 G00 Z5\n");
}

TEST_F(Session, MarkingTwiceRemovesTheMark) {
  EXPECT_TRUE(run(choose({examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_MARK, examtag::KEY_FINISH})));
  EXPECT_EQ(read_file("prog/TEST.NC"), PROGRAM);
  EXPECT_EQ(read_file("prog/TEST.EXM"), PROGRAM);
}

TEST_F(Session, TheBlockNumberAndAWordItIsGluedToCannotBeMarked) {
  // The cursor starts on the second word; one word back is the first.
  struct Case {
    const char* what;
    std::string program, saved;
  } cases[] = {
      {"the block number", PROGRAM, PROGRAM},
      {"a skip mark with the block number glued to it", "/N10 G01 X1\n", "/N10 G01 X1\n"},
      {"a word with the block number glued to it", "G01N10 X1\n", "G01N10 X1\n"},
      {"a skip mark apart from the block number", "/ N10 G01 X1\n", "\xAF N10 G01 X1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("prog/TEST.NC", c.program);
    EXPECT_TRUE(run(choose({examtag::KEY_PREVIOUS_WORD, examtag::KEY_MARK, examtag::KEY_FINISH})));
    EXPECT_EQ(read_file("prog/TEST.NC"), c.saved);
  }
}

TEST_F(Session, LeavingWithoutSavingKeepsTheProgram) {
  EXPECT_TRUE(run(choose({examtag::KEY_MARK, examtag::KEY_LINE_DOWN, examtag::KEY_MARK, examtag::KEY_LEAVE})));
  EXPECT_EQ(read_file("prog/TEST.NC"), PROGRAM);
  EXPECT_FALSE(fs::exists("prog/TEST.EXM"));
}

TEST_F(Session, MarkOnTheSecondLineAfterMovingDown) {
  // Line down resets the cursor to the second word (G00); Z is next.
  EXPECT_TRUE(run(choose({examtag::KEY_LINE_DOWN, examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH})));
  EXPECT_EQ(read_file("prog/TEST.NC"), "N10 G01 X12.5 Y3\nN20 G00 \xDA" "5\n");
  EXPECT_EQ(read_file("prog/TEST.EXM"), "N10 G01 X12.5 Y3\nN20 G00 \xDA\n");
}

TEST_F(Session, AFailedSaveKeepsTheProgramAndWritesNoSheet) {
  fault_.key = examtag::KEY_FINISH;
  // The message about the failed save takes a key.
  EXPECT_TRUE(run(choose({examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH, ENTER})));
  EXPECT_EQ(read_file("prog/TEST.NC"), PROGRAM);
  EXPECT_FALSE(fs::exists("prog/TEST.EXM"));
}

TEST_F(Session, AFullDiskDuringTheSaveIsPutToTheUser) {
  struct Case {
    const char* what;
    uint16_t answer;
    bool saved;
  };
  const Case cases[] = {{"retry", 'w', true}, {"fail", 'A', false}};
  for (const Case& c : cases) {
    write_file("prog/TEST.NC", PROGRAM);
    fs::remove("prog/TEST.EXM");
    fault_ = {examtag::KEY_FINISH, host::FaultOp::write, 1, ENOSPC};
    std::vector<uint16_t> keys = {examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH, c.answer};
    if (!c.saved) keys.push_back(ENTER);  // the message about the failed save
    EXPECT_TRUE(run(choose(keys))) << c.what;
    // The critical-error window waits for the answer (key 5 + 3).
    const size_t asked = 8;
    EXPECT_TRUE(screen_shows(asked, "Fehler auf Laufwerk C")) << c.what;
    EXPECT_TRUE(screen_shows(asked, "Datentr\x84ger voll")) << c.what;
    EXPECT_TRUE(screen_shows(asked, "Wiederholen  Abbrechen")) << c.what << ": ignoring is not offered";
    if (c.saved) {
      EXPECT_EQ(read_file("prog/TEST.NC"), "N10 G01 \xD8" "12.5 Y3\nN20 G00 Z5\n") << c.what;
      EXPECT_EQ(read_file("prog/TEST.EXM"), "N10 G01 \xD8 Y3\nN20 G00 Z5\n") << c.what;
    } else {
      EXPECT_TRUE(screen_shows(asked + 1, "nicht speichern")) << c.what;
      EXPECT_TRUE(screen_shows(asked + 1, "Datentr\x84ger voll")) << c.what << ": the reason is said";
      EXPECT_EQ(read_file("prog/TEST.NC"), PROGRAM) << c.what;
      EXPECT_FALSE(fs::exists("prog/TEST.EXM")) << c.what;
    }
    EXPECT_EQ(host::set_critical_error_handler(nullptr), nullptr) << c.what << ": the handler is put back";
  }
}

TEST_F(Session, AnExamSheetThatCannotBeWrittenIsReported) {
  // The program's replace is the first rename, the sheet's the second.
  fault_ = {examtag::KEY_FINISH, host::FaultOp::rename, 2, 0};
  EXPECT_TRUE(run(choose({examtag::KEY_NEXT_WORD, examtag::KEY_MARK, examtag::KEY_FINISH, ENTER})));
  EXPECT_TRUE(screen_shows(8, "TEST.EXM"));
  EXPECT_EQ(read_file("prog/TEST.NC"), "N10 G01 \xD8" "12.5 Y3\nN20 G00 Z5\n");
  EXPECT_FALSE(fs::exists("prog/TEST.EXM"));
}

TEST_F(Session, WhatFailedWhenAProgramCannotBeOpenedIsSaid) {
  const std::string no_place = (dir_.path() / "NONE").string();
  struct Case {
    const char* what;
    const char* tmpdir;  // null: as it is
    std::vector<uint16_t> name;
    std::vector<std::string> shown;
  } cases[] = {
      {"no place for the line store", no_place.c_str(), {'T', 'E', 'S', 'T'},
       {"Die Arbeitsdatei des Programms l\x84sst sich nicht anlegen", "in " + no_place + ":",
        "Datei oder Verzeichnis nicht vorhanden"}},
      {"a missing program", nullptr, {'N', 'O', 'N', 'E'},
       {"Das Programm NONE.NC l\x84sst sich nicht \x94""ffnen:", "Datei oder Verzeichnis nicht vorhanden"}},
      {"a device", nullptr, {'D', 'E', 'V', 'I'}, {"DEVI.NC ist keine Programmdatei, sondern ein Verzeichnis oder Ger\x84t"}},
  };
  // Names of four letters: what is typed replaces the listing's first name.
  fs::create_symlink("/dev/null", "prog/DEVI.NC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir : std::getenv("TMPDIR"));
    std::vector<uint16_t> keys = c.name;
    keys.insert(keys.end(), {ENTER, ENTER, ESC, 'j'});  // the message takes a key, then the selection again
    EXPECT_TRUE(run(keys));
    const size_t told = c.name.size() + 1;
    for (const std::string& line : c.shown) EXPECT_TRUE(screen_shows(told, line)) << line;
    EXPECT_FALSE(screen_shows(told, "Das Programm l\x84sst sich nicht \x94""ffnen")) << "more than that is said";
    EXPECT_EQ(read_file("prog/TEST.NC"), PROGRAM);
  }
}

TEST_F(Session, TheVideoModeComesFromEditVideo) {
  // Only a value beginning with TEXT opens the text screen; any other mode
  // has no driver here, and the launcher is told so (12).
  const std::string config = read_file("fnc.knf");
  const struct {
    const char* what;
    std::string line;
    std::string code;
  } cases[] = {
      {"text", "EDITVIDEO = TEXT\n", "0"},
      {"text and more", "EDITVIDEO = TEXT80\n", "0"},
      {"a graphics mode", "EDITVIDEO = VGA\n", "12"},
      {"lower case", "EDITVIDEO = text\n", "12"},
      {"missing", "", "103"},
  };
  for (const auto& c : cases) {
    std::string changed = config;
    changed.replace(changed.find("EDITVIDEO = TEXT\n"), 17, c.line);
    write_file("fnc.knf", changed);
    run(c.code == "0" ? std::vector<uint16_t>{ESC, 'j'} : std::vector<uint16_t>{});
    EXPECT_EQ(returned_, c.code) << c.what;
  }
}

TEST_F(Session, WithoutItsFormatDefinitionTheTaggerGoesBack) {
  const std::string config = read_file("fnc.knf");
  const struct {
    const char* what;
    std::string definition;  // empty: no file
  } cases[] = {{"missing", ""}, {"faulty", "%,N\nN*:(;\nX,1,4\n"}};
  for (const auto& c : cases) {
    fs::remove("broken.fmt");
    if (!c.definition.empty()) write_file("broken.fmt", c.definition);
    std::string changed = config;
    changed.replace(changed.find("fraes810.fmt"), 12, "broken.fmt");
    write_file("fnc.knf", changed);
    EXPECT_TRUE(run({ENTER})) << c.what;
    EXPECT_TRUE(screen_shows(0, "Formatdefinition broken.fmt")) << c.what;
  }
}

// The exam sheet of a program: the run of digits, signs and points after
// every byte with bit 7 is left out.
std::string sheet_of(const std::string& program) {
  std::string out;
  bool dropping = false;
  for (char c : program) {
    if (dropping && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) continue;
    dropping = (static_cast<unsigned char>(c) & 0x80) != 0;
    out += c;
  }
  return out;
}

TEST_F(Session, EveryCorpusProgramOpensShowsAndSavesBackWithoutLoss) {
  int programs = 0;
  for (const fs::path& program : testing_support::nc_corpus().programs) {
    SCOPED_TRACE(program.filename().string());
    const std::string input = read_file(program.string());
    write_file("prog/TEST.NC", input);
    fs::remove("prog/TEST.EXM");
    // Two pages down and one back, then finish without a mark.
    ASSERT_TRUE(run(choose({examtag::KEY_PAGE_DOWN, examtag::KEY_PAGE_DOWN, examtag::KEY_PAGE_UP, examtag::KEY_FINISH})));
    EXPECT_NE(row(5, 1).find("TEST.NC"), std::string::npos);
    const std::vector<testing_support::ModelLine> lines = testing_support::model_lines(input);
    ASSERT_FALSE(lines.empty());
    const bool blank_first_line = lines[0].text.find_first_not_of(" \t") == std::string::npos;
    EXPECT_EQ(row(5, 3).find_first_not_of(' ') == std::string::npos, blank_first_line) << "the first line is drawn";
    const std::string saved = testing_support::model_saved(input);
    EXPECT_EQ(read_file("prog/TEST.NC"), saved);
    EXPECT_EQ(read_file("prog/TEST.EXM"), sheet_of(saved));
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

TEST_F(Session, PageDownOnAShortProgramClampsTheCursorRow) {
  std::string program;
  for (int i = 0; i < 30; ++i) program += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\n";
  write_file("prog/TEST.NC", program);
  // Ten lines down, then a page: lines 22..29 are shown and the cursor
  // sits on the last one. The marked-line search finds nothing and leaves
  // the view alone.
  std::vector<uint16_t> moves(10, examtag::KEY_LINE_DOWN);
  moves.push_back(examtag::KEY_PAGE_DOWN);
  moves.push_back(examtag::KEY_NEXT_MARKED);
  moves.push_back(examtag::KEY_LEAVE);
  EXPECT_TRUE(run(choose(moves)));
  // Pictures: the file selection takes five keys, then one per move.
  const size_t after_page = 5 + 11, after_search = after_page + 1;
  EXPECT_EQ(row(after_page, 3).substr(0, 12), "N22 G01 X22 ");
  EXPECT_EQ(row(after_page, 10).substr(0, 12), "N29 G01 X29 ");
  EXPECT_EQ(row(after_page, 11).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(pictures_.at(after_page).cursor_y, 10);
  EXPECT_EQ(pictures_.at(after_page).cursor_x, 4) << "on the second word";
  EXPECT_EQ(row(after_search, 3), row(after_page, 3));
  EXPECT_EQ(pictures_.at(after_search).cursor_y, 10);
  EXPECT_EQ(read_file("prog/TEST.NC"), program);
}

TEST_F(Session, AnExamSheetShowsTheGapsInTheMarkedColours) {
  write_file("fnc.knf", read_file("fnc.knf") + "EDCOLOR4 = 7\nEDCOLOR7 = 0\nEDCOLOR8 = 14\nEDCOLOR9 = 1\n");
  // X's number format is nine characters wide (sign, 4 + 3 digits, point).
  write_file("prog/TEST.EXM", "N10  G01 \xD8 Y3\n");
  EXPECT_TRUE(run({'T', 'E', 'S', 'T', '.', 'E', 'X', 'M', ENTER, examtag::KEY_LEAVE, ESC, 'j'}));
  const size_t shown = 9;
  EXPECT_EQ(row(shown, 3).substr(0, 22), "N10 G01 X?         Y3 ");
  const auto attribute = [&](int x) { return pictures_.at(shown).attribute(x, 3); };
  EXPECT_EQ(attribute(0), 0x07);
  for (int x = 8; x < 18; ++x) EXPECT_EQ(attribute(x), 0x1E) << x;
  EXPECT_EQ(attribute(18), 0x07);
  EXPECT_EQ(attribute(19), 0x07);
  // The cursor starts on the second word as the line stands in the file.
  EXPECT_EQ(pictures_.at(shown).cursor_x, 5);
}

TEST_F(Session, TheMarkedLineSearchMovesToTheNextAndPreviousMarkedLine) {
  std::string program;
  for (int i = 0; i < 40; ++i) {
    program += "N" + std::to_string(i) + " G01 " + (i == 5 || i == 30 ? "\xD8" : "X") + std::to_string(i) + "\n";
  }
  write_file("prog/TEST.NC", program);
  EXPECT_TRUE(run(choose({examtag::KEY_NEXT_MARKED, examtag::KEY_NEXT_MARKED, examtag::KEY_NEXT_MARKED,
                          examtag::KEY_PREVIOUS_MARKED, examtag::KEY_LEAVE})));
  const size_t first = 5 + 1, second = first + 1, third = second + 1, back = third + 1;
  // Line 5 is on the first page: only the cursor moves.
  EXPECT_EQ(row(first, 3).substr(0, 10), "N0 G01 X0 ");
  EXPECT_EQ(pictures_.at(first).cursor_y, 3 + 5);
  // Line 30 is beyond it: the page starts five lines before it.
  EXPECT_EQ(row(second, 3).substr(0, 12), "N25 G01 X25 ");
  EXPECT_EQ(pictures_.at(second).cursor_y, 3 + 5);
  EXPECT_EQ(row(second, 3 + 5).substr(0, 12), "N30 G01 X30 ");
  // No marked line after 30: nothing moves.
  EXPECT_EQ(row(third, 3), row(second, 3));
  EXPECT_EQ(pictures_.at(third).cursor_y, pictures_.at(second).cursor_y);
  // Back to line 5, kept in the same cursor row.
  EXPECT_EQ(row(back, 3).substr(0, 10), "N0 G01 X0 ");
  EXPECT_EQ(pictures_.at(back).cursor_y, 3 + 5);
  EXPECT_EQ(read_file("prog/TEST.NC"), program);
}

struct CriticalCase {
  const char* what;
  examtag::CriticalError error;
  std::vector<uint16_t> keys;
  int answer;
  std::string device, message, answers;
};

TEST_F(Session, TheCriticalErrorWindowOffersTheAllowedAnswers) {
  using examtag::CriticalError;
  using examtag::ErrorDevice;
  const std::vector<CriticalCase> cases = {
      {"disk, all answers", CriticalError{ErrorDevice::disk, 2, 0, 2, true, true, true}, {'x', 'w'},
       examtag::ANSWER_RETRY, "Fehler auf Laufwerk C", "Laufwerk nicht bereit", "Ignorieren  Wiederholen  Abbrechen"},
      {"character device, the last bit names it, only fail", CriticalError{ErrorDevice::character, 0, 0x0A, 9, false, false, true},
       {'i', 'w', 'A'}, examtag::ANSWER_FAIL, "Fehler an der Standardausgabe", "Drucker ohne Papier", "Abbrechen"},
      {"other device, ignore", CriticalError{ErrorDevice::other, 0, 0, 12, true, false, false}, {'I'},
       examtag::ANSWER_IGNORE, "Fehler an einem Ger\x84t", "Allgemeiner Fehler", "Ignorieren"},
  };
  for (const CriticalCase& c : cases) {
    reset();
    ASSERT_EQ(cnc::module_startup(cnc::FAC_CONFIG | cnc::FAC_LANGUAGE | cnc::FAC_VIDEO | cnc::FAC_WINDOWS, 24,
                                  cnc::SCREEN_DRIVER_TEXT, "fnc.knf", "examtag"),
              0);
    testing_support::KeyScript script(Keys(c.keys.begin(), c.keys.end()));
    cnc::keyboard_set_key_source(script.source());
    int answer = -1;
    try {
      answer = examtag::critical_error_window(c.error);
    } catch (const OutOfKeys&) {
      ADD_FAILURE() << c.what << ": waited for more keys";
    }
    cnc::keyboard_set_key_source(nullptr);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(script.left(), 0u) << c.what;
    ASSERT_FALSE(script.pictures().empty()) << c.what << ": the window waited for a key";
    // The screen when the window waited for its last key.
    const auto screen_row = [&](int y) { return script.pictures().back().row(y); };
    EXPECT_NE(screen_row(19).find(c.device), std::string::npos) << c.what << ": " << screen_row(19);
    EXPECT_NE(screen_row(20).find(c.message), std::string::npos) << c.what << ": " << screen_row(20);
    EXPECT_NE(screen_row(22).find(c.answers), std::string::npos) << c.what << ": " << screen_row(22);
    EXPECT_EQ(cnc::windows_top(), nullptr) << c.what;
  }
}

}  // namespace
