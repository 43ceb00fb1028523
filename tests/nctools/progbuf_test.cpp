// The NC program buffer: what a load/save round trip keeps and changes, the
// line window as it moves, programs far beyond 32,767 lines, two buffers in
// one directory, and failures that must leave the old program file whole.
#include "nctools/progbuf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/fault.h"
#include "nc_program_model.h"
#include "nc_tools_state.h"
#include "testdir.h"

namespace {

using nc::ProgramBuffer;
using nc::PROGRAM_INDEX_STEP;
using nc::ProgramError;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;
namespace fs = std::filesystem;

using testing_support::model_lines;
using testing_support::model_saved;
using testing_support::ModelLine;

// Names in the directory other than the given program files.
std::vector<std::string> stray_files(const fs::path& dir, std::vector<std::string> programs) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (std::find(programs.begin(), programs.end(), n) == programs.end()) out.push_back(n);
  }
  return out;
}

// What saving gives for input with the lines of texts replaced.
std::string saved_with(const std::string& input, const std::map<int, std::string>& texts) {
  std::string out;
  const auto lines = model_lines(input);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto t = texts.find(static_cast<int>(i));
    out += (t == texts.end() ? lines[i].text : t->second) + (lines[i].mark ? "*" : "") + lines[i].eol;
  }
  return out;
}

// A program with what real files have here and there: CRLF and LF lines,
// marks, runs of empty lines (one long run across an index step), a few
// long lines, an '@' line, no line end at the end.
std::string mixed_program(int lines, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s = "@77\r\n\n";
  for (int i = 0; i < lines; ++i) {
    const unsigned r = rng() % 100;
    if (r < 4) s += "\n";
    if (r < 2) s += "\r\n\r\n";
    if (i == lines / 3) s += std::string(300, '\n');
    s += "N" + std::to_string(i) + (r % 3 == 0 ? " G01 X" : " Y") + std::to_string(r);
    if (r % 11 == 0) s += std::string(300 + r * 50, 'L');
    if (r % 7 == 0) s += "*";
    s += r % 2 ? "\r\n" : "\n";
  }
  s += "M30*";
  return s;
}

std::string numbered_program(int lines, const char* eol = "\n") {
  std::string s;
  for (int i = 0; i < lines; ++i) s += "N" + std::to_string(i) + " G01 X" + std::to_string(i % 977) + eol;
  return s;
}

class ProgBufTest : public testing_support::NcToolsTest {
 protected:
  TestDir dir_;
};

struct RoundTrip {
  const char* name;
  std::string input;
  std::string saved;                // what saving writes back
  std::vector<std::string> lines;   // the buffer's lines
  std::vector<int> marked;          // indexes of marked lines
};

