// Files: buffered binary access, DOS text mode, and whole-file replacement
// that never leaves a half-written file behind.
#include "host/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/critical_error.h"
#include "host/dospath.h"
#include "host/fault.h"
#include "host/replace_file.h"
#include "host/text_file.h"
#include "testdir.h"

namespace {

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::fault_clear();
    host::drive_unmap_all();
  }
  void TearDown() override { host::fault_clear(); }
  TestDir dir;
};

// ---- binary access ------------------------------------------------------

TEST_F(FileTest, OpenFailuresGiveTheErrorNumber) {
  std::filesystem::create_directory(dir.path() / "SUB");
  struct Case {
    const char* path;
    host::Mode mode;
    int error;
  } cases[] = {
      {"NONE.DAT", host::Mode::read, ENOENT},
      {"NONE.DAT", host::Mode::update, ENOENT},
      {"NODIR\\NEW.DAT", host::Mode::write, ENOENT},
      {"SUB", host::Mode::read, EISDIR},
      {"Q:\\NEW.DAT", host::Mode::write, ENOENT},  // drive not mapped
  };
  for (const auto& c : cases) {
    host::File f = host::File::open(c.path, c.mode);
    EXPECT_FALSE(f.is_open()) << c.path;
    EXPECT_EQ(f.error(), c.error) << c.path;
    EXPECT_EQ(f.read(nullptr, 0), 0u);
    EXPECT_EQ(f.get(), -1) << c.path;
    EXPECT_FALSE(f.write("x")) << c.path;
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SUB"});  // nothing was created
}

TEST_F(FileTest, ReadWriteSeekInOneFile) {
  host::File f = host::File::open("DATA.BIN", host::Mode::create_update);
  ASSERT_TRUE(f.is_open());
  EXPECT_TRUE(f.write("hello world"));
  EXPECT_EQ(f.tell(), 11);
  EXPECT_EQ(f.size(), 11);
  ASSERT_TRUE(f.seek(6));
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f.get(), -1);  // end of file
  ASSERT_TRUE(f.seek(0));
  EXPECT_EQ(f.peek(), 'h');
  EXPECT_EQ(f.get(), 'h');
  // A write after reading lands at the reading position, and reading goes
  // on after it.
  EXPECT_TRUE(f.put('E'));
  EXPECT_EQ(f.tell(), 2);
  EXPECT_EQ(f.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "llo");
  EXPECT_EQ(f.tell(), 5);
  // A seek inside what was read before, then a write.
  ASSERT_TRUE(f.seek(0));
  EXPECT_EQ(f.get(), 'h');
  ASSERT_TRUE(f.seek(4));
  EXPECT_TRUE(f.write("O!"));
  EXPECT_FALSE(f.seek(-1));
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(read_file(dir.file("DATA.BIN")), "hEllO!world");

  host::File u = host::File::open("data.bin", host::Mode::update);
  ASSERT_TRUE(u.is_open());
  ASSERT_TRUE(u.seek(11));
  EXPECT_TRUE(u.write("."));
  EXPECT_TRUE(u.close());
  EXPECT_EQ(read_file(dir.file("DATA.BIN")), "hEllO!world.");
}

TEST_F(FileTest, LargeDataCrossesTheBuffer) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  {
    host::File f = host::File::open("BIG.BIN", host::Mode::write);
    ASSERT_TRUE(f.is_open());
    // one write larger than the buffer, then many small ones
    EXPECT_TRUE(f.write(data.data(), 150000));
    for (size_t i = 150000; i < data.size(); i += 1000) EXPECT_TRUE(f.write(data.data() + i, 1000));
    EXPECT_EQ(f.tell(), 200000);
  }  // closed (and flushed) by the destructor
  EXPECT_EQ(read_file(dir.file("BIG.BIN")), data);

  host::File f = host::File::open("BIG.BIN", host::Mode::read);
  ASSERT_TRUE(f.is_open());
  EXPECT_EQ(f.size(), 200000);
  std::string back(data.size(), '\0');
  EXPECT_EQ(f.read(back.data(), 70000), 70000u);
  for (size_t i = 70000; i < 70010; ++i) back[i] = static_cast<char>(f.get());
  EXPECT_EQ(f.read(back.data() + 70010, 300000), data.size() - 70010);
  EXPECT_EQ(back, data);
  ASSERT_TRUE(f.seek(131071));
  EXPECT_EQ(f.get(), static_cast<unsigned char>(data[131071]));
  EXPECT_EQ(f.tell(), 131072);
}

TEST_F(FileTest, AppendWritesAtTheEnd) {
  write_file(dir.file("LOG.TXT"), "one\n");
  for (const char* line : {"two\n", "three\n"}) {
    host::File f = host::File::open("log.txt", host::Mode::append);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.tell(), static_cast<int64_t>(read_file(dir.file("LOG.TXT")).size()));
    EXPECT_TRUE(f.write(line));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(read_file(dir.file("LOG.TXT")), "one\ntwo\nthree\n");
}

