// The real tool book in a real terminal, started from the launcher: each
// test copies the demo installation into a fresh directory, starts lobby in
// a tmux pane of 80 x 25 cells on a tmux server of its own, goes to the
// milling sub-menu (2) and starts the tool book (5). The tool file is then
// checked on disk byte for byte against a file built here from the demo
// file's records and the changes typed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "host/cp437.h"
#include "installed_text.h"
#include "testdir.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestDir;
using testing_support::capture;
using testing_support::have_tmux;
using testing_support::lines_of;
using testing_support::shell_quote;
using testing_support::TmuxSession;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// Where the tool form has its fields: the column, and the rows of the
// name, the kind, the overall and cutting length, the cutting and shank
// diameter.
constexpr int FORM_X = 43;
constexpr int NAME_Y = 12, KIND_Y = 13, FIRST_LENGTH_Y = 14, SECOND_LENGTH_Y = 15;
constexpr int FIRST_DIAMETER_Y = 16, SECOND_DIAMETER_Y = 17;
// Where the tool-number prompt has its field.
constexpr int NUMBER_X = 50, NUMBER_Y = 7;


// ---- the tool file, read and written here without the library ----------

uint32_t u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}
uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8);
}
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

// A tool as its record text holds it.
struct Tool {
  std::string name;  // code page 437
  int kind = 0, radius_code = 0;
  double first_length = 0, second_length = 0, second_radius = 0, first_radius = 0;
};

std::string record_text(const Tool& t) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "%d %d %f %f %f %f\n", t.kind, t.radius_code, t.first_length,
                t.second_length, t.second_radius, t.first_radius);
  return t.name + "\n" + numbers;
}

// The live records of a compact tool file, by key; every check of the
// layout on the way.
std::map<std::string, Tool> parse_tool_file(const std::string& bytes) {
  std::map<std::string, Tool> tools;
  EXPECT_GE(bytes.size(), 8u);
  if (bytes.size() < 8) return tools;
  const uint32_t index = u32(bytes, 0);
  const uint16_t deleted = u16(bytes, 4), live = u16(bytes, 6);
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(bytes.size(), index + 29u * live);
  for (uint16_t i = 0; i < live && index + 29u * (i + 1u) <= bytes.size(); ++i) {
    const size_t at = index + 29u * i;
    const std::string key(bytes.c_str() + at);
    const uint32_t offset = u32(bytes, at + 21), length = u32(bytes, at + 25);
    EXPECT_LE(offset + length, index) << key;
    const std::string text = bytes.substr(offset, length);
    Tool t;
    const size_t line_end = text.find('\n');
    t.name = text.substr(0, line_end);
    EXPECT_EQ(std::sscanf(text.c_str() + line_end + 1, "%d %d %lf %lf %lf %lf", &t.kind, &t.radius_code,
                          &t.first_length, &t.second_length, &t.second_radius, &t.first_radius),
              6)
        << key;
    EXPECT_EQ(record_text(t), text) << key << ": the record's text form";
    tools[key] = t;
  }
  return tools;
}

// The compact file of these records: header, the records in key order
// from offset 8, the index of 29-byte entries (key in 21 zero-padded bytes,
// offset, length) behind them.
std::string tool_file_bytes(const std::map<std::string, Tool>& tools) {
  std::string data, index;
  for (const auto& [key, t] : tools) {
    const std::string text = record_text(t);
    std::string entry = key;
    entry.resize(21, '\0');
    index += entry;
    put32(index, static_cast<uint32_t>(8 + data.size()));
    put32(index, static_cast<uint32_t>(text.size()));
    data += text;
  }
  std::string out;
  put32(out, static_cast<uint32_t>(8 + data.size()));
  put16(out, 0);
  put16(out, static_cast<uint16_t>(tools.size()));
  return out + data + index;
}

// The MAX tool over every other record.
Tool max_tool(const std::map<std::string, Tool>& tools) {
  Tool m;
  m.name = "MAX-Werkzeug";
  m.kind = 3;
  for (const auto& [key, t] : tools) {
    if (key == "MAX") continue;
    m.first_length = std::max(m.first_length, t.first_length);
    if (t.second_length < t.first_length) m.second_length = std::max(m.second_length, t.second_length);
    m.second_radius = std::max(m.second_radius, t.second_radius);
    m.first_radius = std::max(m.first_radius, t.first_radius);
  }
  return m;
}