std::string all_bytes_line() {
  std::string s;
  for (int c = 0; c < 256; ++c)
    if (c != '\n') s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(ProgBufTest, LoadAndSaveRoundTrips) {
  const std::string long120(120, 'X');
  const std::string huge(200000, 'Y');
  const std::string bytes = all_bytes_line();
  const std::vector<RoundTrip> cases = {
      {"lf", "N10 G01\nN20 X5\n", "N10 G01\nN20 X5\n", {"N10 G01", "N20 X5"}, {}},
      {"crlf", "N10 G01\r\nN20 X5\r\n", "N10 G01\r\nN20 X5\r\n", {"N10 G01", "N20 X5"}, {}},
      {"no final line end", "N10\nN20", "N10\nN20", {"N10", "N20"}, {}},
      {"mixed line ends kept per line", "A\r\nB\nC\r\nD", "A\r\nB\nC\r\nD", {"A", "B", "C", "D"}, {}},
      {"empty lines dropped", "\nA\n\n\r\nB\n\n", "A\nB\n", {"A", "B"}, {}},
      {"only empty lines", "\n\r\n\n", "", {}, {}},
      {"empty file", "", "", {}, {}},
      {"@ line set aside", "@123\nN10\nN20\n", "N10\nN20\n", {"N10", "N20"}, {}},
      {"@ line keeps the next line's blanks", "@7\r\n  N10\r\n", "  N10\r\n", {"  N10"}, {}},
      {"@ line alone", "@5", "", {}, {}},
      {"@ later is a line", "N10\n@5\n", "N10\n@5\n", {"N10", "@5"}, {}},
      {"star mark", "N10 G01 X5*\nN20\n", "N10 G01 X5*\nN20\n", {"N10 G01 X5", "N20"}, {0}},
      {"star mark before crlf", "X1*\r\nY2**\r\n", "X1*\r\nY2**\r\n", {"X1", "Y2*"}, {0, 1}},
      {"star alone", "*\nA*", "*\nA*", {"", "A"}, {0, 1}},
      {"lines of any length", long120 + "\n" + huge + "\nZ\n", long120 + "\n" + huge + "\nZ\n",
       {long120, huge, "Z"}, {}},
      {"bytes of any value", bytes + "\n" + bytes, bytes + "\n" + bytes, {bytes, bytes}, {}},
      {"0x1A is an ordinary byte", "A\r\n\x1a" "B\r\n\x1a", "A\r\n\x1a" "B\r\n\x1a",
       {"A", "\x1a" "B", "\x1a"}, {}},
      {"lone CR stays in the line", "A\rB\n\r\r\n", "A\rB\n\r\r\n", {"A\rB", "\r"}, {}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("PROG.NC", c.input);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(10), 10);
    ASSERT_EQ(buf.open("PROG.NC"), 1);
    ASSERT_EQ(buf.line_count(), static_cast<int>(c.lines.size()));
    for (int i = 0; i < buf.line_count(); ++i) {
      std::string text;
      EXPECT_EQ(buf.get_line(i, text), 1);
      EXPECT_EQ(text, c.lines[static_cast<size_t>(i)]) << "line " << i;
      bool expect_mark = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      EXPECT_EQ(buf.line_marked(i), expect_mark) << "line " << i;
    }
    EXPECT_EQ(buf.close(1), 1);
    EXPECT_EQ(read_file("PROG.NC"), c.saved);
    EXPECT_EQ(model_saved(c.input), c.saved);  // the model used below agrees
  }
}

TEST_F(ProgBufTest, AtLineNumberIsKept) {
  write_file("P.NC", "@4711 \nN10\n");
  ProgramBuffer buf;
  ASSERT_EQ(buf.open("P.NC"), 1);
  ASSERT_TRUE(buf.header_number().has_value());
  EXPECT_EQ(*buf.header_number(), 4711u);
  std::string text;
  EXPECT_EQ(buf.get_line(0, text), 1);
  EXPECT_EQ(text, "N10");
}

TEST_F(ProgBufTest, OutOfRangeIndexesGiveEmptyTextAndZero) {
  write_file("P.NC", "A\nB\n");
  ProgramBuffer buf;
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::string text = "old";
  for (int index : {-1, 2, 1000}) {
    text = "old";
    EXPECT_EQ(buf.get_line(index, text), 0) << index;
    EXPECT_EQ(text, "") << index;
    EXPECT_EQ(buf.replace_line(index, "X"), 0) << index;
  }
  EXPECT_EQ(buf.close(1), 1);
  EXPECT_EQ(read_file("P.NC"), "A\nB\n");
}

TEST_F(ProgBufTest, CapacityAtLeastTen) {
  ProgramBuffer buf;
  EXPECT_EQ(buf.init(3), 10);
  EXPECT_EQ(buf.init(90), 90);
  EXPECT_EQ(nc::init_program_buffer(0), 10);
}

TEST_F(ProgBufTest, WindowStartsAQuarterBeforeTheLine) {
  write_file("P.NC", numbered_program(1000));
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  EXPECT_EQ(buf.window_first(), 0);
  EXPECT_EQ(buf.window_size(), 10);
  std::string text;
  struct Step { int read, first, size; };
  const Step steps[] = {
      {500, 498, 10},  // start = 500 - 10/4
      {3, 1, 10},      // backwards: the whole window again
      {10, 1, 10},     // inside: nothing moves
      {11, 9, 10},     // forwards: keeps 9..10, reads 11..18
      {8, 6, 10},      // back into the window's start: keeps 9..15, reads 6..8
      {999, 997, 3},   // the end of the program cuts the window
      {0, 0, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.read);
    ASSERT_EQ(buf.get_line(s.read, text), 1);
    EXPECT_EQ(text.substr(0, text.find(' ')), "N" + std::to_string(s.read));
    EXPECT_EQ(buf.window_first(), s.first);
    EXPECT_EQ(buf.window_size(), s.size);
  }
  // The exam tagger's capacity: a quarter is 22 lines.
  ASSERT_EQ(buf.init(90), 90);
  ASSERT_EQ(buf.open("P.NC"), 1);
  const Step steps90[] = {{500, 478, 90}, {567, 478, 90}, {568, 546, 90}, {100, 78, 90}, {950, 928, 72}, {927, 905, 90}, {904, 882, 90}};
  for (const Step& s : steps90) {
    SCOPED_TRACE(s.read);
    ASSERT_EQ(buf.get_line(s.read, text), 1);
    EXPECT_EQ(text.substr(0, text.find(' ')), "N" + std::to_string(s.read));
    EXPECT_EQ(buf.window_first(), s.first);
    EXPECT_EQ(buf.window_size(), s.size);
  }
}

TEST_F(ProgBufTest, WalksForwardsAndBackwardsAtEveryWindowEdge) {
  const std::string prog = numbered_program(257);
  write_file("P.NC", prog);
  const auto lines = model_lines(prog);
  for (int cap : {10, 11, 90}) {
    SCOPED_TRACE(cap);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(cap), cap);
    ASSERT_EQ(buf.open("P.NC"), 1);
    std::string text;
    for (int i = 0; i < 257; ++i) {
      ASSERT_EQ(buf.get_line(i, text), 1);
      ASSERT_EQ(text, lines[static_cast<size_t>(i)].text);
      ASSERT_LE(buf.window_size(), cap);
    }
    for (int i = 256; i >= 0; --i) {
      ASSERT_EQ(buf.get_line(i, text), 1);
      ASSERT_EQ(text, lines[static_cast<size_t>(i)].text);
      ASSERT_LE(buf.window_size(), cap);
    }
  }
}