TEST_F(FileTest, WriteErrorsAreReportedUpToClose) {
  // A real device error: the disk is full.
  {
    host::File f = host::File::open_host("/dev/full", host::Mode::write);
    ASSERT_TRUE(f.is_open());
    EXPECT_TRUE(f.write("buffered"));  // still in the buffer
    EXPECT_FALSE(f.flush());
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), ENOSPC);
    EXPECT_FALSE(f.write("more"));
    EXPECT_FALSE(f.close());
  }
  {
    host::File f = host::File::open_host("/dev/full", host::Mode::write);
    std::string big(100000, 'x');
    EXPECT_FALSE(f.write(big));  // the buffer overflows onto the device
    EXPECT_FALSE(f.close());
  }
  // Injected faults: a failed write or flush makes close report the loss.
  struct Case {
    host::FaultOp op;
    const char* name;
  } cases[] = {{host::FaultOp::write, "write"}, {host::FaultOp::flush, "flush"}};
  for (const auto& c : cases) {
    host::fault_clear();
    host::fault_at(c.op, 2);
    host::File f = host::File::open("OUT.TXT", host::Mode::write);
    ASSERT_TRUE(f.is_open()) << c.name;
    EXPECT_TRUE(f.write("a"));
    EXPECT_TRUE(f.flush()) << c.name;  // first calls pass
    bool wrote = f.write("b");
    bool flushed = f.flush();
    EXPECT_FALSE(wrote && flushed) << c.name;
    EXPECT_TRUE(f.failed()) << c.name;
    EXPECT_NE(f.error(), 0) << c.name;
    EXPECT_FALSE(f.close()) << c.name;
  }
  // A failed create makes nothing, and reading never counts as a create.
  host::fault_clear();
  host::fault_at(host::FaultOp::create, 1);
  write_file(dir.file("IN.TXT"), "in");
  EXPECT_TRUE(host::File::open("IN.TXT", host::Mode::read).is_open());
  EXPECT_TRUE(host::File::open("IN.TXT", host::Mode::update).is_open());
  EXPECT_EQ(host::fault_calls(host::FaultOp::create), 0);
  host::File f = host::File::open("NEW.TXT", host::Mode::write);
  EXPECT_FALSE(f.is_open());
  EXPECT_NE(f.error(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "NEW.TXT"));
  EXPECT_TRUE(host::File::open("NEW.TXT", host::Mode::write).is_open());  // only the first
}

TEST_F(FileTest, DiscardDropsWhatIsStillBuffered) {
  // /dev/full fails every write that reaches it: a discard writes nothing.
  host::File f = host::File::open_host("/dev/full", host::Mode::write);
  ASSERT_TRUE(f.is_open());
  EXPECT_TRUE(f.write("buffered"));
  f.discard();
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(f.failed());
}

TEST_F(FileTest, CloseAllClosesEveryOpenFileAfterMoves) {
  std::vector<host::File> files;
  for (int i = 0; i < 5; ++i) {
    // growing the vector moves the files around
    files.push_back(host::File::open("F" + std::to_string(i) + ".TXT", host::Mode::write));
    ASSERT_TRUE(files.back().is_open());
    EXPECT_TRUE(files.back().write("data" + std::to_string(i)));
  }
  host::File moved = std::move(files[2]);
  EXPECT_FALSE(files[2].is_open());
  files.erase(files.begin());  // closes F0 and moves the rest once more
  host::File other = host::File::open("F9.TXT", host::Mode::write);
  other = std::move(files[0]);  // F9 closes, F1 moves into other
  host::File::close_all();
  EXPECT_FALSE(moved.is_open());
  EXPECT_FALSE(other.is_open());
  for (const auto& f : files) EXPECT_FALSE(f.is_open());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(read_file(dir.file("F" + std::to_string(i) + ".TXT")), "data" + std::to_string(i)) << i;
  }
  host::File::close_all();  // nothing left, nothing happens
}