class ToolBookE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(DEMO_DIR / "toolbook")) << "the demo installation is built first";
    ASSERT_FALSE(fs::is_symlink(DEMO_DIR / "toolbook") &&
                 fs::read_symlink(DEMO_DIR / "toolbook").filename() == "standin")
        << "the demo runs the tool book itself";
    fs::copy(DEMO_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    tmux_ = std::make_unique<TmuxSession>("toolbook-e2e");
  }

  // A text of a language file of the installation, as the terminal shows it.
  std::string text(const char* file, int16_t group, int16_t index) {
    return testing_support::installed_text(dir_.path() / file, group, index);
  }
  std::string launcher(int16_t group, int16_t index) { return text("vuvizi.spr", group, index); }
  std::string book(int16_t group, int16_t index) { return text("toolbook.spr", group, index); }

  std::string wait_for_main_menu() {
    return tmux_->wait_for_all({launcher(1, 2), launcher(130, 1), launcher(61, 5), "fraese", "<7>"},
                               "the launcher's main menu");
  }
  // The tool book's menu screen.
  std::string wait_for_book_menu() {
    std::vector<std::string> wanted = {book(83, 6), book(83, 7)};
    for (int16_t i = 1; i <= 7; ++i) wanted.push_back(book(84, i));
    return tmux_->wait_for_all(wanted, "the tool book's menu");
  }
  void start_tool_book_from_the_launcher() {
    tmux_->start(dir_.path(), "./lobby");
    wait_for_main_menu();
    tmux_->keys("2");
    tmux_->wait_for_text(launcher(64, 3));
    tmux_->keys("5");
  }
  // The screen shows the tool of the demo file in the form.
  std::string wait_for_tool(const std::string& number, const Tool& t) {
    return tmux_->wait_for(
        [&](const std::string& s) {
          const std::vector<std::string> rows = lines_of(s);
          return rows.size() > 12 && rows[7].find(number) != std::string::npos &&
                 rows[12].find(host::cp437_text_to_utf8(t.name)) != std::string::npos;
        },
        "tool " + number);
  }

  // Types a field's text once the field is being edited.
  void fill_field(int y, const std::string& text) {
    tmux_->wait_for_cursor(FORM_X, y);
    tmux_->type(text);
  }

  fs::path tool_file() const { return dir_.path() / "werkzeug" / "fraeser.wzd"; }

  TestDir dir_{false};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ToolBookE2E, BrowseAddChangeDeleteAndBackToTheLauncher) {
  std::map<std::string, Tool> tools = parse_tool_file(read_file(tool_file().string()));
  ASSERT_GE(tools.size(), 20u);
  ASSERT_EQ(tools.count("106"), 1u);
  EXPECT_EQ(tools.begin()->first, "000");
  EXPECT_EQ(tools.rbegin()->first, "MAX");
  EXPECT_EQ(record_text(tools.at("MAX")), record_text(max_tool(tools))) << "the demo's MAX tool";

  start_tool_book_from_the_launcher();
  wait_for_book_menu();

  // Browse: the first tool, the next, back, one by its number, the zero
  // tool by its number.
  tmux_->keys("1");
  std::string s = wait_for_tool("001", tools.at("001"));
  EXPECT_NE(tmux_->row(23).find(book(83, 5)), std::string::npos) << s;
  EXPECT_NE(s.find("072.000"), std::string::npos) << s;
  tmux_->keys("Tab");
  wait_for_tool("002", tools.at("002"));
  tmux_->keys("BTab");
  wait_for_tool("001", tools.at("001"));
  tmux_->keys("Up");
  wait_for_tool("109", tools.at("109"));  // before the first tool, the last one
  tmux_->type("106");
  tmux_->keys("Enter");
  wait_for_tool("106", tools.at("106"));
  tmux_->type("000");
  tmux_->keys("Enter");
  wait_for_tool("000", tools.at("000"));
  tmux_->keys("Escape");
  wait_for_book_menu();

  // Add tool 020; first with a cutting length above the overall length,
  // which is refused at its field.
  tmux_->keys("2");
  tmux_->wait_for_text(book(81, 2));
  tmux_->type("001");
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(82, 2));
  tmux_->type("020");
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(84, 20));
  fill_field(NAME_Y, "SCHRUPPFRAESER D90");
  tmux_->keys("Tab");
  // Each field typed full moves on to the next one.
  fill_field(KIND_Y, "03");
  fill_field(FIRST_LENGTH_Y, "140.000");
  fill_field(SECOND_LENGTH_Y, "150.000");
  fill_field(FIRST_DIAMETER_Y, "090.000");
  fill_field(SECOND_DIAMETER_Y, "030.000");
  tmux_->wait_for_cursor(FORM_X, NAME_Y);
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(82, 9));
  fill_field(SECOND_LENGTH_Y, "045.000");
  tmux_->wait_for_cursor(FORM_X, FIRST_DIAMETER_Y);
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(83, 1));
  tmux_->keys("Space");
  wait_for_book_menu();
  Tool added{"SCHRUPPFRAESER D90", 3, 2, 140, 45, 15, 45};
  tools["020"] = added;

  // Change the overall length of 001 (with a decimal comma).
  tmux_->keys("3");
  tmux_->wait_for_text(book(81, 3));
  tmux_->type("000");
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(82, 1));
  tmux_->type("001");  // typed over the refused number
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(84, 22));
  tmux_->wait_for_cursor(FORM_X, NAME_Y);
  tmux_->keys("Tab");
  tmux_->wait_for_cursor(FORM_X, KIND_Y);
  tmux_->keys("Tab");
  fill_field(FIRST_LENGTH_Y, "080,500");
  tmux_->wait_for_cursor(FORM_X, SECOND_LENGTH_Y);
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(83, 2));
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(2, 5));
  tmux_->keys("Space");
  wait_for_book_menu();
  tools["001"].first_length = 80.5;

  // Delete 106, the longest tool of the demo.
  tmux_->keys("4");
  tmux_->wait_for_text(book(81, 4));
  tmux_->type("106");
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(83, 3));
  EXPECT_NE(tmux_->screen().find(host::cp437_text_to_utf8(tools.at("106").name)), std::string::npos);
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(83, 4));
  tmux_->keys("Space");
  wait_for_book_menu();
  tools.erase("106");

  // Browse again: the new tool is there, the deleted one is not.
  tmux_->keys("1");
  wait_for_tool("001", tools.at("001"));
  tmux_->type("020");
  tmux_->keys("Enter");
  wait_for_tool("020", added);
  tmux_->type("106");
  tmux_->keys("Enter");
  tmux_->wait_for_text(book(82, 8));
  tmux_->keys("Escape");
  wait_for_book_menu();

  // Key 0: back in the launcher, which shows no message.
  tmux_->keys("0");
  wait_for_main_menu();
  EXPECT_EQ(tmux_->row(22).find_first_not_of(" \xe2\x95\x91\xe2\x94\x82"), std::string::npos)
      << "no message after a normal end: " << tmux_->row(22);

  // The file on disk: the records in their text form, sorted, contiguous,
  // the index behind them, the MAX tool of the remaining tools, nothing
  // deleted left.
  tools["MAX"] = max_tool(tools);
  EXPECT_EQ(tools.at("MAX").first_length, 140);
  const std::string bytes = read_file(tool_file().string());
  EXPECT_EQ(bytes, tool_file_bytes(tools));
  parse_tool_file(bytes);
  EXPECT_FALSE(fs::exists(dir_.path() / "ZEB.$$$"));

  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

