// grafdraw end to end: scripts per adapter class against golden pictures,
// small scripts for each edge case of the drivers with their printed results
// and checks on the decoded picture, the font files, and bad input.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "png_picture.h"
#include "testdir.h"
#include "tmux_session.h"

namespace {

using testing_support::decode_png;
using testing_support::PngPicture;
using testing_support::TestDir;
using testing_support::write_file;

// Runs the grafdraw program through the shell and judges it from outside, by its printed text, its
// exit status and the picture it leaves. The fixture gives each test a fresh directory holding
// copies of the three font files; the script is named by its path, while the fonts, the picture
// and the captured error text belong to that directory. One runner merges the two output streams
// and hands back the raw wait status, the other keeps the streams apart and decodes the status.
// The golden and edge-case loops delete the picture after each case, so a run that writes none
// cannot pass on the picture of the case before.
const std::string bin = TEST_BIN_DIR;
// Source of the font files for the fixture and for the font test, which puts a whole file back
// after each damaged one.
const std::string demo = std::string(TEST_BIN_DIR) + "/../demo";
// Ends in a slash, as golden does, because case names are appended directly.
const std::string scripts = std::string(TEST_SOURCE_DIR) + "/tests/grafdraw/scripts/";
const std::string golden = std::string(TEST_SOURCE_DIR) + "/tests/grafdraw/golden/";

// Runs grafdraw in dir (which holds the installation's font files); its
// standard output and standard error together, and the exit status.
std::string grafdraw(const TestDir& dir, const std::string& script, int& status) {
  // The cd comes first because out.png is a relative name and the fonts lie in that directory; &&
  // keeps grafdraw from running elsewhere if the cd fails. The paths stand in single quotes, so
  // they may hold spaces but no single quote. status receives the wait status, not the exit code:
  // 0 means a normal end with code 0, other values need WEXITSTATUS.
  std::string out = testing_support::capture("cd '" + dir.path().string() + "' && '" + bin + "/grafdraw' '" +
                                             script + "' out.png 2>&1", &status);
  return out;
}

// googletest builds a new fixture object for each test, so a test may remove or shorten its fonts
// without touching the originals or another test's copies.
class Grafdraw : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* font : {"cga.chr", "olivetti.chr", "herc.chr"}) {
      // copy_file throws if the target exists, which is why the font test removes a file before
      // copying it back.
      std::filesystem::copy_file(demo + "/" + font, dir.file(font));
    }
  }
  TestDir dir;
};

// One name serves three times: as the script's file name, as the golden picture's, and as the
// label of a failure. printed is the entire merged output.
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
    // Compared for equality with standard error mixed in, so a stray warning fails the case too;
    // folivet must print nothing on either stream.
    EXPECT_EQ(grafdraw(dir, scripts + c.name + ".txt", status), c.printed) << c.name;
    EXPECT_EQ(status, 0) << c.name;
    // The pictures are compared as decoded pictures (size, bit depth,
    // colour type, palette, every pixel), not as bytes: another libpng or
    // zlib may encode the same picture differently.
    PngPicture drawn, expected;
    // Both decodes must succeed before the fields below mean anything, so a failure here ends the
    // test instead of comparing empty pictures.
    ASSERT_TRUE(decode_png(dir.file("out.png"), drawn)) << c.name;
    ASSERT_TRUE(decode_png(golden + c.name + ".png", expected)) << c.name;
    EXPECT_EQ(drawn.width, expected.width) << c.name;
    EXPECT_EQ(drawn.height, expected.height) << c.name;
    EXPECT_EQ(drawn.bit_depth, expected.bit_depth) << c.name;
    EXPECT_EQ(drawn.colour_type, expected.colour_type) << c.name;
    EXPECT_EQ(drawn.palette, expected.palette) << c.name;
    // Checked apart from the contents, so that a picture of the wrong size shows up as two
    // numbers.
    EXPECT_EQ(drawn.pixels.size(), expected.pixels.size()) << c.name;
    // A plain truth test keeps pixel values out of the failure text, which names the golden file
    // to look at instead.
    EXPECT_TRUE(drawn.pixels == expected.pixels)
        << c.name << ": the pixels differ from tests/grafdraw/golden/" << c.name << ".png";
    // Without this, a later run that exits with 0 but writes no picture would be compared using
    // this one.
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
    // Searched for rather than compared, since the text before the colon depends on the temporary
    // directory.
    EXPECT_NE(out.find(message), std::string::npos) << out;
    // status is still the wait status here, so the exit code has to be extracted.
    EXPECT_EQ(WEXITSTATUS(status), 2) << script;
    // Five of the scripts open a screen before the bad line, and even then no picture may be
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
  }
}