TEST_F(ProgBufTest, ReplacedLinesSurviveLeavingTheWindowAndAreSaved) {
  write_file("P.NC", numbered_program(300, "\r\n"));
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::string text;
  auto expected = model_lines(numbered_program(300, "\r\n"));
  // A marked letter (bit 7), a longer text, a shorter one, an unchanged one.
  ASSERT_EQ(buf.get_line(5, text), 1);
  text[text.find('X')] = static_cast<char>('X' | 0x80);
  expected[5].text = text;
  EXPECT_EQ(buf.replace_line(5, text), 1);
  const std::string longer = "N150 " + std::string(500, 'Z') + "\xe4\xff";
  EXPECT_EQ(buf.replace_line(150, longer), 1);
  expected[150].text = longer;
  EXPECT_EQ(buf.replace_line(299, "M30"), 1);
  expected[299].text = "M30";
  ASSERT_EQ(buf.get_line(7, text), 1);
  EXPECT_EQ(buf.replace_line(7, text), 1);
  // A line feed would split the line on saving.
  EXPECT_EQ(buf.replace_line(8, "A\nB"), 0);
  // Far away and back: the changes come from the store.
  for (int i : {0, 150, 5, 299, 200, 150}) {
    ASSERT_EQ(buf.get_line(i, text), 1);
    EXPECT_EQ(text, expected[static_cast<size_t>(i)].text) << i;
  }
  // Changed again after coming back: longer then the same length.
  EXPECT_EQ(buf.replace_line(5, text + "!!"), 1);
  expected[5].text = text + "!!";
  ASSERT_EQ(buf.get_line(250, text), 1);
  EXPECT_EQ(buf.close(1), 1);
  std::string want;
  for (const auto& l : expected) want += l.text + "\r\n";
  EXPECT_EQ(read_file("P.NC"), want);
}

TEST_F(ProgBufTest, StarInTheNameStandsFor0x7F) {
  write_file("A\x7f" "B.NC", "N10\n");
  ProgramBuffer buf;
  ASSERT_EQ(buf.open("A*B.NC"), 1);
  EXPECT_EQ(buf.line_count(), 1);
  EXPECT_EQ(buf.program_name(), "A\x7f" "B.NC");
}

TEST_F(ProgBufTest, ProgramsBeyond32767LinesAreBufferedWhole) {
  const int n = 100000;
  const std::string prog = numbered_program(n);
  write_file("BIG.NC", prog);
  ASSERT_EQ(nc::init_program_buffer(90), 90);
  ASSERT_EQ(nc::open_program("BIG.NC"), 1);
  ASSERT_EQ(nc::program_line_count(), n);
  std::string text;
  std::mt19937 rng(7);
  std::vector<int> probes = {32766, 32767, 32768, 65535, 65536, 65537, 99999, 0, 99998, 40000};
  for (int i = 0; i < 200; ++i) probes.push_back(static_cast<int>(rng() % n));
  for (int i : probes) {
    ASSERT_EQ(nc::get_program_line(i, text), 1) << i;
    ASSERT_EQ(text.substr(0, text.find(' ')), "N" + std::to_string(i)) << i;
  }
  EXPECT_EQ(nc::replace_program_line(70000, "N70000 MARKED"), 1);
  EXPECT_EQ(nc::replace_program_line(32768, "N32768 TOO"), 1);
  EXPECT_EQ(nc::close_all_programs(), 1);
  std::string want = prog;
  auto swap_line = [&](int i, const std::string& with) {
    const std::string old = "N" + std::to_string(i) + " G01 X" + std::to_string(i % 977) + "\n";
    size_t at = want.find("\n" + old);
    ASSERT_NE(at, std::string::npos);
    want.replace(at + 1, old.size(), with + "\n");
  };
  swap_line(70000, "N70000 MARKED");
  swap_line(32768, "N32768 TOO");
  EXPECT_EQ(read_file("BIG.NC"), want);
}

TEST_F(ProgBufTest, TwoBuffersInOneDirectoryKeepTheirOwnStores) {
  write_file("ONE.NC", numbered_program(500));
  write_file("TWO.NC", "T1\nT2\nT3\n");
  ProgramBuffer a, b;
  ASSERT_EQ(a.init(10), 10);
  ASSERT_EQ(b.init(10), 10);
  ASSERT_EQ(a.open("ONE.NC"), 1);
  ASSERT_EQ(b.open("TWO.NC"), 1);
  // The stores are not in the directory while the programs are open.
  EXPECT_EQ(stray_files(dir_.path(), {"ONE.NC", "TWO.NC"}), std::vector<std::string>{});
  std::string text;
  EXPECT_EQ(a.replace_line(400, "A400"), 1);
  EXPECT_EQ(b.replace_line(1, "B2"), 1);
  ASSERT_EQ(a.get_line(0, text), 1);
  EXPECT_EQ(text, "N0 G01 X0");
  ASSERT_EQ(b.get_line(2, text), 1);
  EXPECT_EQ(text, "T3");
  ASSERT_EQ(a.get_line(400, text), 1);
  EXPECT_EQ(text, "A400");
  // A third buffer opening and closing in between disturbs neither.
  {
    ProgramBuffer c;
    ASSERT_EQ(c.open("TWO.NC"), 1);
    EXPECT_EQ(c.close(0), 1);
  }
  EXPECT_EQ(b.close(1), 1);
  EXPECT_EQ(a.close(1), 1);
  EXPECT_EQ(read_file("TWO.NC"), "T1\nB2\nT3\n");
  std::string want = numbered_program(500);
  want.replace(want.find("N400 "), std::string("N400 G01 X400").size(), "A400");
  EXPECT_EQ(read_file("ONE.NC"), want);
  EXPECT_EQ(stray_files(dir_.path(), {"ONE.NC", "TWO.NC"}), std::vector<std::string>{});
}

