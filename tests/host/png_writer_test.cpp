// Palette PNG pictures of a frame, and the snapshot key that writes them.
#include "host/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/raster_snapshot.h"
#include "host/terminal_keys.h"
#include "host/testing.h"
#include "png_picture.h"
#include "testdir.h"

namespace {

using testing_support::TestDir;

using Decoded = testing_support::PngPicture;

bool decode(const std::string& path, Decoded& d) { return testing_support::decode_png(path, d); }

// The picture is 3 x 2, row by row 1 0 1 and 0 1 1. Width and height differ and so do the rows, so
// exchanged sides or rows would show in the decoded pixels. Palette entry 0 is not set here; the
// first test expects it to come out black.
host::RasterFrame two_colour_frame() {
  host::RasterFrame f;
  f.width = 3;
  f.height = 2;
  f.pixels = {1, 0, 1, 0, 1, 1};
  f.palette[1] = {255, 255, 255};
  f.palette_size = 2;
  return f;
}

TEST(PngWriter, FrameIsAnEightBitPalettePictureOfItsColourNumbers) {
  TestDir dir;
  host::RasterFrame f = two_colour_frame();
  // The writer returns 0 on success and an errno value on failure. ASSERT stops the test here, as
  // nothing after it means anything without a file to decode.
  ASSERT_EQ(host::png_write_frame(dir.file("out.png"), f), 0);
  Decoded d;
  ASSERT_TRUE(decode(dir.file("out.png"), d));
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.palette, (std::vector<host::RasterRgb>{{0, 0, 0}, {255, 255, 255}}));
  EXPECT_EQ(d.pixels, f.pixels);

  // Sixteen colours: every entry kept, the numbers as they are.
  f.palette_size = 16;
  f.palette[15] = {85, 255, 255};
  // 15 is the highest number a palette of 16 allows. Colours such as 2 and 14 appear in no pixel,
  // yet all 16 entries must still be in the file.
  f.pixels = {15, 0, 3, 7, 1, 15};
  ASSERT_EQ(host::png_write_frame(dir.file("out.png"), f), 0);
  ASSERT_TRUE(decode(dir.file("out.png"), d));
  EXPECT_EQ(d.palette.size(), 16u);
  EXPECT_EQ(d.palette[15], (host::RasterRgb{85, 255, 255}));
  EXPECT_EQ(d.pixels, f.pixels);
}

TEST(PngWriter, PicturesThatCannotBeEncodedAreRefused) {
  // The palettes for the table below: two entries allow pixel values 0 and 1, so a 2 is refused.
  // 257 is one more than an 8-bit pixel can number.
  const std::vector<host::RasterRgb> two(2), none, too_many(257);
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint8_t> pixels;
    // Points at the vectors above, which must outlive the table.
    const std::vector<host::RasterRgb>* palette;
  } cases[] = {
      {"pixel beyond the palette", 2, 1, {0, 2}, &two},
      {"fewer pixels than the size", 2, 2, {0, 1, 0}, &two},
      {"no width", 0, 1, {}, &two},
      {"no palette", 1, 1, {0}, &none},
      {"more than 256 colours", 1, 1, {0}, &too_many},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(host::png_encode_palette(c.width, c.height, c.pixels, *c.palette)) << c.what;
}