TEST_F(Grafdraw, MissingFontIsReportedAndTextStaysBlank) {
  std::filesystem::remove(dir.file("cga.chr"));
  // graphics_info comes after the refused open, so its line shows the state the driver is left in
  // without the font.
  write_file(dir.file("s.txt"), "screen_open 1 4\ngraphics_info\nscreen_write 0 0 \"x\" 0\n");
  int status = -1;
  const std::string out = grafdraw(dir, dir.file("s.txt"), status);
  // Result 2 is reported as a message, yet the script goes on and the run ends with 0.
  EXPECT_NE(out.find("screen_open 1 4 gave 2"), std::string::npos) << out;
  // Differs from the line printed with the font present in the twelfth number alone, which is 0
  // here instead of 1; the mode and its sizes are set all the same.
  EXPECT_NE(out.find("4 1 1 1 79 24 8 8 639 199 1 0 0 0 1 88 95"), std::string::npos) << out;
  EXPECT_EQ(status, 0);
}

}  // namespace

// ---- every edge case of the drivers, as scripts with their printed results
// and checks on the picture ----------------------------------------------------

namespace edge {

// status is the exit code, unlike the raw value the other runner returns, and stays -1 for a
// process that did not end by exit.
struct Run {
  std::string out, err;
  int status = -1;
};

// Runs grafdraw in dir on a script file, its standard output and standard
// error apart.
Run run(const TestDir& dir, const std::string& script, const std::string& picture = "out.png") {
  Run r;
  // The error redirection is relative and follows the cd, so err.txt lands in dir, where the next
  // statement reads it. Each run overwrites it, so a caller must use one Run before relying on the
  // file again.
  r.out = testing_support::capture("cd '" + dir.path().string() + "' && '" + bin + "/grafdraw' '" + script + "' '" +
                                   picture + "' 2>err.txt", &r.status);
  r.err = testing_support::read_file(dir.file("err.txt"));
  // Decodes in place: capture stores the wait status in this field first, and the macros must see
  // that value before it is replaced.
  r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  return r;
}

// value is a palette number, not a colour; which colour it shows is checked separately through
// PaletteEntry.
struct Pixel {
  int x, y, value;
};

struct PaletteEntry {
  int number;
  host::RasterRgb rgb;
};

// Each check on the picture can be left out on its own: an empty pixels or palette list checks
// nothing, and -1 switches off a count. Size and picture format are checked for each case.
struct Case {
  const char* name;
  const char* script;
  // Palette values read back show what the adapter keeps. On EGA two bits per component survive,
  // so 65535 0 16384 returns as 49152 0 16384. On VGA six do, so 65535 32768 1024 returns as 64512
  // 32768 1024, and the picture's palette then holds 255, 130 and 4.
  const char* printed;
  int width, height;
  // Entries tend to come in pairs on both sides of an edge. For the run clipped at x 4 and ending
  // at 10, pixels 4 and 10 must be 1 while 3 and 11 stay 0, which catches an error of one at
  // either end.
  std::vector<Pixel> pixels;
  // Catches stray pixels that the list above does not name. In the exclusive-or case the row has
  // 100 pixels and the column 21; the crossing is inverted back to 0, leaving 99 + 20 = 119. In
  // the oversized viewport the lines share one pixel that stays lit, hence 640 + 200 - 1.
  int lit;  // pixels of a colour other than 0; -1 unchecked
  int palette_size;  // -1 unchecked
  std::vector<PaletteEntry> palette;
};

// Counts palette numbers other than 0, not visible brightness: in the PGA table, number 0 is a
// grey and number 7 is black.
int lit(const PngPicture& p) {
  int n = 0;
  for (uint8_t v : p.pixels) n += v != 0;
  return n;
}

// An ASSERT in here leaves this function only, not the calling test, so the caller still deletes
// the picture and goes on to its next case.
void check_picture(const std::string& path, const Case& c) {
  PngPicture p;
  ASSERT_TRUE(decode_png(path, p)) << c.name;
  EXPECT_EQ(p.width, c.width) << c.name;
  EXPECT_EQ(p.height, c.height) << c.name;
  EXPECT_EQ(p.bit_depth, 8) << c.name;
  EXPECT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE) << c.name;
  // Holds one byte per pixel, 128000 for 640 by 200. Checked before the loop below, which indexes
  // by coordinates and could otherwise read past a short picture.
  ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.width) * c.height) << c.name;
  for (const Pixel& px : c.pixels)
    EXPECT_EQ(p.pixel(px.x, px.y), px.value) << c.name << ": pixel " << px.x << "," << px.y;
  if (c.lit >= 0) {
    EXPECT_EQ(lit(p), c.lit) << c.name;
  }
  if (c.palette_size >= 0) {
    EXPECT_EQ(static_cast<int>(p.palette.size()), c.palette_size) << c.name;
  }
  for (const PaletteEntry& e : c.palette) {
    // Guards the subscript on the next line when the palette is shorter than the case expects.
    ASSERT_LT(e.number, static_cast<int>(p.palette.size())) << c.name;
    EXPECT_EQ(p.palette[e.number], e.rgb) << c.name << ": colour " << e.number;
  }
}

}  // namespace edge