TEST_F(FileTest, StandardInputClosesWithoutClosingDescriptorZero) {
  {
    host::File in = host::File::standard_input();
    EXPECT_TRUE(in.is_open());
    EXPECT_TRUE(in.close());
  }
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

// ---- text mode ----------------------------------------------------------

struct Pieces {
  std::vector<std::string> pieces;
  bool crlf = false;
  bool line_end = false;
};

Pieces read_pieces(const std::string& path, size_t max) {
  host::File f = host::File::open_host(path, host::Mode::read);
  host::TextReader reader(f);
  Pieces out;
  std::string piece;
  while (reader.read_piece(piece, max)) out.pieces.push_back(piece);
  out.crlf = reader.saw_crlf();
  out.line_end = reader.saw_line_end();
  EXPECT_FALSE(reader.read_piece(piece, max)) << "reading on after the end";
  return out;
}

TEST_F(FileTest, TextReadingTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    size_t max;
    V pieces;
    bool crlf;
    bool line_end;
  } cases[] = {
      {"CRLF lines", "A=1\r\nB=2\r\n", 255, {"A=1\n", "B=2\n"}, true, true},
      {"LF lines", "A=1\nB=2\n", 255, {"A=1\n", "B=2\n"}, false, true},
      {"mixed, CRLF first", "A\r\nB\nC\r\n", 255, {"A\n", "B\n", "C\n"}, true, true},
      {"mixed, LF first", "A\nB\r\n", 255, {"A\n", "B\n"}, false, true},
      {"no final line end", "A\r\nB", 255, {"A\n", "B"}, true, true},
      {"one line, no line end", "ABC", 255, {"ABC"}, false, false},
      {"empty file", "", 255, {}, false, false},
      {"empty lines", "\r\n\r\n", 255, {"\n", "\n"}, true, true},
      {"0x1A ends the text", "A\r\nB\x1A" "C\r\nD\r\n", 255, {"A\n", "B"}, true, true},
      {"0x1A at the start", "\x1A" "A\r\n", 255, {}, false, false},
      {"0x1A after the last line", "A\r\n\x1A", 255, {"A\n"}, true, true},
      {"0x1A after a CR", "A\r\x1A\n", 255, {"A\r"}, false, false},
      {"lone CR stays", "A\rB\n", 255, {"A\rB\n"}, false, true},
      {"CR CR LF", "A\r\r\n", 255, {"A\r\n"}, true, true},
      {"CR at the end", "A\r", 255, {"A\r"}, false, false},
      {"NUL bytes are data", std::string("A\0B\n", 4), 255, {std::string("A\0B\n", 4)}, false, true},
      {"CP437 bytes are data", "\x8E\x99\x9A=\xE1\r\n", 255, {"\x8E\x99\x9A=\xE1\n"}, true, true},
      // Long lines come in pieces of at most max characters, the line end
      // belonging to the last piece, as fgets gives them.
      {"long line split", "ABCDEFGHIJ\r\nK\r\n", 4, {"ABCD", "EFGH", "IJ\n", "K\n"}, true, true},
      {"line of exactly max", "ABCD\r\nE\r\n", 4, {"ABCD", "\n", "E\n"}, true, true},
      {"line of max - 1", "ABC\r\nE", 4, {"ABC\n", "E"}, true, true},
      {"pieces of one", "AB\r\n", 1, {"A", "B", "\n"}, true, true},
  };
  for (const auto& c : cases) {
    write_file(dir.file("T.TXT"), c.bytes);
    Pieces got = read_pieces(dir.file("T.TXT"), c.max);
    EXPECT_EQ(got.pieces, c.pieces) << c.name;
    EXPECT_EQ(got.crlf, c.crlf) << c.name;
    EXPECT_EQ(got.line_end, c.line_end) << c.name;
  }
}

TEST_F(FileTest, TextReadingAcrossBufferBoundaries) {
  // CR and LF of one line end fall into different reads of the file, and
  // a 0x1A right at such a boundary.
  for (size_t lead : {65535u, 65536u, 131071u}) {
    std::string bytes(lead, 'x');
    bytes += "\r\nend\r\n";
    write_file(dir.file("T.TXT"), bytes);
    host::File f = host::File::open("T.TXT", host::Mode::read);
    host::TextReader reader(f);
    std::string all(bytes.size(), '\0');
    all.resize(reader.read(all.data(), all.size()));
    EXPECT_EQ(all, std::string(lead, 'x') + "\nend\n") << lead;
    EXPECT_TRUE(reader.saw_crlf());
    EXPECT_EQ(reader.get(), -1);

    bytes = std::string(lead, 'y') + "\x1A" "after";
    write_file(dir.file("T.TXT"), bytes);
    host::File g = host::File::open("T.TXT", host::Mode::read);
    host::TextReader r2(g);
    std::string piece;
    size_t total = 0;
    while (r2.read_piece(piece, 255)) total += piece.size();
    EXPECT_EQ(total, lead) << lead;
  }
}

TEST_F(FileTest, TextWriterLineEnds) {
  struct Case {
    std::vector<std::string> writes;
    bool crlf;
    std::string bytes;
  } cases[] = {
      {{"A=1\nB=2\n"}, true, "A=1\r\nB=2\r\n"},
      {{"A=1\nB=2\n"}, false, "A=1\nB=2\n"},
      {{"A=1\n", "B", "=2\n"}, true, "A=1\r\nB=2\r\n"},
      {{"\n\n"}, true, "\r\n\r\n"},
      {{"no end"}, true, "no end"},
      {{""}, true, ""},
      {{"A\n", "\n", "B"}, true, "A\r\n\r\nB"},
      {{"\x8E\n"}, true, "\x8E\r\n"},
  };
  for (const auto& c : cases) {
    {
      host::File f = host::File::open("OUT.TXT", host::Mode::write);
      ASSERT_TRUE(f.is_open());
      host::TextWriter w(f, c.crlf);
      for (const auto& s : c.writes) EXPECT_TRUE(w.write(s));
      EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), c.bytes) << c.bytes;
    // And the text reads back as written.
    Pieces back = read_pieces(dir.file("OUT.TXT"), 255);
    std::string joined;
    for (const auto& p : back.pieces) joined += p;
    std::string written;
    for (const auto& s : c.writes) written += s;
    EXPECT_EQ(joined, written);
  }
  host::File bad;
  host::TextWriter w(bad, true);
  EXPECT_FALSE(w.write("A\n"));
}

