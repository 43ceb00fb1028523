// Memory that runs out while a format definition is read: the reader says
// so and the process goes on; each NC tool then ends itself as it always
// did, with the message on standard error and exit status 1. Large
// allocations are made to fail by replacing operator new, so this runs as a
// program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "examtag.h"
#include "lintnc.h"
#include "nctools/format.h"
#include "nc_tools_state.h"
#include "program_start.h"
#include "testdir.h"

namespace {
// While set, every allocation above a megabyte fails.
std::atomic<bool> g_no_large_blocks{false};
constexpr std::size_t LARGE = 1 << 20;
}  // namespace

void* operator new(std::size_t n) {
  if (n > LARGE && g_no_large_blocks.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// A definition whose reading needs blocks above a megabyte: an address
// with one range block of 300,000 pairs.
void write_large_definition(const std::string& name) {
  std::string s = "%,N\nN*:(;\nX,1,4,3,0,1\nLIM\n";
  for (int i = 0; i < 300000; ++i) s += "-1,1\n";
  s += "0\n";
  write_file(name, s);
}

class FormatAllocation : public testing_support::NcToolsTest {
 protected:
  void SetUp() override {
    NcToolsTest::SetUp();
    write_large_definition("big.fmt");
  }
  void TearDown() override {
    g_no_large_blocks = false;
    NcToolsTest::TearDown();
  }
  testing_support::TestDir dir_;
};

TEST_F(FormatAllocation, RunningOutIsReportedAndTheRecordStaysEmpty) {
  ASSERT_EQ(nc::load_format_definition("big.fmt"), nc::FORMAT_LOADED);
  ASSERT_EQ(nc::format_record().entries.size(), 1u);
  g_no_large_blocks = true;
  EXPECT_EQ(nc::load_format_definition("big.fmt"), nc::FORMAT_NO_MEMORY);
  g_no_large_blocks = false;
  EXPECT_TRUE(nc::format_record().entries.empty());
  EXPECT_EQ(nc::format_record().s(0), '\0');
  // With memory back, the same file is read whole.
  EXPECT_EQ(nc::load_format_definition("big.fmt"), nc::FORMAT_LOADED);
  ASSERT_EQ(nc::format_record().entries.size(), 1u);
  EXPECT_EQ(nc::format_record().entries[0].ranges.at(0).minima.size(), 300000u);
}

TEST_F(FormatAllocation, TheBatchFormEndsWithStatusOneAndTheMessage) {
  write_file("SRC.NC", "N10 X1\n");
  std::vector<std::string> args = {"lintnc", "--batch", "big.fmt", "SRC.NC", "DST.NC"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  g_no_large_blocks = true;
  const int status = lintnc::run_batch(static_cast<int>(args.size()), argv.data(), err);
  g_no_large_blocks = false;
  std::rewind(err);
  std::string said(4096, '\0');
  said.resize(std::fread(said.data(), 1, said.size(), err));
  std::fclose(err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, nc::FORMAT_NO_MEMORY_MESSAGE);
  EXPECT_FALSE(fs::exists("DST.NC"));
}

// The screen programs end the process themselves: each in a child.
TEST_F(FormatAllocation, TheScreenProgramsEndWithStatusOneAndTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string knf = "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\nEDITVIDEO = TEXT\nFORMATPFAD = big.fmt\n";
  write_file("fnc.knf", knf);
  fs::copy_file(DEMO_DIR / "lintnc.spr", "lintnc.spr");
  fs::copy_file(DEMO_DIR / "examtag.spr", "examtag.spr");
  const auto in_child = [](auto run) {
    g_no_large_blocks = true;
    testing_support::run_headless(run, {"tool", "lobby", "fnc.knf"}, nullptr);
    std::exit(0);  // not reached when the program ends as it should
  };
  EXPECT_EXIT(in_child([](int argc, char** argv) { lintnc::run(argc, argv, false); }),
              ::testing::ExitedWithCode(1), "Out of memory while reading the format definition");
  EXPECT_EXIT(in_child([](int argc, char** argv) { examtag::run(argc, argv, false); }),
              ::testing::ExitedWithCode(1), "Out of memory while reading the format definition");
}

}  // namespace