TEST_F(Grafdraw, EdgeCasesShowInPrintedResultsAndPicture) {
  using edge::Case;
  // Some expected values follow from small sums. With the x origin at 100 and mirrored, 30 becomes
  // 100 - 30 = 70. The driver name suffix is hexadecimal, so SVGA:6A shows as 106 and YVGA:101 as
  // 257 in the info line, and a plain YVGA afterwards leaves 257. PGA colour 300 wraps to 300 -
  // 256 = 44. Hercules row 24 starts at 24 * 14 = 336 and the raster ends at 347, so that row has
  // 12 lines instead of 14: three cells of text and one of cursor light 3 * 8 * 12 + 8 * 12 = 384
  // pixels.
  const Case cases[] = {
      {"adapter names and the mode numbers they set",
       "screen_open 1 4\n"
       "graphics_driver_code VGA\n"
       "graphics_driver_code SVGA:6A\n"
       "graphics_info\n"
       "graphics_driver_code \"YVGA:101\"\n"
       "graphics_driver_code YVGA\n"
       "graphics_info\n"
       "graphics_driver_code vga\n"
       "graphics_driver_code MCGA\n"
       "graphics_driver_code F_OLIVETTI\n",
       "6\n11\n4 1 1 1 79 24 8 8 639 199 1 1 0 0 1 106 95\n13\n13\n4 1 1 1 79 24 8 8 639 199 1 1 0 0 1 106 257\n"
       "0\n3\n12\n",
       640, 200, {}, -1, -1, {}},
      {"CGA display information",
       "screen_open 1 4\ngraphics_info\ngraphics_get_extent\ngraphics_get_viewport\n",
       "4 1 1 1 79 24 8 8 639 199 1 1 0 0 1 88 95\n639 199\n0 0 639 199\n", 640, 200, {}, -1, 2,
       {{0, {0, 0, 0}}, {1, {255, 255, 255}}}},
      {"an unknown driver code changes nothing",
       "screen_open 1 4\nscreen_open 1 9\ngraphics_info\n",
       "4 1 1 1 79 24 8 8 639 199 1 1 0 0 1 88 95\n", 640, 200, {}, -1, -1, {}},
      {"mirrored x origin",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_origin_x 100 1\ngraphics_get_origin_x\n"
       "graphics_move_to 30 0\ngraphics_get_position\ngraphics_hline_to 30\n",
       "100 1\n70 0\n", 640, 200, {{70, 0, 1}}, 1, -1, {}},
      {"run leftwards into the viewport's left edge",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_viewport 4 0 639 199\n"
       "graphics_move_to 10 5\ngraphics_hline_to 0\ngraphics_get_position\n",
       "4 5\n", 640, 200, {{3, 5, 0}, {4, 5, 1}, {10, 5, 1}, {11, 5, 0}}, 7, -1, {}},
      {"run rightwards from left of the viewport",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_viewport 4 0 639 199\n"
       "graphics_move_to 0 5\ngraphics_hline_to 10\ngraphics_get_position\n",
       "10 5\n", 640, 200, {{3, 5, 0}, {4, 5, 1}, {10, 5, 1}, {11, 5, 0}}, 7, -1, {}},
      {"lines outside the viewport only move",
       "screen_open 1 6\nscreen_cursor_type 0\ngraphics_set_viewport 100 100 199 199\n"
       "graphics_move_to 0 0\ngraphics_line_to 50 300\ngraphics_get_position\n"
       "graphics_move_to 0 150\ngraphics_line_to 150 0\ngraphics_get_position\n"
       "graphics_move_to 50 120\ngraphics_hline_to 99\ngraphics_vline_to 300\ngraphics_get_position\n",
       "50 300\n150 0\n99 300\n", 640, 480, {}, 0, -1, {}},
      {"two colours: colour 3 draws 1, exclusive-or inverts",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_colour 3\ngraphics_get_colour\n"
       "graphics_move_to 0 10\ngraphics_hline_to 99\n"
       "graphics_set_write_mode 2\ngraphics_get_write_mode\n"
       "graphics_move_to 50 0\ngraphics_vline_to 20\n",
       "1\n2\n", 640, 200, {{49, 10, 1}, {50, 10, 0}, {51, 10, 1}, {50, 9, 1}, {50, 20, 1}, {50, 21, 0}}, 119, -1,
       {}},
      {"exclusive-or twice restores",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_colour 3\ngraphics_move_to 0 10\ngraphics_hline_to 99\n"
       "graphics_set_write_mode 2\n"
       "graphics_move_to 0 0\ngraphics_line_to 99 37\ngraphics_move_to 0 0\ngraphics_line_to 99 37\n",
       "", 640, 200, {{0, 0, 0}, {99, 37, 0}, {0, 10, 1}, {99, 10, 1}}, 100, -1, {}},
      {"erase mode clears whatever the colour",
       "screen_open 1 5\nscreen_cursor_type 0\ngraphics_set_colour 9\ngraphics_move_to 0 3\ngraphics_hline_to 9\n"
       "graphics_set_write_mode 1\ngraphics_move_to 5 3\ngraphics_hline_to 9\n",
       "", 640, 350, {{4, 3, 9}, {5, 3, 0}, {9, 3, 0}}, 5, -1, {}},
      {"EGA palette register from the two top bits",
       "screen_open 1 5\ngraphics_set_palette 1 65535 0 16384\ngraphics_get_palette 1\n"
       "graphics_get_palette 2\ngraphics_set_palette 16 65535 65535 65535\ngraphics_get_palette 16\n",
       "49152 0 16384\n0 32768 0\n0 0 0\n", 640, 350, {}, -1, 16,
       // 0x2C: red primary and secondary, blue secondary.
       {{1, {255, 0, 85}}, {2, {0, 170, 0}}, {6, {170, 85, 0}}, {15, {255, 255, 255}}}},
      {"VGA colour register, and none above 15",
       "screen_open 1 6\ngraphics_set_palette 2 65535 32768 1024\ngraphics_get_palette 2\n"
       "graphics_set_palette 16 0 0 0\ngraphics_get_palette 16\ngraphics_get_palette 15\n",
       "64512 32768 1024\n0 0 0\n64512 64512 64512\n", 640, 480, {}, -1, 16,
       {{2, {255, 130, 4}}, {15, {255, 255, 255}}}},
      {"adapters without a colour table",
       "screen_open 1 12\ngraphics_set_palette 1 65535 65535 65535\ngraphics_get_palette 1\n",
       "0 0 0\n", 640, 400, {}, -1, 16, {{1, {0, 0, 170}}, {6, {170, 85, 0}}, {14, {255, 255, 85}}}},
      {"PGA fixed colour table of eight-bit colours",
       "screen_open 1 7\ngraphics_set_colour 300\ngraphics_get_colour\ngraphics_get_palette 1\n",
       "44\n0 0 0\n", 640, 480, {}, -1, 256, {{0, {125, 125, 125}}, {7, {0, 0, 0}}, {15, {230, 224, 217}}}},
      {"Hercules text and cursor on the last grid row stay in the raster",
       "screen_open 1 2\ngraphics_get_extent\nscreen_set_colours 1 0 1\nscreen_write 0 24 \" \" 3\n"
       "screen_set_cursor 89 24\nscreen_cursor_type 2\n",
       "719 347\n", 720, 348,
       {{0, 336, 1}, {23, 347, 1}, {24, 347, 0}, {0, 335, 0}, {712, 336, 1}, {719, 347, 1}, {711, 347, 0}, {0, 13, 0}},
       3 * 8 * 12 + 8 * 12, -1, {}},
      {"a viewport beyond the screen is kept to it",
       "screen_open 1 4\nscreen_cursor_type 0\ngraphics_set_viewport -50 -50 5000 5000\ngraphics_get_viewport\n"
       "graphics_move_to -100 100\ngraphics_hline_to 5000\ngraphics_get_position\n"
       "graphics_move_to 639 -10\ngraphics_vline_to 300\n",
       "0 0 639 199\n5000 100\n", 640, 200, {{0, 100, 1}, {639, 100, 1}, {639, 0, 1}, {639, 199, 1}},
       640 + 200 - 1, -1, {}},
      {"text leaves the drawing state alone",
       "screen_open 1 6\ngraphics_set_colour 5\ngraphics_set_write_mode 2\ngraphics_move_to 7 9\n"
       "screen_set_colours 14 1 0\nscreen_write 0 0 \"x\" 0\n"
       "graphics_get_colour\ngraphics_get_write_mode\ngraphics_get_position\nscreen_get_colours\n",
       "5\n2\n7 9\n14 1 0\n", 640, 480, {{0, 0, 1}}, -1, -1, {}},
  };
  // The cases share one directory but no drawing state, since each starts a new grafdraw process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("s.txt"), c.script);
    const edge::Run r = edge::run(dir, dir.file("s.txt"));
    // Only standard output is compared, so the expected text holds results and no messages; those
    // are shown when the status is wrong.
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.status, 0) << r.err;
    edge::check_picture(dir.file("out.png"), c);
    std::filesystem::remove(dir.file("out.png"));
  }
}