// ---- whole-file replacement --------------------------------------------

const std::string OLD = "OLD=1\r\nKEEP=2\r\n";

// Writes new contents in three pieces (one larger than the file buffer)
// through a ReplaceFile and commits. 0 done, else the error met.
std::string new_contents() { return "NEW=1\r\n" + std::string(70000, 'n') + "\r\nEND\r\n"; }

int replace_with_new(const std::string& dos_target) {
  host::ReplaceFile r(dos_target);
  if (!r.is_open()) return r.error() ? r.error() : -1;
  std::string body = new_contents();
  r.file().write(body.substr(0, 7));
  r.file().write(body.substr(7, 70000));
  r.file().write(body.substr(70007));
  return r.commit();
}

TEST_F(FileTest, ReplaceFileLandsWholeAndKeepsTheMode) {
  write_file(dir.file("fnc.knf"), OLD);
  ASSERT_EQ(chmod(dir.file("fnc.knf").c_str(), 0640), 0);
  EXPECT_EQ(replace_with_new("FNC.KNF"), 0);  // by its DOS spelling
  EXPECT_EQ(read_file(dir.file("fnc.knf")), new_contents());
  struct stat st;
  ASSERT_EQ(stat(dir.file("fnc.knf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"fnc.knf"});

  // A file that did not exist is made with the name as spelled and the
  // mode a new file gets.
  mode_t old_mask = umask(027);
  EXPECT_EQ(replace_with_new("Neu.Knf"), 0);
  umask(old_mask);
  EXPECT_EQ(read_file(dir.file("Neu.Knf")), new_contents());
  ASSERT_EQ(stat(dir.file("Neu.Knf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"fnc.knf", "Neu.Knf"}));

  // In a subdirectory found ignoring case, and on a mapped drive.
  std::filesystem::create_directory(dir.path() / "Data");
  write_file(dir.file("Data/wz.dat"), OLD);
  host::drive_map('D', dir.path().string());
  EXPECT_EQ(replace_with_new("D:\\DATA\\WZ.DAT"), 0);
  host::drive_unmap_all();
  EXPECT_EQ(read_file(dir.file("Data/wz.dat")), new_contents());
  EXPECT_EQ(names_in(dir.path() / "Data"), std::set<std::string>{"wz.dat"});
}

TEST_F(FileTest, ReplaceFileFollowsLinksAndKeepsTheOwner) {
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "shared");
  write_file(dir.file("shared/fnc.knf"), OLD);
  fs::create_symlink("shared/fnc.knf", dir.path() / "FNC.KNF");
  EXPECT_EQ(replace_with_new("FNC.KNF"), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "FNC.KNF"));
  EXPECT_EQ(read_file(dir.file("shared/fnc.knf")), new_contents());
  EXPECT_EQ(names_in(dir.path() / "shared"), std::set<std::string>{"fnc.knf"});
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"FNC.KNF", "shared"}));

  // The owner of a file rewritten by someone else (an administrator)
  // stays; only the superuser can try that.
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file away";
  write_file(dir.file("OWNED.KNF"), OLD);
  ASSERT_EQ(chown(dir.file("OWNED.KNF").c_str(), 4321, 4322), 0);
  EXPECT_EQ(replace_with_new("OWNED.KNF"), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("OWNED.KNF").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

TEST_F(FileTest, ReplaceFileAbortKeepsTheOldFile) {
  write_file(dir.file("FNC.KNF"), OLD);
  {
    host::ReplaceFile r("FNC.KNF");
    ASSERT_TRUE(r.is_open());
    EXPECT_TRUE(r.file().write("partial"));
    EXPECT_TRUE(r.file().flush());
    EXPECT_TRUE(std::filesystem::exists(r.temporary()));
    // dropped without commit
  }
  EXPECT_EQ(read_file(dir.file("FNC.KNF")), OLD);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"FNC.KNF"});
  {
    host::ReplaceFile r("FNC.KNF");
    EXPECT_TRUE(r.file().write("partial"));
    r.abort();
    EXPECT_NE(r.commit(), 0);  // nothing left to commit
  }
  EXPECT_EQ(read_file(dir.file("FNC.KNF")), OLD);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"FNC.KNF"});
  {
    host::ReplaceFile r("FNC.KNF");
    EXPECT_TRUE(r.file().write("second"));
    EXPECT_EQ(r.commit(), 0);
    EXPECT_NE(r.commit(), 0);  // a second commit does nothing
  }
  EXPECT_EQ(read_file(dir.file("FNC.KNF")), "second");
  // A directory in the target's place is never replaced.
  std::filesystem::create_directory(dir.path() / "ADIR");
  EXPECT_NE(replace_with_new("ADIR"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "ADIR"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ADIR", "FNC.KNF"}));
  // A target in a directory that does not exist cannot be written.
  host::ReplaceFile r("NODIR\\FNC.KNF");
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(r.error(), ENOENT);
  EXPECT_NE(r.commit(), 0);
  host::ReplaceFile q("Q:\\FNC.KNF");
  EXPECT_FALSE(q.is_open());
  EXPECT_NE(q.commit(), 0);
}

bool is_char_device(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

std::set<std::string> hidden_names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.') names.insert(n);
  }
  return names;
}