TEST_F(ProgBufTest, TwoProcessesInOneDirectoryKeepTheirOwnStores) {
  write_file("ONE.NC", numbered_program(3000));
  write_file("TWO.NC", numbered_program(2000, "\r\n"));
  ProgramBuffer a;
  ASSERT_EQ(a.init(10), 10);
  ASSERT_EQ(a.open("ONE.NC"), 1);
  ASSERT_EQ(a.replace_line(2500, "A2500"), 1);
  std::string text;
  ASSERT_EQ(a.get_line(0, text), 1);  // the change is in the store now
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A second tagger in the same directory: its own program, its own store.
    ProgramBuffer b;
    std::string t;
    bool ok = b.init(10) == 10 && b.open("TWO.NC") == 1 && b.replace_line(1500, "B1500") == 1 &&
              b.get_line(0, t) == 1 && b.get_line(1999, t) == 1 && b.close(1) == 1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(a.get_line(2500, text), 1);
  EXPECT_EQ(text, "A2500");
  ASSERT_EQ(a.close(1), 1);
  std::string one = numbered_program(3000);
  one.replace(one.find("N2500 "), std::string("N2500 G01 X546").size(), "A2500");
  EXPECT_EQ(read_file("ONE.NC"), one);
  std::string two = numbered_program(2000, "\r\n");
  two.replace(two.find("N1500 "), std::string("N1500 G01 X523").size(), "B1500");
  EXPECT_EQ(read_file("TWO.NC"), two);
  EXPECT_EQ(stray_files(dir_.path(), {"ONE.NC", "TWO.NC"}), std::vector<std::string>{});
}

TEST_F(ProgBufTest, OpenFailuresLeaveNothingBehind) {
  write_file("P.NC", "N10\nN20\n");
  struct Case { const char* name; const char* file; host::FaultOp op; int n; ProgramError error; };
  const Case cases[] = {
      {"missing program", "NONE.NC", host::FaultOp::count_, 0, ProgramError::program_open},
      {"store records cannot be created", "P.NC", host::FaultOp::create, 1, ProgramError::store_create},
      {"store texts cannot be created", "P.NC", host::FaultOp::create, 2, ProgramError::store_create},
      {"store cannot be written", "P.NC", host::FaultOp::write, 1, ProgramError::store_failed},
      // A full disk shows when the buffered store reaches the system.
      {"store cannot be flushed", "P.NC", host::FaultOp::flush, 1, ProgramError::store_failed},
      {"store names cannot be removed at once", "P.NC", host::FaultOp::remove, 1, ProgramError::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::fault_clear();
    if (c.op != host::FaultOp::count_) host::fault_at(c.op, c.n);
    ProgramBuffer buf;
    const int opened = buf.open(c.file);
    EXPECT_EQ(opened, c.error == ProgramError::none ? 1 : 0);
    EXPECT_EQ(buf.last_error(), c.error);
    EXPECT_EQ(buf.line_count(), opened ? 2 : 0);
    buf.close(0);
    host::fault_clear();
    EXPECT_EQ(stray_files(dir_.path(), {"P.NC"}), std::vector<std::string>{});
    EXPECT_EQ(read_file("P.NC"), "N10\nN20\n");
  }
}

TEST_F(ProgBufTest, TheLineStoreNeedsNoWritableCurrentDirectory) {
  // A teacher may start the tagger where nothing can be written (a shared
  // program directory, a read-only medium). Here the current directory is
  // one that is gone, where not even root can make a file.
  const std::string prog = numbered_program(300, "\r\n");
  write_file("P.NC", prog);
  const std::string program = (dir_.path() / "P.NC").string();
  fs::create_directory("GONE");
  fs::current_path("GONE");
  fs::remove(dir_.path() / "GONE");
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open(program), 1) << static_cast<int>(buf.last_error());
  EXPECT_EQ(buf.replace_line(250, "CHANGED"), 1);
  std::string text;
  ASSERT_EQ(buf.get_line(0, text), 1);
  EXPECT_EQ(text, "N0 G01 X0");
  EXPECT_EQ(buf.close(1), 1);
  fs::current_path(dir_.path());
  EXPECT_EQ(read_file("P.NC"), saved_with(prog, {{250, "CHANGED"}}));
}

TEST_F(ProgBufTest, TheLineStoreIsPrivateAndGoesWithTheProgram) {
  TestDir place(false);
  testing_support::ScopedEnv tmpdir("TMPDIR", place.path().c_str());
  write_file("P.NC", numbered_program(300));
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(buf.open("P.NC"), 1);
    const fs::path store = buf.store_directory();
    EXPECT_EQ(store.parent_path(), place.path());
    EXPECT_EQ(fs::status(store).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(store)) << "the store's names are unlinked at once";
    ASSERT_EQ(buf.replace_line(299, "CHANGED"), 1);
    std::string text;
    ASSERT_EQ(buf.get_line(0, text), 1);  // the change is in the store now
    EXPECT_EQ(buf.close(0), 1);
    EXPECT_FALSE(fs::exists(store));
    EXPECT_TRUE(buf.store_directory().empty());
  }
  EXPECT_TRUE(fs::is_empty(place.path()));
  EXPECT_EQ(stray_files(dir_.path(), {"P.NC"}), std::vector<std::string>{});
}

