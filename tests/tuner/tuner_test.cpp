// The setup program on the headless screen, driven with keys through its
// entry as the launcher starts it: start-up and its return codes, the
// banner, the main menu's soft keys and bells, the hardware menu, the way
// out, and a control component chosen for turning with dnc.knf generated
// anew.
#include "tuner.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "host/bell.h"
#include "host/video.h"
#include "program_start.h"
#include "session.h"
#include "soft_keys.h"
#include "testdir.h"
#include "library_state.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::Started;
using testing_support::TestDir;
using testing_support::write_file;

namespace {

const std::string DEMO = std::string(TEST_BIN_DIR) + "/../demo/";

struct Outcome {
  std::optional<int> status;
  std::optional<Started> started;
  bool out_of_keys = false;
  std::string output;
};

class Tuner : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DEMO + "tuner.spr", dir_.file("tuner.spr"));
    fs::copy(DEMO + "masken", dir_.file("masken"), fs::copy_options::recursive);
    fs::copy_file(DEMO + "LOBBY.EXE", dir_.file("LOBBY.EXE"));
  }
  void TearDown() override {
    testing_support::reset_library();
    tuner::session_reset();
    tuner::soft_keys_reset();
  }

  // Hardware without devices or keyboard hook: the keys come from the test.
  void hardware(const std::string& name) {
    write_file(name, "CNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\nMASKDIR = masken\\\n");
  }
  void turning_installation() {
    hardware("standard.khw");
    write_file("drehbank.kdm", "A = 1\n");
    write_file("dreh810.kds", "B = 1\n");
    write_file("zweite.kds", "C = 2\n");
    write_file("dnc.knf", "A = 1\nB = 1\nINFO = drehbank dreh810 standard\n");
  }

  Outcome run(std::vector<uint16_t> keys, std::vector<std::string> args = {"tuner", "lobby", "0"}) {
    testing_support::reset_library();
    host::bell_reset_count();
    screens_.clear();
    bells_.clear();
    std::deque<uint16_t> queue(keys.begin(), keys.end());
    const auto source = [&]() -> bool {
      std::string rows;
      for (int y = 0; y < host::VIDEO_ROWS; ++y) {
        for (int x = 0; x < host::VIDEO_COLUMNS; ++x) rows += static_cast<char>(host::video_memory()[host::video_offset(x, y)]);
        rows += '\n';
      }
      screens_.push_back(rows);
      bells_.push_back(host::bells_rung());
      if (queue.empty()) throw testing_support::OutOfKeys{};
      cnc::key_put(queue.front());
      queue.pop_front();
      return true;
    };
    testing::internal::CaptureStdout();
    const auto entry = [](int argc, char** argv) { return tuner::run(argc, argv, false); };
    const testing_support::HeadlessRun r = testing_support::run_headless(entry, std::move(args), source);
    return Outcome{r.status, r.started, r.out_of_keys, testing::internal::GetCapturedStdout()};
  }

  static std::string row(const std::string& screen, int y) {
    return screen.substr(static_cast<size_t>(y) * (host::VIDEO_COLUMNS + 1), host::VIDEO_COLUMNS);
  }

  TestDir dir_;
  std::vector<std::string> screens_;
  std::vector<unsigned> bells_;
};

TEST_F(Tuner, StartUpFailuresHandTheirReturnCodeToTheLauncher) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* code;
  };
  const Case cases[] = {
      {"no language file", [] { fs::remove("tuner.spr"); }, "8"},
      {"no hardware component", [] { write_file("dnc.knf", "INFO = a b c\n"); }, "103"},
      {"no configuration set", [this] { hardware("standard.khw"); }, "103"},
      {"INFO names a missing component", [this] {
         hardware("standard.khw");
         write_file("dnc.knf", "INFO = drehbank dreh810 standard\n");
       }, "103"},
      {"no LOBBY.EXE", [this] {
         turning_installation();
         fs::remove("LOBBY.EXE");
       }, "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (e.path().filename() != "masken") fs::remove(e.path());
    }
    fs::copy_file(DEMO + "tuner.spr", dir_.file("tuner.spr"));
    fs::copy_file(DEMO + "LOBBY.EXE", dir_.file("LOBBY.EXE"));
    c.setup();
    const Outcome out = run({});
    ASSERT_TRUE(out.started);
    EXPECT_EQ(out.started->name, "lobby");
    // Before the language file is open the program is not module 51 yet.
    const std::string self = std::string(c.code) == "8" ? "lobby" : "tuner";
    EXPECT_EQ(out.started->argv, (std::vector<std::string>{"lobby", self, c.code}));
  }
}