TEST(PngWriter, AFileIsReplacedWholeOrKept) {
  TestDir dir;
  // The text is no PNG, so a kept file and a replaced one cannot be confused.
  testing_support::write_file(dir.file("old.png"), "old");
  // A picture that cannot be encoded leaves the file alone.
  EXPECT_EQ(host::png_write_palette(dir.file("old.png"), 1, 1, std::vector<uint8_t>{5},
                                    std::vector<host::RasterRgb>(2)),
            EINVAL);
  EXPECT_EQ(testing_support::read_file(dir.file("old.png")), "old");
  // A directory that does not exist: the errno value, nothing written.
  EXPECT_EQ(host::png_write_frame(dir.file("missing/x.png"), two_colour_frame()), ENOENT);
  ASSERT_EQ(host::png_write_frame(dir.file("old.png"), two_colour_frame()), 0);
  Decoded d;
  ASSERT_TRUE(decode(dir.file("old.png"), d));
  EXPECT_EQ(d.pixels, two_colour_frame().pixels);
  // No temporary file is left beside it.
  int files = 0;
  // Counts whatever the three writes left, the two failed ones included. Only old.png may be
  // there; a leftover temporary file or a newly made "missing" directory would give 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

// png_write_snapshot is given no directory and returns the bare file name. The test finds the
// files through dir, so it relies on dir being the working directory.
TEST(PngSnapshot, TakesTheNextFreeNumberAndReplacesNothing) {
  TestDir dir;
  testing_support::write_file(dir.file("SNAP0001.PNG"), "mine");
  EXPECT_EQ(host::png_write_snapshot(two_colour_frame()), "SNAP0002.PNG");
  EXPECT_EQ(host::png_write_snapshot(two_colour_frame()), "SNAP0003.PNG");
  EXPECT_EQ(testing_support::read_file(dir.file("SNAP0001.PNG")), "mine");
  Decoded d;
  ASSERT_TRUE(decode(dir.file("SNAP0003.PNG"), d));
  EXPECT_EQ(d.pixels, two_colour_frame().pixels);
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // The file that was there before and the two snapshots.
  EXPECT_EQ(files, 3);
}

TEST(PngSnapshot, UnwritableDirectoryGivesTheError) {
  // Permission bits do not stop root, so the write below would succeed and the test would fail.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes any directory";
  TestDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  int error = 0;
  // Failure is an empty name, with the errno value passed out through the pointer.
  EXPECT_EQ(host::png_write_snapshot(two_colour_frame(), &error), "");
  EXPECT_EQ(error, EACCES);
  // The checks above are EXPECT, which carry on after a failure, so the directory becomes writable
  // again either way.
  chmod(dir.path().c_str(), 0755);
}

// The remembered frame decides what F12 does: while there is one, the key is used up by the
// snapshot; after raster_snapshot_forget it goes to the program. Frame and key queue are shared by
// the whole process, hence the resets at both ends.
TEST(PngSnapshot, F12InGraphicsWritesASnapshotAndReachesTheProgramOtherwise) {
  TestDir dir;
  host::terminal_keys_reset();
  host::raster_snapshot_remember(two_colour_frame());
  host::terminal_keys_feed("\x1b[24~");  // F12 from the terminal
  EXPECT_TRUE(host::terminal_keys_take().empty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("SNAP0001.PNG")));
  // From the window: press and release one by one.
  host::terminal_keys_put(host::TerminalKey::scan_bytes({0x46}));
  // The release code is the press code with the top bit set: 0x46 + 0x80 = 0xC6. It must be
  // swallowed like the press, or the program would see a release without its press.
  host::terminal_keys_put(host::TerminalKey::scan_bytes({0xC6}));
  EXPECT_TRUE(host::terminal_keys_take().empty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("SNAP0002.PNG")));
  // Other keys are the program's.
  host::terminal_keys_feed("a");
  EXPECT_EQ(host::terminal_keys_take().size(), 1u);

  host::raster_snapshot_forget();
  host::terminal_keys_feed("\x1b[24~");
  // One terminal sequence arrives as a single key holding both press and release.
  EXPECT_EQ(host::terminal_keys_take(),
            (std::vector<host::TerminalKey>{host::TerminalKey::scan_bytes({0x46, 0xC6})}));
  // Number 3 is still free, which also shows that the separate press and release above made one
  // snapshot, not two.
  EXPECT_FALSE(std::filesystem::exists(dir.file("SNAP0003.PNG")));
  host::terminal_keys_reset();
}

}  // namespace