TEST_F(ProgBufTest, OpenFailuresSayWhy) {
  write_file("P.NC", "N10\n");
  fs::create_directory("DIR.NC");
  ASSERT_EQ(mkfifo("PIPE.NC", 0600), 0);  // nothing writes it: opening must not wait
  const std::string missing_place = (dir_.path() / "NONE").string();
  struct Case {
    const char* what;
    const char* tmpdir;  // null: as it is
    const char* file;
    ProgramError error;
    int system_error;
  } cases[] = {
      {"no place for the store", missing_place.c_str(), "P.NC", ProgramError::store_create, ENOENT},
      {"missing program", nullptr, "NONE.NC", ProgramError::program_open, ENOENT},
      {"a directory", nullptr, "DIR.NC", ProgramError::program_open, EISDIR},
      {"a device", nullptr, "/dev/null", ProgramError::not_a_file, 0},
      {"a FIFO", nullptr, "PIPE.NC", ProgramError::not_a_file, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir : std::getenv("TMPDIR"));
    ProgramBuffer buf;
    EXPECT_EQ(buf.open(c.file), 0);
    EXPECT_EQ(buf.last_error(), c.error);
    EXPECT_EQ(buf.last_system_error(), c.system_error);
    EXPECT_EQ(stray_files(dir_.path(), {"P.NC", "DIR.NC", "PIPE.NC"}), std::vector<std::string>{});
  }
}

TEST_F(ProgBufTest, AFailedSaveLeavesTheOldFileWhole) {
  const std::string old = numbered_program(20000);  // several blocks to write
  struct Case { const char* name; host::FaultOp op; int n; };
  const Case cases[] = {
      {"target cannot be created", host::FaultOp::create, 1},
      {"first write", host::FaultOp::write, 1},
      {"a write half-way", host::FaultOp::write, 3},
      {"flush", host::FaultOp::flush, 1},
      {"rename", host::FaultOp::rename, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("P.NC", old);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(10), 10);
    ASSERT_EQ(buf.open("P.NC"), 1);
    ASSERT_EQ(buf.replace_line(4000, "CHANGED"), 1);
    std::string text;
    ASSERT_EQ(buf.get_line(0, text), 1);  // the change goes to the store now
    host::fault_clear();
    host::fault_at(c.op, c.n);
    EXPECT_EQ(buf.save(), 0);
    EXPECT_EQ(buf.last_error(), ProgramError::save_failed);
    host::fault_clear();
    EXPECT_EQ(read_file("P.NC"), old);
    EXPECT_EQ(stray_files(dir_.path(), {"P.NC"}), std::vector<std::string>{});
    // Still loaded with the change: the next save goes through.
    EXPECT_EQ(buf.save(), 1);
    ASSERT_EQ(buf.get_line(4000, text), 1);
    EXPECT_EQ(text, "CHANGED");
    // close with saving reports a failure too, and the file stays whole.
    const std::string saved = read_file("P.NC");
    EXPECT_NE(saved, old);
    ASSERT_EQ(buf.replace_line(10, "AGAIN"), 1);
    ASSERT_EQ(buf.get_line(19999, text), 1);
    host::fault_at(c.op, c.n);
    EXPECT_EQ(buf.close(1), 0);
    host::fault_clear();
    EXPECT_EQ(read_file("P.NC"), saved);
    EXPECT_FALSE(buf.loaded());
  }
}

TEST_F(ProgBufTest, AStoreThatLostAWriteIsNeverSaved) {
  write_file("P.NC", numbered_program(100));
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  ASSERT_EQ(buf.replace_line(3, "CHANGED"), 1);
  host::fault_at(host::FaultOp::write, 1);
  std::string text;
  ASSERT_EQ(buf.get_line(90, text), 1);  // line 3 is written back and the write fails
  host::fault_clear();
  EXPECT_EQ(buf.save(), 0);
  EXPECT_EQ(buf.last_error(), ProgramError::store_failed);
  EXPECT_EQ(read_file("P.NC"), numbered_program(100));
}

TEST_F(ProgBufTest, EmptyProgramSavesAnEmptyFileAndCloseWithoutSaveKeepsTheFile) {
  write_file("E.NC", "\n\n");
  ASSERT_EQ(nc::open_program("E.NC"), 1);
  EXPECT_EQ(nc::program_line_count(), 0);
  EXPECT_EQ(nc::close_program(1), 1);
  EXPECT_EQ(read_file("E.NC"), "");

  write_file("P.NC", "A*\nB\n");
  ASSERT_EQ(nc::open_program("P.NC"), 1);
  EXPECT_EQ(nc::replace_program_line(1, "C"), 1);
  EXPECT_EQ(nc::close_program(0), 1);
  EXPECT_EQ(read_file("P.NC"), "A*\nB\n");
  EXPECT_EQ(nc::close_program(1), 1);  // nothing loaded: nothing written
  EXPECT_EQ(read_file("P.NC"), "A*\nB\n");
  EXPECT_EQ(stray_files(dir_.path(), {"E.NC", "P.NC"}), std::vector<std::string>{});
}

TEST_F(ProgBufTest, EveryCorpusProgramLoadsAndSavesBackWithoutLoss) {
  const fs::path corpus = "/work/shared/nc-corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int programs = 0;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    const std::string input = read_file(e.path().string());
    write_file("PROG.NC", input);
    const auto lines = model_lines(input);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(90), 90);
    ASSERT_EQ(buf.open("PROG.NC"), 1);
    ASSERT_EQ(buf.line_count(), static_cast<int>(lines.size()));
    std::string text;
    for (int i = 0; i < buf.line_count(); ++i) {
      ASSERT_EQ(buf.get_line(i, text), 1);
      ASSERT_EQ(text, lines[static_cast<size_t>(i)].text) << "line " << i;
    }
    EXPECT_EQ(buf.close(1), 1);
    const std::string saved = read_file("PROG.NC");
    EXPECT_EQ(saved, model_saved(input));
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