// A font file missing, short or long enough: result 2 (on standard error)
// and text without glyphs when it is not there whole; never more than the
// table is read. Glyphs of all bits set show whether a table was read.
TEST_F(Grafdraw, FontFileMissingOrShortGivesTwoAndBlankText) {
  struct FontCase {
    const char* file;
    // The cases sit on both sides of the smallest accepted size: 2047 is refused and 2048 taken
    // for cga.chr, 3591 and 3592 for herc.chr, 4095 and 4096 for olivetti.chr. At 5000 bytes
    // herc.chr gives the same glyph as at 3592, so the surplus does no harm.
    int size;  // -1: no such file
    // Adapters 10 to 13 are tried with olivetti.chr, so the same file is exercised through several
    // drivers.
    int code;
    bool refused;
    // A glyph with its bits all set fills its cell, so the count is the cell's area: 8 * 8 = 64, 8
    // * 14 = 112 or 8 * 16 = 128. A refused font must give 0.
    int lit;  // after writing one character at the top left
  };
  const FontCase cases[] = {
      {"cga.chr", -1, 4, true, 0},          {"cga.chr", 2047, 4, true, 0},
      {"cga.chr", 2048, 4, false, 8 * 8},   {"herc.chr", 3591, 2, true, 0},
      {"herc.chr", 3592, 2, false, 8 * 14}, {"herc.chr", 5000, 2, false, 8 * 14},
      {"olivetti.chr", -1, 13, true, 0},    {"olivetti.chr", 4095, 11, true, 0},
      {"olivetti.chr", 4095, 10, true, 0},  {"olivetti.chr", 4096, 12, false, 8 * 16},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size) + " bytes, adapter " + std::to_string(c.code));
    // Runs before the size is looked at, so a size of -1 leaves no file behind.
    std::filesystem::remove(dir.file(c.file));
    // The test for -1 has to precede the cast, which would turn it into an enormous length.
    if (c.size >= 0) write_file(dir.file(c.file), std::string(static_cast<std::size_t>(c.size), '\xFF'));
    // The cursor is switched off because it would light pixels of its own in the cell grid and
    // spoil the count.
    write_file(dir.file("s.txt"), "screen_open 1 " + std::to_string(c.code) + "\nscreen_cursor_type 0\nscreen_write 0 0 \"a\" 0\n");
    const edge::Run r = edge::run(dir, dir.file("s.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string refusal = "screen_open 1 " + std::to_string(c.code) + " gave 2";
    // Compares presence with expectation in both directions: a missing refusal fails, and so does
    // one for a font that is long enough.
    EXPECT_EQ(r.err.find(refusal) != std::string::npos, c.refused) << r.err;
    PngPicture p;
    ASSERT_TRUE(decode_png(dir.file("out.png"), p));
    EXPECT_EQ(edge::lit(p), c.lit);
    std::filesystem::remove(dir.file(c.file));
    // Puts the whole font back so that later cases find the other files as an installation would
    // have them.
    std::filesystem::copy_file(demo + "/" + c.file, dir.file(c.file));
  }
}