TEST_F(Tuner, BannerOnStandardOutputThenTheMainMenuAndItsBells) {
  turning_installation();
  // Esc, a digit and F4 (drawing input is not configured) ring; F8 leaves.
  const Outcome out = run({cnc::KEY_ESCAPE, '1', cnc::KEY_F4, cnc::KEY_F8});
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.output.substr(0, 12), std::string(12, '\n'));
  EXPECT_NE(out.output.find("\t\tZ E B  *  "), std::string::npos) << out.output;
  EXPECT_NE(out.output.find(" 4.0\n"), std::string::npos);
  EXPECT_EQ(bells_, (std::vector<unsigned>{0, 1, 2, 3}));
  // The starter of the command line is started again, with no argument.
  EXPECT_EQ(out.started->name, "lobby");
  EXPECT_EQ(out.started->argv, (std::vector<std::string>{"lobby"}));
  // The status window (row 0 headings at column 14 + 21) and the labels.
  const std::string& first = screens_.front();
  EXPECT_NE(first.find("drehbank  dreh810   standard"), std::string::npos) << first;
  EXPECT_EQ(row(first, 23).substr(0, 1), "1");
  EXPECT_EQ(row(first, 23).substr(30, 10), "4         ") << "drawing input is disabled: blank label";
}

TEST_F(Tuner, WithoutAStarterItEndsThroughTheLauncher) {
  turning_installation();
  const Outcome out = run({cnc::KEY_F8}, {"tuner"});
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.started->argv, (std::vector<std::string>{"lobby", "tuner", "0"}));
}

TEST_F(Tuner, F6RingsWhileNoMachineFamilyHasASetAndF5OpensTheHardwareComponents) {
  hardware("standard.khw");
  write_file("zeichnen.kzg", "Z = 1\n");
  write_file("drafter.knf", "INFO = zeichnen standard\n");
  const Outcome out = run({cnc::KEY_F6, cnc::KEY_F5, cnc::KEY_F8, cnc::KEY_F8});
  ASSERT_TRUE(out.started);
  EXPECT_EQ(bells_, (std::vector<unsigned>{0, 1, 1, 1}));
  // The hardware component menu: its kind on row 16, apply enabled.
  const std::string& menu = screens_[2];
  EXPECT_NE(row(menu, 16).find("Hardware"), std::string::npos) << row(menu, 16);
  EXPECT_EQ(row(menu, 23).substr(60, 1), "7");
  EXPECT_NE(row(menu, 23).substr(61, 9).find_first_not_of(' '), std::string::npos) << "apply shown";
}

TEST_F(Tuner, ChoosingAControlForTurningGeneratesDncKnf) {
  turning_installation();
  // F1 turning, F2 choose control; in the dialog (the current control
  // typed in) down to the listing and to its second entry, Enter.
  const std::vector<uint16_t> keys{cnc::KEY_F1, cnc::KEY_F2, cnc::KEY_DOWN, cnc::KEY_DOWN, cnc::KEY_ENTER,
                                   cnc::KEY_F8, cnc::KEY_F8};
  const Outcome out = run(keys);
  ASSERT_TRUE(out.started) << (out.out_of_keys ? "waited for more keys" : "");
  EXPECT_EQ(read_file("dnc.knf"), "A = 1\nC = 2\nCNCPORT = 0\nTASTPORT = 0\nTABLPORT = 0\nMASKDIR = masken\\\n"
                                  "INFO = drehbank zweite standard\n");
}

}  // namespace