TEST_F(ProgBufTest, EveryLineReadsTheSameFromAnywhere) {
  // Reading starts at the index entry before a line or after the window:
  // whichever way a line is reached, it reads the same, across empty lines,
  // marks, CRLF and long lines at every index step.
  const std::string prog = mixed_program(3000, 11);
  write_file("P.NC", prog);
  const auto lines = model_lines(prog);
  for (int cap : {10, 90}) {
    SCOPED_TRACE(cap);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(cap), cap);
    ASSERT_EQ(buf.open("P.NC"), 1);
    ASSERT_EQ(buf.line_count(), static_cast<int>(lines.size()));
    std::mt19937 rng(5);
    std::string text;
    for (int k = 0; k < 3000; ++k) {
      const int i = k % 4 == 0 ? static_cast<int>(lines.size()) - 1 - k % 200 : static_cast<int>(rng() % lines.size());
      ASSERT_EQ(buf.get_line(i, text), 1) << i;
      ASSERT_EQ(text, lines[static_cast<size_t>(i)].text) << i;
      ASSERT_EQ(buf.line_marked(i), lines[static_cast<size_t>(i)].mark) << i;
    }
    EXPECT_EQ(buf.close(1), 1);
    EXPECT_EQ(read_file("P.NC"), model_saved(prog));
    write_file("P.NC", prog);
  }
}

TEST_F(ProgBufTest, ReplacedLinesKeepTheirMarkAndLineEndWhateverTheirNewLength) {
  std::string prog = "@12\n\nN1 A*\r\nN2 B\n\n\r\nN3 C*\n";
  for (int i = 4; i < 200; ++i) prog += "N" + std::to_string(i) + (i % 2 ? " X1\r\n" : " Y2*\n");
  prog += "LAST LINE*";
  write_file("P.NC", prog);
  const int last = static_cast<int>(model_lines(prog).size()) - 1;
  const std::string huge(100000, 'H');  // longer than a run copied by the system
  struct Step { int line; std::string text; };
  const std::vector<Step> steps = {
      {0, "N1 A LONGER THAN BEFORE"},   // right after the '@' line and an empty one; CRLF, marked
      {1, ""},                          // before empty lines: saved as an empty line
      {2, huge},                        // marked
      {last, "L"},                      // no line end, marked
      {100, "N100 LONGER TEXT"},        // three times: longer, shorter, longer still
      {100, "S"},
      {100, "N100 " + std::string(40, 'Z')},
      {150, "A150"},                    // two neighbours
      {151, "A151 \xe4\xff"},
      {3, "N4"},                        // shorter
  };
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::map<int, std::string> texts;
  std::string text;
  for (const Step& s : steps) {
    EXPECT_EQ(buf.replace_line(s.line, s.text), 1) << s.line;
    texts[s.line] = s.text;
    // Moved away and back: the text comes from the store.
    ASSERT_EQ(buf.get_line(s.line < 100 ? last : 0, text), 1);
    ASSERT_EQ(buf.get_line(s.line, text), 1);
    EXPECT_TRUE(text == s.text) << s.line;
  }
  for (const auto& [line, t] : texts) {
    ASSERT_EQ(buf.get_line(line, text), 1);
    EXPECT_TRUE(text == t) << line;
  }
  EXPECT_EQ(buf.line_marked(last), true);
  ASSERT_EQ(buf.save(), 1);
  EXPECT_TRUE(read_file("P.NC") == saved_with(prog, texts));
  // Saved again from the same buffer (the lines now read from the old file
  // it still holds open), and then loaded afresh: still the same.
  ASSERT_EQ(buf.replace_line(5, "N5 AGAIN"), 1);
  EXPECT_EQ(buf.close(1), 1);
  texts[5] = "N5 AGAIN";
  const std::string want = saved_with(prog, texts);
  EXPECT_TRUE(read_file("P.NC") == want);
  // Loaded afresh: the emptied line is gone, the rest reads and saves the same.
  ASSERT_EQ(buf.open("P.NC"), 1);
  EXPECT_EQ(buf.line_count(), last);
  ASSERT_EQ(buf.get_line(1, text), 1);
  EXPECT_TRUE(text == huge);
  EXPECT_TRUE(buf.line_marked(1));
  EXPECT_EQ(buf.close(1), 1);
  EXPECT_TRUE(read_file("P.NC") == model_saved(want));
}

TEST_F(ProgBufTest, ManyReplacedLinesAreSavedInTheirPlaces) {
  const std::string prog = mixed_program(20000, 3);
  write_file("P.NC", prog);
  const int n = static_cast<int>(model_lines(prog).size());
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(90), 90);
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::map<int, std::string> texts;
  // Every seventh line, from the end backwards, by lengths from 0 to 60.
  for (int i = n - 1; i >= 0; i -= 7) {
    std::string t = "R" + std::to_string(i) + std::string(static_cast<size_t>(i % 61), '+');
    if (i % 5 == 0) t.clear();
    ASSERT_EQ(buf.replace_line(i, t), 1) << i;
    texts[i] = t;
  }
  std::string text;
  std::mt19937 rng(9);
  const auto lines = model_lines(prog);
  for (int k = 0; k < 2000; ++k) {
    const int i = static_cast<int>(rng() % static_cast<unsigned>(n));
    ASSERT_EQ(buf.get_line(i, text), 1);
    auto t = texts.find(i);
    ASSERT_EQ(text, t == texts.end() ? lines[static_cast<size_t>(i)].text : t->second) << i;
  }
  EXPECT_EQ(buf.close(1), 1);
  EXPECT_EQ(read_file("P.NC"), saved_with(prog, texts));
}