// Bad input as its users meet it: each stops grafdraw with exit status 2
// and the reason on standard error (with the line number where there is
// one); what earlier lines printed stays on standard output; no picture.
TEST_F(Grafdraw, BadInputStopsWithStatusTwoAndSaysWhy) {
  // picture is a name relative to the test's directory. printed is matched exactly against
  // standard output, message is a part of standard error; for the missing script and the directory
  // it stops short of text that varies.
  struct BadCase {
    const char* name;
    const char* script;  // nullptr: the script file does not exist
    const char* picture;
    const char* printed;
    const char* message;
  };
  // Several rows sit just beyond a rule. 40000 exceeds the largest coordinate, 32767. In the
  // unterminated quote the last quotation mark is escaped, so it belongs to the text and nothing
  // closes it. \x4 is followed by the closing mark and \xg0 by a letter that is no hexadecimal
  // digit, and both get the same message. The last three rows have valid scripts or scripts that
  // print first, and fail at the picture.
  const BadCase cases[] = {
      {"unknown operation", "graphics_get_colour\ngraphics_fill 1\n", "out.png", "0\n",
       "s.txt:2: unknown operation graphics_fill"},
      {"missing argument", "screen_open 1 6\nscreen_write 0 0 \"x\"\n", "out.png", "",
       "s.txt:2: screen_write takes 4 arguments"},
      {"an argument too many", "screen_open 1 6\n\ngraphics_move_to 1 2 3\n", "out.png", "",
       "s.txt:3: graphics_move_to takes 2 arguments"},
      {"number out of range", "screen_open 1 6\ngraphics_move_to 40000 0\n", "out.png", "",
       "s.txt:2: argument 1 is no number in -32768..32767"},
      {"text for a number", "screen_open 1 6\ngraphics_set_colour \"3\"\n", "out.png", "",
       "s.txt:2: argument 1 is no number"},
      {"number for a text", "screen_open 1 6\nscreen_write 0 0 12 0\n", "out.png", "",
       "s.txt:2: argument 3 must be a quoted text"},
      {"unterminated quote", "screen_open 1 6\nscreen_write 0 0 \"abc\\\" 0\n", "out.png", "",
       "s.txt:2: quoted text not closed"},
      {"\\x with one digit", "screen_open 1 6\nscreen_write 0 0 \"\\x4\" 0\n", "out.png", "",
       "s.txt:2: \\x in a quoted text needs two hexadecimal digits"},
      {"\\x with no digit", "screen_open 1 6\nscreen_write 0 0 \"\\xg0\" 0\n", "out.png", "",
       "s.txt:2: \\x in a quoted text needs two hexadecimal digits"},
      {"character without a code page 437 form", "screen_open 1 6\nscreen_write 0 0 \"\xE2\x82\xAC\" 0\n",
       "out.png", "", "s.txt:2: character not in code page 437"},
      {"bytes that are no UTF-8", "screen_open 1 6\nscreen_write 0 0 \"\xC3(\" 0\n", "out.png", "",
       "s.txt:2: text is not UTF-8"},
      {"missing script", nullptr, "out.png", "", "cannot read "},
      {"output in a missing directory", "screen_open 1 6\ngraphics_get_colour\n", "no/such/out.png", "1\n",
       "cannot write no/such/out.png: No such file or directory"},
      {"output is a directory", "screen_open 1 6\n", "sub", "", "cannot write sub: "},
      {"no graphics screen at the end", "graphics_get_colour\n", "out.png", "0\n",
       "no graphics screen is open at the end"},
  };
  // Needed before the loop, because one case names this directory as its output file.
  std::filesystem::create_directory(dir.file("sub"));
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The script of the previous case would otherwise stand in for the one that is meant to be
    // missing.
    std::filesystem::remove(dir.file("s.txt"));
    if (c.script) write_file(dir.file("s.txt"), c.script);
    const edge::Run r = edge::run(dir, dir.file("s.txt"), c.picture);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.printed);
    // The prefix must open the stream, so nothing may be written to standard error ahead of the
    // reason.
    EXPECT_TRUE(r.err.starts_with("grafdraw: ")) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
  }
  // A failed attempt to write to the directory's name must leave nothing inside it either, such as
  // a half-written file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
}