// What is not a plain file is never made one: a device takes the new
// contents in place (a full one reports it), a pipe or a socket is
// refused at once (no reader needed).
TEST_F(FileTest, ReplaceFileWritesDevicesInPlaceAndRefusesPipes) {
  namespace fs = std::filesystem;
  TestDir devices(false);
  const std::string null_device = testing_support::device_like("/dev/null", devices);
  const std::string full_device = testing_support::device_like("/dev/full", devices);
  const fs::path device_dir = fs::path(null_device).parent_path();
  const std::set<std::string> beside_before = hidden_names_in(device_dir);
  {
    host::ReplaceFile r(null_device);
    ASSERT_TRUE(r.is_open());
    EXPECT_TRUE(r.in_place());
    EXPECT_TRUE(r.file().write(new_contents()));
    EXPECT_EQ(r.commit(), 0);
  }
  EXPECT_TRUE(is_char_device(null_device.c_str()));
  {
    host::ReplaceFile r(full_device);
    ASSERT_TRUE(r.is_open());
    r.file().write(new_contents());
    EXPECT_EQ(r.commit(), ENOSPC);
  }
  EXPECT_TRUE(is_char_device(full_device.c_str()));
  EXPECT_EQ(hidden_names_in(device_dir), beside_before);  // no temporary file beside them
  // Through a link of one's own: the link stays, the device stays.
  fs::create_symlink(null_device, dir.path() / "SHEET.EXM");
  EXPECT_EQ(replace_with_new("SHEET.EXM"), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "SHEET.EXM"));
  EXPECT_TRUE(is_char_device(null_device.c_str()));

  ASSERT_EQ(mkfifo(dir.file("PIPE.KNF").c_str(), 0600), 0);
  fs::create_symlink("PIPE.KNF", dir.path() / "TOPIPE.KNF");
  for (const char* dos : {"PIPE.KNF", "topipe.knf"}) {
    host::ReplaceFile r(dos);
    EXPECT_FALSE(r.is_open()) << dos;
    EXPECT_EQ(r.error(), EINVAL) << dos;
    EXPECT_NE(r.commit(), 0) << dos;
  }
  EXPECT_EQ(fs::status(dir.path() / "PIPE.KNF").type(), fs::file_type::fifo);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"SHEET.EXM", "PIPE.KNF", "TOPIPE.KNF"}));
  // Something else put in the file's place while it is written is not
  // replaced either.
  write_file(dir.file("LATER.KNF"), OLD);
  {
    host::ReplaceFile r("LATER.KNF");
    ASSERT_TRUE(r.is_open());
    r.file().write("new");
    fs::remove(dir.path() / "LATER.KNF");
    ASSERT_EQ(mkfifo(dir.file("LATER.KNF").c_str(), 0600), 0);
    EXPECT_EQ(r.commit(), EINVAL);
  }
  EXPECT_EQ(fs::status(dir.path() / "LATER.KNF").type(), fs::file_type::fifo);
}