// Numbers typed the way they are meant, and keys typed ahead: "12" at the
// browse prompt is tool 012, and a new tool typed in one burst, from its
// number to its last field, is stored with every value.
TEST_F(ToolBookE2E, NumbersAsTypedAndABurstOfKeys) {
  std::map<std::string, Tool> tools = parse_tool_file(read_file(tool_file().string()));
  ASSERT_EQ(tools.count("012"), 1u);
  ASSERT_EQ(tools.count("070"), 0u);

  start_tool_book_from_the_launcher();
  wait_for_book_menu();
  tmux_->keys("1");
  wait_for_tool("001", tools.at("001"));
  tmux_->wait_for_cursor(NUMBER_X, NUMBER_Y);
  tmux_->type("12");
  tmux_->keys("Enter");
  wait_for_tool("012", tools.at("012"));
  tmux_->keys("Escape");
  wait_for_book_menu();

  tmux_->keys("2");
  tmux_->wait_for_text(book(81, 2));
  tmux_->wait_for_cursor(NUMBER_X, NUMBER_Y);
  // One send: number, name, kind (full, so it moves on), then the overall
  // length with a decimal comma, the cutting length and both diameters.
  tmux_->keys("070 Enter ABC Tab 04 80,5 Tab 30 Tab 12 Tab 8 Enter");
  tmux_->wait_for_text(book(83, 1));
  tmux_->keys("Space");
  wait_for_book_menu();
  tmux_->keys("0");
  wait_for_main_menu();

  tools["070"] = Tool{"ABC", 4, 2, 80.5, 30, 4, 6};
  tools["MAX"] = max_tool(tools);
  EXPECT_EQ(read_file(tool_file().string()), tool_file_bytes(tools));
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
}