TEST_F(ProgBufTest, MovingAboutReadsABoundedNumberOfLines) {
  // However long the program, bringing a line into the window reads the
  // window's lines and at most one index step of lines before them.
  const int n = 100000;
  write_file("BIG.NC", numbered_program(n));
  ProgramBuffer buf;
  const int cap = 90;
  ASSERT_EQ(buf.init(cap), cap);
  ASSERT_EQ(buf.open("BIG.NC"), 1);
  std::string text;
  const uint64_t bound = cap + PROGRAM_INDEX_STEP;
  auto cost = [&](int i) {
    const uint64_t before = buf.lines_read();
    EXPECT_EQ(buf.get_line(i, text), 1);
    EXPECT_EQ(text.substr(0, text.find(' ')), "N" + std::to_string(i));
    return buf.lines_read() - before;
  };
  for (int i : {n - 1, n / 2, 3, n - 2, 64 * 700 + 63, 64 * 700}) EXPECT_LE(cost(i), bound) << i;
  // Page up from the end to the start, 22 lines a page: each page is cheap.
  uint64_t most = 0;
  for (int top = n - 22; top >= 0; top -= 22)
    for (int i = top + 21; i >= top; --i) most = std::max(most, cost(i));
  EXPECT_LE(most, bound);
  // Page down: only the lines that come into the window.
  most = 0;
  for (int i = 0; i < n; ++i) most = std::max(most, cost(i));
  EXPECT_LE(most, static_cast<uint64_t>(cap));
}

// A program of a few megabytes: short lines, and here and there one longer
// than the runs the buffer reads the file in, so that lines of every kind
// cross the runs' ends.
std::string program_across_runs(unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (int i = 0; i < 120000; ++i) {
    s += "N" + std::to_string(i) + " G01 X" + std::to_string(rng() % 1000);
    if (i % 30000 == 7) s += std::string(300000 + i, 'L');
    if (i % 13 == 0) s += "*";
    s += i % 3 ? "\n" : "\r\n";
    if (i % 5000 == 0) s += "\n\n";
  }
  return s;
}

TEST_F(ProgBufTest, LinesAcrossTheReadRunsReadTheSameWhicheverWay) {
  const std::string prog = program_across_runs(3);
  write_file("P.NC", prog);
  const auto lines = model_lines(prog);
  const int n = static_cast<int>(lines.size());
  for (int cap : {10, 90}) {
    SCOPED_TRACE(cap);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(cap), cap);
    ASSERT_EQ(buf.open("P.NC"), 1);
    ASSERT_EQ(buf.line_count(), n);
    std::map<int, std::string> texts;
    std::string text;
    const auto check = [&](int i) {
      ASSERT_EQ(buf.get_line(i, text), 1) << i;
      auto t = texts.find(i);
      ASSERT_EQ(text, t == texts.end() ? lines[static_cast<size_t>(i)].text : t->second) << i;
      ASSERT_EQ(buf.line_marked(i), lines[static_cast<size_t>(i)].mark) << i;
    };
    // Page down and back up 22 lines at a time, changing a line now and
    // then (a long one among them), then once more with the changes.
    for (int round = 0; round < 2; ++round) {
      for (int top = 0; top < n; top += 22)
        for (int i = top; i < std::min(n, top + 22); ++i) {
          check(i);
          if (round == 0 && (i % 9973 == 5 || i == 30007)) {
            texts[i] = "CHANGED " + std::to_string(i);
            ASSERT_EQ(buf.replace_line(i, texts[i]), 1);
          }
        }
      for (int top = (n - 1) / 22 * 22; top >= 0; top -= 22)
        for (int i = std::min(n, top + 22) - 1; i >= top; --i) check(i);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(buf.close(1), 1);
    EXPECT_TRUE(read_file("P.NC") == saved_with(prog, texts)) << "saved with the changes";
    write_file("P.NC", prog);
  }
}

TEST_F(ProgBufTest, ProgramChangedWhilePagingOnGivesNoLineOfTheirs) {
  // Another program rewrites the file in place while the teacher pages on:
  // every line shown is the one that was loaded, until the buffer notices
  // the change (at the latest when it next reads the file) and gives no
  // more lines.
  const std::string prog = program_across_runs(4);
  std::string theirs = prog;
  for (char& c : theirs)
    if (c == 'G') c = 'Q';
  write_file("P.NC", prog);
  const auto lines = model_lines(prog);
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(90), 90);
  ASSERT_EQ(buf.open("P.NC"), 1);
  std::string text;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(buf.get_line(i, text), 1);
  write_file("P.NC", theirs);
  int i = 200;
  for (; i < buf.line_count() && buf.get_line(i, text) == 1; ++i)
    ASSERT_EQ(text, lines[static_cast<size_t>(i)].text) << i;
  EXPECT_LT(i, buf.line_count()) << "the change was noticed";
  EXPECT_EQ(buf.last_error(), ProgramError::program_changed);
  EXPECT_EQ(buf.get_line(10, text), 0) << "nor is any line read from elsewhere";
  EXPECT_EQ(buf.close(1), 0);
  EXPECT_EQ(read_file("P.NC"), theirs);
}

