// grafdraw end to end: scripts per adapter class against golden pictures,
// the printed results, and the refusal of a bad line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testdir.h"
#include "tmux_session.h"

namespace {

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;

const std::string bin = TEST_BIN_DIR;
const std::string demo = std::string(TEST_BIN_DIR) + "/../demo";
const std::string scripts = std::string(TEST_SOURCE_DIR) + "/tests/grafdraw/scripts/";
const std::string golden = std::string(TEST_SOURCE_DIR) + "/tests/grafdraw/golden/";

// Runs grafdraw in dir (which holds the installation's font files); its
// standard output and standard error together, and the exit status.
std::string grafdraw(const TestDir& dir, const std::string& script, int& status) {
  std::string out = testing_support::capture("cd '" + dir.path().string() + "' && '" + bin + "/grafdraw' '" +
                                             script + "' out.png 2>&1", &status);
  return out;
}

class Grafdraw : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* font : {"cga.chr", "olivetti.chr", "herc.chr"}) {
      std::filesystem::copy_file(demo + "/" + font, dir.file(font));
    }
  }
  TestDir dir;
};

struct Case {
  const char* name;
  const char* printed;
};

TEST_F(Grafdraw, DrawingsMatchTheirGoldenPictures) {
  const Case cases[] = {
      {"cga", "1\n"},
      {"herc", "2 1 1 1 89 24 14 8 719 347 1 1 0 0 1 88 95\n"},
      {"ega", "49152 0 16384\n"},
      {"vga", "64512 32768 1024\n320 1\n"},
      {"folivet", ""},
      {"pga", "7 15 15 1 79 29 16 8 639 479 15 0 0 0 1 88 95\n44\n"},
      {"yvga", "13\n13 15 15 1 127 47 16 8 1023 767 15 1 6 0 1 88 257\n"},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(grafdraw(dir, scripts + c.name + ".txt", status), c.printed) << c.name;
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_TRUE(read_file(dir.file("out.png")) == read_file(golden + c.name + ".png"))
        << c.name << ": the picture differs from tests/grafdraw/golden/" << c.name << ".png";
    std::filesystem::remove(dir.file("out.png"));
  }
}

TEST_F(Grafdraw, BadLineStopsWithItsNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"screen_open 1 4\ngraphics_line_to 1 x\n", ":2: argument 2 is no number"},
      {"screen_open 1 4\n\n# note\ngraphics_draw 1\n", ":4: unknown operation graphics_draw"},
      {"screen_open 1 4\nscreen_write 0 0 \"open 0\n", ":2: quoted text not closed"},
      {"screen_open 1 4\nscreen_write 0 0 \"\\q\" 0\n", ":2: unknown escape"},
      {"screen_open 1 6\nscreen_write 0 0 \"\xE2\x82\xAC\" 0\n", ":2: character not in code page 437"},
      {"graphics_set_palette 1 65536 0 0\n", ":1: argument 2 is no number in 0..65535"},
      {"graphics_move_to 1\n", ":1: graphics_move_to takes 2 arguments"},
  };
  for (auto [script, message] : cases) {
    write_file(dir.file("s.txt"), script);
    int status = -1;
    const std::string out = grafdraw(dir, dir.file("s.txt"), status);
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_EQ(WEXITSTATUS(status), 2) << script;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
  }
}

TEST_F(Grafdraw, MissingFontIsReportedAndTextStaysBlank) {
  std::filesystem::remove(dir.file("cga.chr"));
  write_file(dir.file("s.txt"), "screen_open 1 4\ngraphics_info\nscreen_write 0 0 \"x\" 0\n");
  int status = -1;
  const std::string out = grafdraw(dir, dir.file("s.txt"), status);
  EXPECT_NE(out.find("screen_open 1 4 gave 2"), std::string::npos) << out;
  EXPECT_NE(out.find("4 1 1 1 79 24 8 8 639 199 1 0 0 0 1 88 95"), std::string::npos) << out;
  EXPECT_EQ(status, 0);
}

}  // namespace