// The mode of the new file: the usual one for a new file, the old one's
// permissions (without set-id bits) for a plain file rewritten.
TEST_F(FileTest, ReplaceFileModes) {
  struct Case {
    int old_mode;  // -1: no file yet
    mode_t mask;
    mode_t mode;
  } cases[] = {
      {-1, 022, 0644}, {-1, 0, 0666}, {-1, 077, 0600},
      {0640, 022, 0640}, {0604, 0, 0604}, {04755, 022, 0755}, {02775, 002, 0775}, {01644, 0, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_mode);
    std::filesystem::remove(dir.path() / "MODE.DAT");
    if (c.old_mode >= 0) {
      write_file(dir.file("MODE.DAT"), OLD);
      ASSERT_EQ(chmod(dir.file("MODE.DAT").c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    mode_t old_mask = umask(c.mask);
    EXPECT_EQ(replace_with_new("MODE.DAT"), 0);
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir.file("MODE.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// Links: one's own (and the superuser's) are followed; one that another
// user made is followed only to a file that user owns.
TEST_F(FileTest, ReplaceFileFollowsOnlyLinksItMay) {
  namespace fs = std::filesystem;
  // A loop, and a link to a file not yet there (which it then names).
  fs::create_symlink("LOOP2", dir.path() / "LOOP1");
  fs::create_symlink("LOOP1", dir.path() / "LOOP2");
  {
    host::ReplaceFile r("LOOP1");
    EXPECT_FALSE(r.is_open());
    EXPECT_EQ(r.error(), ELOOP);
  }
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_symlink("elsewhere/NEW.EXM", dir.path() / "NEW.EXM");
  EXPECT_EQ(replace_with_new("NEW.EXM"), 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "NEW.EXM"));
  EXPECT_EQ(read_file(dir.file("elsewhere/NEW.EXM")), new_contents());

  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make links of another user";
  const uid_t other = 4321;
  write_file(dir.file("elsewhere/ROOTS.KNF"), OLD);       // the superuser's file
  write_file(dir.file("elsewhere/OTHERS.KNF"), OLD);      // the other user's
  ASSERT_EQ(chown(dir.file("elsewhere/OTHERS.KNF").c_str(), other, other), 0);
  auto link = [&](const char* target, const char* name, uid_t owner) {
    fs::create_symlink(target, dir.path() / name);
    ASSERT_EQ(lchown(dir.file(name).c_str(), owner, owner), 0);
  };
  link("elsewhere/ROOTS.KNF", "PLANTED.EXM", other);
  link("elsewhere/OTHERS.KNF", "ITSOWN.EXM", other);
  link("PLANTED.EXM", "MINE.EXM", 0);              // one's own link to the planted one
  TestDir devices(false);
  link(testing_support::device_like("/dev/null", devices).c_str(), "TODEV.EXM", other);
  struct Case {
    const char* dos;
    int result;
    const char* file;  // what it leads to
    bool written;
  } cases[] = {
      {"PLANTED.EXM", EACCES, "elsewhere/ROOTS.KNF", false},
      {"MINE.EXM", EACCES, "elsewhere/ROOTS.KNF", false},
      {"TODEV.EXM", EACCES, nullptr, false},
      {"ITSOWN.EXM", 0, "elsewhere/OTHERS.KNF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(replace_with_new(c.dos), c.result);
    EXPECT_TRUE(fs::is_symlink(dir.path() / c.dos));
    if (c.file) {
      EXPECT_EQ(read_file(dir.file(c.file)), c.written ? new_contents() : OLD);
    }
  }
  struct stat st;
  ASSERT_EQ(stat(dir.file("elsewhere/OTHERS.KNF").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);  // rewritten, it stays its owner's
  EXPECT_EQ(hidden_names_in(dir.path()), std::set<std::string>{});
  EXPECT_EQ(hidden_names_in(dir.path() / "elsewhere"), std::set<std::string>{});
}

// Rewritten by a user who cannot give the file back to its owner and
// group: the old group's permissions do not pass to the user's group.
TEST_F(FileTest, ReplaceFileWithoutTheOldGroupKeepsNoMoreThanTheUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to run as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  write_file(dir.file("SHARED.KNF"), OLD);
  ASSERT_EQ(chmod(dir.file("SHARED.KNF").c_str(), 0666), 0);
  pid_t pid = fork();
  if (pid == 0) {
    umask(027);
    if (setgid(4322) != 0 || setuid(4321) != 0) _exit(2);
    _exit(replace_with_new("SHARED.KNF") == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("SHARED.KNF").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(dir.file("SHARED.KNF")), new_contents());
}

struct FaultCase {
  host::FaultOp op;
  int n;
  const char* name;
};

// Every step of a replacement that can fail: creating the temporary file,
// each of the three writes, the flush before the rename, and the rename.
const FaultCase REPLACE_STEPS[] = {
    {host::FaultOp::create, 1, "create"},
    {host::FaultOp::write, 1, "first write"},
    {host::FaultOp::write, 2, "second write"},
    {host::FaultOp::write, 3, "third write"},
    {host::FaultOp::flush, 1, "flush"},
    {host::FaultOp::rename, 1, "rename"},
};

TEST_F(FileTest, ReplaceFileFailureAtEachStepKeepsTheOldFile) {
  for (const auto& c : REPLACE_STEPS) {
    write_file(dir.file("FNC.KNF"), OLD);
    host::fault_clear();
    host::fault_at(c.op, c.n);
    EXPECT_NE(replace_with_new("FNC.KNF"), 0) << c.name;
    EXPECT_GE(host::fault_calls(c.op), c.n) << c.name;  // the step was reached
    EXPECT_EQ(read_file(dir.file("FNC.KNF")), OLD) << c.name;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"FNC.KNF"}) << c.name;
  }
  // The same steps without a fault: the sequence above really reached
  // each of them, and the replacement then succeeds.
  host::fault_clear();
  EXPECT_EQ(replace_with_new("FNC.KNF"), 0);
  EXPECT_EQ(host::fault_calls(host::FaultOp::create), 1);
  EXPECT_EQ(host::fault_calls(host::FaultOp::write), 3);
  EXPECT_GE(host::fault_calls(host::FaultOp::flush), 1);
  EXPECT_EQ(host::fault_calls(host::FaultOp::rename), 1);
  EXPECT_EQ(read_file(dir.file("FNC.KNF")), new_contents());
}

// Runs a replacement in a child process that stops dead at the planned
// step, as a machine would that loses power. Returns the child's status.
int replace_in_child_stopping_at(const FaultCase& c) {
  pid_t pid = fork();
  if (pid == 0) {
    host::fault_clear();
    host::fault_at(c.op, c.n, host::FaultAction::stop);
    int err = replace_with_new("FNC.KNF");
    _exit(err == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(FileTest, ReplaceFileStoppingAtEachStepKeepsTheOldFile) {
  for (const auto& c : REPLACE_STEPS) {
    write_file(dir.file("FNC.KNF"), OLD);
    int status = replace_in_child_stopping_at(c);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 99) << c.name << ": the child did not stop there";
    EXPECT_EQ(read_file(dir.file("FNC.KNF")), OLD) << c.name;
    // A temporary file may be left over from the stop; it is hidden and
    // never taken for the target, and the next replacement works. A stop
    // before the temporary file is made leaves nothing.
    if (c.op == host::FaultOp::create) {
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"FNC.KNF"});
    }
    for (const auto& n : names_in(dir.path())) {
      if (n != "FNC.KNF") {
        EXPECT_EQ(n[0], '.') << c.name << ": " << n;
      }
    }
    EXPECT_EQ(replace_with_new("FNC.KNF"), 0) << c.name;
    EXPECT_EQ(read_file(dir.file("FNC.KNF")), new_contents()) << c.name;
  }
  // A stop planned after the last step never comes: the child completes.
  write_file(dir.file("FNC.KNF"), OLD);
  int status = replace_in_child_stopping_at({host::FaultOp::rename, 2, "after the rename"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir.file("FNC.KNF")), new_contents());
}

// ---- copying a range ------------------------------------------------------

std::string patterned(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 13 + i / 509);
  return data;
}

TEST_F(FileTest, CopyRangeCopiesAcrossBufferEdgesAndKeepsBothPositions) {
  const std::string data = patterned(300000);
  write_file(dir.file("SRC.BIN"), data);
  const struct {
    const char* name;
    host::Mode to_mode;
    int64_t offset;
    uint64_t length;
  } cases[] = {
      {"across several buffers", host::Mode::write, 65530, 140000},
      // The kernel refuses to copy to a file opened for appending: the
      // bytes go through the buffer instead.
      {"through the buffer", host::Mode::append, 65530, 140000},
      {"inside one buffer", host::Mode::write, 10, 100},
      {"up to the end", host::Mode::write, 250000, 50000},
      {"nothing", host::Mode::write, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("DST.BIN"), "");
    host::File from = host::File::open("SRC.BIN", host::Mode::read);
    host::File to = host::File::open("DST.BIN", c.to_mode);
    ASSERT_TRUE(from.is_open() && to.is_open());
    std::string head(70000, '\0');
    ASSERT_EQ(from.read(head.data(), head.size()), head.size());  // from's buffer is part-used
    ASSERT_TRUE(to.write("head"));                                // still in to's buffer
    ASSERT_TRUE(host::copy_range(from, c.offset, c.length, to));
    EXPECT_EQ(to.tell(), static_cast<int64_t>(4 + c.length));
    EXPECT_TRUE(to.write("tail"));
    EXPECT_TRUE(to.close());
    // from reads on where it was.
    EXPECT_EQ(from.tell(), 70000);
    std::string next(10, '\0');
    ASSERT_EQ(from.read(next.data(), next.size()), next.size());
    EXPECT_EQ(next, data.substr(70000, 10));
    EXPECT_EQ(read_file(dir.file("DST.BIN")), "head" + data.substr(static_cast<size_t>(c.offset), c.length) + "tail");
  }
}

TEST_F(FileTest, CopyRangeSeesWhatBothFilesStillBuffer) {
  // from's bytes are still in its buffer; to has read ahead past its
  // position: the copy takes the buffered bytes and lands at to's position.
  host::File from = host::File::open("A.BIN", host::Mode::create_update);
  ASSERT_TRUE(from.write("0123456789"));
  write_file(dir.file("B.BIN"), "abcdefghij");
  host::File to = host::File::open("B.BIN", host::Mode::update);
  ASSERT_EQ(to.get(), 'a');
  ASSERT_EQ(to.get(), 'b');
  ASSERT_TRUE(host::copy_range(from, 3, 4, to));
  EXPECT_EQ(to.tell(), 6);
  EXPECT_EQ(to.get(), 'g');
  EXPECT_EQ(from.tell(), 10);
  EXPECT_TRUE(from.write("X"));
  EXPECT_TRUE(from.close());
  EXPECT_TRUE(to.close());
  EXPECT_EQ(read_file(dir.file("A.BIN")), "0123456789X");
  EXPECT_EQ(read_file(dir.file("B.BIN")), "ab3456ghij");
}

int g_copy_retries = 0;
int retry_once(const host::CriticalError&) { return g_copy_retries++ == 0 ? host::ANSWER_RETRY : host::ANSWER_FAIL; }

TEST_F(FileTest, CopyRangeFailuresAreReportedAsWritesAre) {
  const std::string data = patterned(100000);
  write_file(dir.file("SRC.BIN"), data);
  host::File from = host::File::open("SRC.BIN", host::Mode::read);
  ASSERT_TRUE(from.is_open());
  {
    // An injected full disk: nothing is copied and the file stays failed.
    host::fault_at(host::FaultOp::write, 1);
    host::File to = host::File::open("OUT.BIN", host::Mode::write);
    EXPECT_FALSE(host::copy_range(from, 0, data.size(), to));
    EXPECT_TRUE(to.failed());
    EXPECT_EQ(to.error(), ENOSPC);
    EXPECT_FALSE(to.write("x"));
    EXPECT_FALSE(to.close());
    EXPECT_EQ(read_file(dir.file("OUT.BIN")), "");
    host::fault_clear();
  }
  {
    // A real full disk: the kernel copies to no device, and the bytes that
    // go through the buffer find the disk full.
    host::File to = host::File::open_host("/dev/full", host::Mode::write);
    ASSERT_TRUE(to.is_open());
    EXPECT_FALSE(host::copy_range(from, 0, data.size(), to));
    EXPECT_TRUE(to.failed());
    EXPECT_EQ(to.error(), ENOSPC);
    EXPECT_FALSE(to.close());
  }
  {
    // A full disk put to the user and retried: the copy goes through.
    g_copy_retries = 0;
    const host::CriticalErrorHandler previous = host::set_critical_error_handler(retry_once);
    host::fault_at(host::FaultOp::write, 1);
    host::File to = host::File::open("OUT.BIN", host::Mode::write);
    const bool copied = host::copy_range(from, 1000, 90000, to);
    host::set_critical_error_handler(previous);
    EXPECT_TRUE(copied);
    EXPECT_EQ(g_copy_retries, 1);
    EXPECT_TRUE(to.close());
    EXPECT_EQ(read_file(dir.file("OUT.BIN")), data.substr(1000, 90000));
  }
  {
    // from ends before the range: what there was is copied, and false says
    // the rest is missing; to itself has not failed.
    host::File to = host::File::open("OUT.BIN", host::Mode::write);
    EXPECT_FALSE(host::copy_range(from, 99000, 5000, to));
    EXPECT_FALSE(to.failed());
    EXPECT_EQ(to.tell(), 1000);
    EXPECT_TRUE(to.close());
    EXPECT_EQ(read_file(dir.file("OUT.BIN")), data.substr(99000));
  }
}

TEST_F(FileTest, StampsTellVersionsOfAFileApart) {
  write_file(dir.file("P.NC"), "N10\n");
  host::FileStamp by_name, open_one;
  ASSERT_TRUE(host::file_stamp("P.NC", by_name));
  host::File f = host::File::open("P.NC", host::Mode::update);
  ASSERT_TRUE(f.stamp(open_one));
  EXPECT_EQ(open_one, by_name);
  EXPECT_TRUE(by_name.regular);
  EXPECT_EQ(by_name.size, 4);
  // Written through the file: the stamp counts what is still buffered.
  ASSERT_TRUE(f.seek(4));
  ASSERT_TRUE(f.write("N20\n"));
  host::FileStamp longer;
  ASSERT_TRUE(f.stamp(longer));
  EXPECT_EQ(longer.size, 8);
  EXPECT_EQ(longer.inode, open_one.inode);
  // The same size with another time of modification is another version.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("P.NC").c_str(), times, 0), 0);
  host::FileStamp touched;
  ASSERT_TRUE(host::file_stamp("P.NC", touched));
  EXPECT_EQ(touched.size, longer.size);
  EXPECT_EQ(touched.mtime_ns, 1000000000LL * 1000000000LL + 123456789);
  EXPECT_NE(touched, longer);
  // A new file under the name is another file.
  write_file(dir.file("NEW.NC"), "N10\nN20\n");
  ASSERT_EQ(host::file_rename("NEW.NC", "P.NC"), 0);
  host::FileStamp renamed;
  ASSERT_TRUE(host::file_stamp("P.NC", renamed));
  EXPECT_NE(renamed.inode, open_one.inode);
  int error = 0;
  EXPECT_FALSE(host::file_stamp("NONE.NC", renamed, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FileTest, StartWritebackHandsTheBufferOver) {
  host::File f = host::File::open("OUT.BIN", host::Mode::write);
  ASSERT_TRUE(f.write("buffered"));
  EXPECT_TRUE(f.start_writeback());
  EXPECT_EQ(read_file(dir.file("OUT.BIN")), "buffered");  // with the system, before any close
  EXPECT_TRUE(f.write(" more"));
  EXPECT_TRUE(f.sync());
  EXPECT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("OUT.BIN")), "buffered more");
  // What cannot be handed over fails the file as a flush would.
  host::File full = host::File::open_host("/dev/full", host::Mode::write);
  ASSERT_TRUE(full.write("x"));
  EXPECT_FALSE(full.start_writeback());
  EXPECT_TRUE(full.failed());
  EXPECT_EQ(full.error(), ENOSPC);
}

}  // namespace