// What the system has read for this process so far: bytes and read calls.
struct ReadCount {
  long long bytes = -1, calls = -1;
};
ReadCount read_count() {
  ReadCount c;
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value) {
    if (key == "rchar:") c.bytes = value;
    if (key == "syscr:") c.calls = value;
  }
  return c;
}

TEST_F(ProgBufTest, PagingToTheEndReadsTheProgramOnceInLongRuns) {
  const std::string prog = numbered_program(200000);
  write_file("P.NC", prog);
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(90), 90);
  ASSERT_EQ(buf.open("P.NC"), 1);
  if (read_count().calls < 0) GTEST_SKIP() << "the system does not count what it reads";
  const ReadCount before = read_count();
  std::string text;
  for (int top = 0; top < buf.line_count(); top += 22)
    for (int i = top; i < std::min(buf.line_count(), top + 22); ++i) ASSERT_EQ(buf.get_line(i, text), 1);
  const ReadCount after = read_count();
  const long long size = static_cast<long long>(prog.size());
  EXPECT_LE(after.bytes - before.bytes, size + size / 10) << "each byte about once";
  EXPECT_LE(after.calls - before.calls, size / (64 * 1024) + 4) << "in runs of 64 KiB and more";
}

TEST_F(ProgBufTest, AProgramChangedByAnotherProgramIsNotSavedOver) {
  const std::string prog = numbered_program(3000);
  const std::string theirs_longer = numbered_program(3000) + "N3000 THEIRS\n";
  std::string theirs_same_size = prog;
  theirs_same_size[5] = 'Q';
  struct Case {
    const char* name;
    std::function<void()> change;
    bool lines_refused;  // false: the old file is still open and whole
  };
  const Case cases[] = {
      {"rewritten in place", [&] { write_file("P.NC", theirs_longer); }, true},
      {"rewritten in place at the same size",
       [&] {
         const auto t = fs::last_write_time("P.NC");
         write_file("P.NC", theirs_same_size);
         fs::last_write_time("P.NC", t - std::chrono::hours(1));  // not the time it had
       },
       true},
      {"another file put in its place",
       [&] {
         write_file("NEW.NC", theirs_longer);
         fs::rename("NEW.NC", "P.NC");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("P.NC", prog);
    ProgramBuffer buf;
    ASSERT_EQ(buf.init(10), 10);
    ASSERT_EQ(buf.open("P.NC"), 1);
    ASSERT_EQ(buf.replace_line(2000, "CHANGED"), 1);
    std::string text;
    ASSERT_EQ(buf.get_line(0, text), 1);  // the change is in the store
    c.change();
    const std::string theirs = read_file("P.NC");
    EXPECT_EQ(buf.get_line(1500, text), c.lines_refused ? 0 : 1);
    if (c.lines_refused) {
      EXPECT_EQ(buf.last_error(), ProgramError::program_changed);
    } else {
      EXPECT_EQ(text, "N1500 G01 X523");
    }
    EXPECT_EQ(buf.save(), 0);
    EXPECT_EQ(buf.last_error(), ProgramError::program_changed);
    EXPECT_EQ(read_file("P.NC"), theirs);
    EXPECT_EQ(buf.close(1), 0);
    EXPECT_EQ(read_file("P.NC"), theirs);
    EXPECT_EQ(stray_files(dir_.path(), {"P.NC"}), std::vector<std::string>{});
  }
}

TEST_F(ProgBufTest, AfterItsOwnSaveTheBufferStillNoticesOthers) {
  const std::string prog = numbered_program(500);
  write_file("P.NC", prog);
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  ASSERT_EQ(buf.replace_line(10, "FIRST"), 1);
  ASSERT_EQ(buf.save(), 1);
  ASSERT_EQ(buf.replace_line(20, "SECOND"), 1);
  ASSERT_EQ(buf.save(), 1);  // its own new file is no change by others
  EXPECT_EQ(read_file("P.NC"), saved_with(prog, {{10, "FIRST"}, {20, "SECOND"}}));
  write_file("P.NC", "N1 THEIRS\n");
  ASSERT_EQ(buf.replace_line(30, "THIRD"), 1);
  EXPECT_EQ(buf.save(), 0);
  EXPECT_EQ(buf.last_error(), ProgramError::program_changed);
  EXPECT_EQ(read_file("P.NC"), "N1 THEIRS\n");
}

TEST_F(ProgBufTest, AProgramFileRemovedWhileOpenIsWrittenAnew) {
  // Nothing of anyone else's is lost: the lines are whole in the file still
  // held open.
  const std::string prog = numbered_program(500, "\r\n");
  write_file("P.NC", prog);
  ProgramBuffer buf;
  ASSERT_EQ(buf.init(10), 10);
  ASSERT_EQ(buf.open("P.NC"), 1);
  ASSERT_EQ(buf.replace_line(250, "CHANGED"), 1);
  fs::remove("P.NC");
  std::string text;
  ASSERT_EQ(buf.get_line(400, text), 1);
  EXPECT_EQ(buf.close(1), 1);
  EXPECT_EQ(read_file("P.NC"), saved_with(prog, {{250, "CHANGED"}}));
}

}  // namespace