// A clipped line draws exactly the pixels of the same line unclipped that
// lie inside the viewport: the two pictures agree inside it, and the
// clipped one is blank outside.
TEST_F(Grafdraw, ClippedLinesAreTheUnclippedPixelsInsideTheViewport) {
  // The end points lie inside and outside the 640 by 480 screen, with steep, flat and leftward
  // lines among them. The fourth runs from 90,90 to 560,410, both on the screen but outside the
  // viewport, so it is cut at both ends by the viewport alone.
  const char* lines =
      "graphics_move_to -50 -20\ngraphics_line_to 700 500\n"
      "graphics_move_to 639 3\ngraphics_line_to -200 411\n"
      "graphics_move_to 101 -300\ngraphics_line_to 130 900\n"
      "graphics_move_to 90 90\ngraphics_line_to 560 410\n"
      "graphics_move_to 320 240\ngraphics_line_to 321 -1000\n"
      "graphics_move_to -7 380\ngraphics_line_to 647 377\n";
  // Both ends belong to the viewport, which makes it 439 columns by 281 rows.
  const int xmin = 100, ymin = 99, xmax = 538, ymax = 379;
  write_file(dir.file("whole.txt"), std::string("screen_open 1 6\nscreen_cursor_type 0\n") + lines);
  write_file(dir.file("clipped.txt"), "screen_open 1 6\nscreen_cursor_type 0\ngraphics_set_viewport " +
                                          std::to_string(xmin) + " " + std::to_string(ymin) + " " +
                                          std::to_string(xmax) + " " + std::to_string(ymax) + "\n" + lines);
  // The two runs write pictures of different names, so both are there to compare afterwards.
  ASSERT_EQ(edge::run(dir, dir.file("whole.txt"), "whole.png").status, 0);
  ASSERT_EQ(edge::run(dir, dir.file("clipped.txt"), "clipped.png").status, 0);
  PngPicture whole, clipped;
  ASSERT_TRUE(decode_png(dir.file("whole.png"), whole));
  ASSERT_TRUE(decode_png(dir.file("clipped.png"), clipped));
  // The loop below uses the coordinates of one picture to read the other, so they must hold
  // equally many pixels.
  ASSERT_EQ(whole.pixels.size(), clipped.pixels.size());
  int inside_lit = 0, differ = 0;
  for (int y = 0; y < whole.height; ++y) {
    for (int x = 0; x < whole.width; ++x) {
      const bool inside = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
      // Outside the viewport the expected value is 0 whatever the whole picture shows: a pixel at
      // 99,99 must be blank, while one at 100,99 must match.
      const int expected = inside ? whole.pixel(x, y) : 0;
      // Adds up mismatches so that a shifted line gives one failure instead of hundreds. A line
      // restarted at the viewport's edge with fresh rounding would step at other places than the
      // whole one and be counted here.
      differ += clipped.pixel(x, y) != expected;
      inside_lit += inside && expected != 0;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(inside_lit, 1000);  // the lines do cross the viewport
}