// Two tool books on one tool file, in two terminals: each adds a tool
// while the other has its own addition open, both store, both end (and
// pack the file). The file holds both tools and the MAX tool over all.
TEST_F(ToolBookE2E, TwoToolBooksOnOneFileKeepBothTools) {
  std::map<std::string, Tool> tools = parse_tool_file(read_file(tool_file().string()));
  ASSERT_EQ(tools.count("701") + tools.count("702"), 0u);
  std::unique_ptr<TmuxSession> second = std::make_unique<TmuxSession>("toolbook-e2e-second");
  // Runs steps in the second terminal.
  auto in_second = [&](const std::function<void()>& steps) {
    std::swap(tmux_, second);
    steps();
    std::swap(tmux_, second);
  };
  auto open_new_tool = [&](const std::string& number, const std::string& name, const std::string& overall) {
    start_tool_book_from_the_launcher();
    wait_for_book_menu();
    tmux_->keys("2");
    tmux_->wait_for_text(book(81, 2));
    tmux_->type(number);
    tmux_->keys("Enter");
    tmux_->wait_for_text(book(84, 20));
    fill_field(NAME_Y, name);
    tmux_->keys("Tab");
    fill_field(KIND_Y, "03");
    fill_field(FIRST_LENGTH_Y, overall);
    fill_field(SECOND_LENGTH_Y, "020.000");
    fill_field(FIRST_DIAMETER_Y, "010.000");
    fill_field(SECOND_DIAMETER_Y, "008.000");
    tmux_->wait_for_cursor(FORM_X, NAME_Y);
  };
  auto store_and_end = [&] {
    tmux_->keys("Enter");
    tmux_->wait_for_text(book(83, 1));
    tmux_->keys("Space");
    wait_for_book_menu();
    tmux_->keys("0");
    wait_for_main_menu();
  };
  open_new_tool("701", "ERSTER PLATZ", "160.000");
  in_second([&] { open_new_tool("702", "ZWEITER PLATZ", "170.000"); });
  store_and_end();
  in_second(store_and_end);
  tools["701"] = Tool{"ERSTER PLATZ", 3, 2, 160, 20, 4, 5};
  tools["702"] = Tool{"ZWEITER PLATZ", 3, 2, 170, 20, 4, 5};
  tools["MAX"] = max_tool(tools);
  EXPECT_EQ(read_file(tool_file().string()), tool_file_bytes(tools));
  tmux_->keys("0");
  EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  in_second([&] {
    tmux_->keys("0");
    EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
  });
}

TEST_F(ToolBookE2E, MissingMaskOrToolFileIsReportedByTheLauncher) {
  struct Case {
    fs::path file;  // removed from the installation
    int16_t message;
  };
  const Case cases[] = {{"masken/show.msk", 2}, {"werkzeug/fraeser.wzd", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    tmux_->tmux("kill-session -t e2e");
    const fs::path saved = dir_.path() / "saved";
    fs::rename(dir_.path() / c.file, saved);
    start_tool_book_from_the_launcher();
    const std::string message = launcher(60, c.message);
    tmux_->wait_for_text(message);
    EXPECT_NE(tmux_->row(22).find(message), std::string::npos) << tmux_->screen();
    EXPECT_NE(tmux_->row(23).find(launcher(2, 1)), std::string::npos) << tmux_->screen();
    tmux_->keys("Space");
    wait_for_main_menu();
    tmux_->keys("0");
    EXPECT_EQ(tmux_->exit_status(), "0") << tmux_->screen();
    fs::rename(saved, dir_.path() / c.file);
  }
}

}  // namespace
