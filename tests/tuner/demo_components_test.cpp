// The demo installation's component files against the pages that edit
// them: every key a page of the component's kind reads is there (a page
// whose key is missing does not open), each value fits its field, every
// key stands once, and the shared pages' rules accept the values as they
// ship, so an administrator can open and save every page unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/config.h"
#include "page.h"
#include "shared_pages.h"

namespace fs = std::filesystem;
using namespace tuner;

namespace {

const fs::path DEMO_DIR = fs::path(TEST_BIN_DIR) / ".." / "demo";

// A page and its keys in field order with the longest value each may hold
// (0: written by the page, not typed, no field length).
struct PageKeys {
  std::string page;
  std::vector<PageKey> keys;
};

std::vector<PageKey> numbered(const std::string& prefix, int first, int last, size_t max) {
  std::vector<PageKey> keys;
  for (int n = first; n <= last; ++n) keys.push_back({prefix + std::to_string(n), max});
  return keys;
}
std::vector<PageKey> all_of(std::vector<std::vector<PageKey>> parts) {
  std::vector<PageKey> keys;
  for (auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// The colour editor reads the palette of the component it edits.
const std::vector<PageKey> PALETTE = numbered("PALET", 0, 15, 0);

// The hardware component's pages: video, ports, keyboard, printer,
// plotter, and the tablet settings of the tablet menu.
const std::vector<PageKeys> HARDWARE_PAGES = {
    {"k12", {{"GRAFVIDEO", 29}, {"RATIO", 0}, {"SKAL", 0}}},
    {"k13", {{"CNCPORT", 1}, {"TABLPORT", 1}, {"IDPORT", 1}, {"PLOTPORT", 1}, {"PRN_PORT", 4}, {"TASTPORT", 1}}},
    {"k11", {{"KBDDATEI", 8}}},
    {"k15", {{"PRN_EXTERN", 1}, {"PRN", 9}, {"PRN_COLORS", 2}, {"PRN_WIRES", 2}, {"PRN_WIDTH", 3}}},
    {"k14", {{"PLOTTREIBER", 80}, {"PLOTBAUD", 5}, {"PLOTPAR", 1}, {"PLOTDATB", 1}, {"PLOTSTOPB", 1}}},
    {"k23", {{"TABLTREIBER", 80}, {"TABLDAT", 80}, {"TABLBAUD", 5}, {"TABLPAR", 1}, {"TABLDATB", 1},
             {"TABLSTOPB", 1}}},
};

const std::vector<PageKeys> TURNING_MACHINE_PAGES = {
    {"k31", {{"ROHMAXX", 7}, {"ROHMAXZ", 7}, {"ROHMINX", 7}, {"ROHMINZ", 7}, {"ROHDFTX", 7}, {"ROHDFTZ", 7},
             {"ROHINNX", 7}}},
    {"k32", {{"PALPHA", 6}, {"R1", 6}, {"PD1", 6}, {"R2", 6}, {"PD2", 6}, {"RL", 6}, {"SD", 6}, {"RS", 6},
             {"PL", 6}, {"RADRX", 6}, {"AD", 6}, {"AL", 6}, {"HUB", 6}}},
    {"k39", {{"SP1P1X", 4}, {"SP2P1X", 4}, {"SP3P1X", 4}, {"SP1P1Z", 4}, {"SP2P1Z", 4}, {"SP3P1Z", 4},
             {"SP1P2X", 4}, {"SP2P2X", 4}, {"SP3P2X", 4}, {"SP1P2Z", 4}, {"SP2P2Z", 4}, {"SP3P2Z", 4}}},
    {"k38", {{"WZW_PKT_X", 7}, {"WZW_PKT_Z", 7}, {"REF_PKT_X", 7}, {"REF_PKT_Z", 7}, {"NUL_PKT_Z", 7}}},
    {"k37", {{"WZWZ1", 3}, {"WZWZ2", 3}, {"WZWZ3", 3}, {"MAXANZWZ", 2}, {"DARSTELL", 1}, {"WZW_ORI", 2}}},
    {"turning colours", all_of({{{"C_TS", 0}, {"C_TS4", 0}, {"C_TN", 0}, {"C_RE", 0}, {"C_SP", 0}, {"C_WS", 0},
                                 {"C_FL", 0}, {"C_Z1", 0}, {"C_Z2", 0}},
                                PALETTE})},
};

const std::vector<PageKeys> MILLING_MACHINE_PAGES = {
    {"k41", {{"ROHMAXX", 7}, {"ROHMAXY", 7}, {"ROHMAXZ", 7}, {"ROHMINX", 7}, {"ROHMINY", 7}, {"ROHMINZ", 7},
             {"ROHDFTX", 7}, {"ROHDFTY", 7}, {"ROHDFTZ", 7}}},
    {"k49", {{"SPANN1X", 7}, {"SPANN1Y", 7}, {"SPANN1Z", 7}, {"SPANN1H", 7}, {"SPANN2X", 7}, {"SPANN2Y", 7},
             {"SPANN2Z", 7}, {"SPANN2H", 7}, {"SPANN3X", 7}, {"SPANN3Y", 7}, {"SPANN3Z", 7}, {"SPANN3H", 7}}},
    {"k48", {{"WZW_PKT_X", 7}, {"WZW_PKT_Y", 7}, {"WZW_PKT_Z", 7}, {"REF_PKT_X", 7}, {"REF_PKT_Y", 7},
             {"REF_PKT_Z", 7}, {"NUL_PKT_X", 7}, {"NUL_PKT_Y", 7}, {"NUL_PKT_Z", 7}}},
    {"k47", {{"WZWZ1", 3}, {"SPINDELRAD", 2}, {"MAXANZWZ", 2}, {"WZWXBEW", 2}, {"WZWYBEW", 2}, {"WZWZBEW", 2}}},
    {"k42", {{"EBENE", 14}}},
    {"milling colours", all_of({{{"C_T", 0}, {"C_TN", 0}, {"C_SSP", 0}, {"C_SPI", 0}, {"C_SP", 0}, {"C_FRO", 0},
                                 {"C_HM", 0}, {"C_SEI", 0}, {"C_V", 0}, {"C_WS", 0}, {"C_SNIT", 0}, {"C_EIN", 0}},
                                numbered("C_N", 0, 9, 0), PALETTE})},
};

const std::vector<PageKeys> GRINDING_MACHINE_PAGES = {
    {"k81", {{"ROHMAXR", 11}, {"ROHMAXZ", 11}, {"ROHMINR", 11}, {"ROHMINZ", 11}, {"ROHDFTR", 11},
             {"ROHDFTZ", 11}, {"ROHDFTS", 11}}},
    {"k82", {{"REF_PKT_Y", 4}, {"REF_PKT_Z", 4}, {"NUL_PKT_Y", 4}, {"NUL_PKT_Z", 4}}},
    {"k83", {{"MAX_WINKEL", 4}, {"MAX_DREHGSW", 4}, {"DREH_INKR", 4}}},
    {"k85", {{"C_WS", 8}, {"C_TS", 8}, {"C_TN", 8}, {"C_Z1", 8}, {"C_Z2", 8}}},
};

const std::vector<PageKeys> TURNING_CONTROL_PAGES = {
    {"k36", {{"INKR_KOORD", 3}, {"INKR_KREIS", 3}, {"ZYKLINFO", 3}, {"MAX_ZYKL_PKT", 3}, {"FRK_LIMIT", 3}}},
};

const std::vector<PageKeys> MILLING_CONTROL_PAGES = {
    {"k46", {{"ZYKLINFO", 2}, {"FRK_LIMIT", 2}, {"M06", 2}, {"WZWSPIAUS", 2}, {"WZW_T2", 2}, {"DREI_D_BEW", 2},
             {"SPIEGEL", 2}, {"INKR_KOORD", 2}, {"INKR_KREIS", 2}}},
};

const std::vector<PageKeys> DRAWING_PAGES = {
    {"k61", {{"CURSORTYP", 1}, {"NO_KOORD", 1}, {"INCHMODE", 1}, {"GRIDDELTAX", 7}, {"GRIDDELTAY", 7},
             {"SUCH_DIR", 74}, {"ACHS_BILD", 1}, {"ACHS_SYM", 1}, {"BEEP", 1}, {"MAKE_BAK", 1}, {"SIM_KONF", 1},
             {"DOPPELKLICK", 3}}},
    {"k62", {{"BILD_EXT", 3}, {"SYMBOL_EXT", 3}, {"DXF_EXT", 3}, {"IGES_EXT", 3}, {"TECHNO_EXT", 3},
             {"MAGAZIN_EXT", 3}, {"WERKZ_EXT", 3}, {"FRAES_EXT", 3}, {"DREH_EXT", 3}, {"ABRICHT_EXT", 3}}},
    {"drawing colours", all_of({{{"HINTERGRUNDFARBE", 0}, {"MENUERFARBE", 0}, {"GITTERFARBE", 0},
                                 {"CURSORFARBE", 0}, {"TEXTFARBE", 0}, {"AUSWAHLFARBE", 0}, {"MENUETFARBE", 0},
                                 {"STATUSFARBE", 0}, {"ETYPFARBE", 0}},
                                numbered("PEN", 1, 15, 0), PALETTE})},
};

// The shared pages of a kind and the validation mode of k58.
struct Kind {
  std::string extension;
  std::vector<PageKeys> pages;
  std::vector<int> shared_pages;
  int k58_mode = 0;
};

const std::vector<Kind> KINDS = {
    {"khw", HARDWARE_PAGES, {}},
    {"kdm", TURNING_MACHINE_PAGES, {54, 55, 58}, 0},
    {"kfm", MILLING_MACHINE_PAGES, {54, 55, 58}, 1},
    {"ksm", GRINDING_MACHINE_PAGES, {54, 55, 58}, 1},
    {"kds", TURNING_CONTROL_PAGES, {51, 52, 53, 56, 57, 59}},
    {"kfs", MILLING_CONTROL_PAGES, {51, 52, 53, 56, 57, 59}},
    {"kss", TURNING_CONTROL_PAGES, {51, 52, 53, 56, 57, 59}},
    {"kzg", DRAWING_PAGES, {}},
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<fs::path> components_of(const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(DEMO_DIR)) {
    if (entry.is_regular_file() && lower(entry.path().extension().string()) == "." + extension) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A component's keys as the configuration reader gives them; every key
// once (a second line of a key would be a value no page shows).
std::map<std::string, std::string> keys_of(const fs::path& file) {
  std::vector<cnc::ConfigPair> pairs;
  EXPECT_TRUE(cnc::config_read_pairs(file.string(), pairs)) << file;
  std::map<std::string, std::string> keys;
  for (cnc::ConfigPair& p : pairs) {
    EXPECT_TRUE(keys.emplace(p.key, p.value).second) << file.filename() << ": " << p.key << " twice";
  }
  return keys;
}

// A DOS path of the installation as a host path below the demo directory.
fs::path in_demo(std::string dos_path) {
  std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
  return DEMO_DIR / dos_path;
}

TEST(DemoComponents, EveryKindHasAComponent) {
  for (const Kind& kind : KINDS) {
    EXPECT_FALSE(components_of(kind.extension).empty()) << "no ." << kind.extension << " in the demo";
  }
}

TEST(DemoComponents, HoldEveryKeyTheirPagesReadWithValuesThatFitTheFields) {
  for (const Kind& kind : KINDS) {
    for (const fs::path& file : components_of(kind.extension)) {
      SCOPED_TRACE(file.filename().string());
      const std::map<std::string, std::string> keys = keys_of(file);
      std::vector<PageKeys> pages = kind.pages;
      for (int number : kind.shared_pages) {
        const PageRecord r = shared_page_record(number);
        PageKeys shared{"k" + std::to_string(number), {}};
        for (int f = 0; f < r.count(); ++f) shared.keys.push_back({r.keys[size_t(f)], r.max_lengths[size_t(f)]});
        pages.push_back(shared);
      }
      for (const PageKeys& page : pages) {
        for (const PageKey& key : page.keys) {
          const auto found = keys.find(key.key);
          if (found == keys.end()) {
            ADD_FAILURE() << page.page << ": " << key.key << " missing";
            continue;
          }
          if (key.max_length > 0) {
            EXPECT_LE(found->second.size(), key.max_length) << page.page << ": " << key.key << " = " << found->second;
          }
        }
      }
    }
  }
}

// The values of a shared page as its load gives them.
PageRecord shared_values(const std::map<std::string, std::string>& keys, int number) {
  PageRecord r = shared_page_record(number);
  for (int f = 1; f <= r.count(); ++f) {
    const auto found = keys.find(r.keys[size_t(f - 1)]);
    if (found != keys.end()) r.value(f) = found->second;
  }
  return r;
}

TEST(DemoComponents, TheSharedPagesAcceptTheValuesAsTheyShip) {
  for (const Kind& kind : KINDS) {
    for (const fs::path& file : components_of(kind.extension)) {
      SCOPED_TRACE(file.filename().string());
      const std::map<std::string, std::string> keys = keys_of(file);
      for (int number : kind.shared_pages) {
        SCOPED_TRACE("k" + std::to_string(number));
        const PageRecord r = shared_values(keys, number);
        switch (number) {
          case 51: EXPECT_EQ(k51_check(r), 0); break;
          case 52: EXPECT_EQ(k52_check(r), 0); break;
          case 53: EXPECT_EQ(k53_check(r), 0); break;
          case 54: EXPECT_EQ(k54_check(r), 0); break;
          case 55: EXPECT_EQ(k55_check(r), 0); break;
          case 56: {
            EXPECT_EQ(k56_switch_check(r), 0);
            // The syntax and format definitions (and the assignment file,
            // when one is named) must open in the installation.
            for (int f = 1; f <= 3; ++f) {
              if (f == 3 && r.value(f).empty()) continue;
              EXPECT_TRUE(fs::is_regular_file(in_demo(r.value(f)))) << r.keys[size_t(f - 1)] << " = " << r.value(f);
            }
            break;
          }
          case 57:
            EXPECT_EQ(k57_check(r), 0);
            // The path check passes without asking: the directory exists.
            if (!r.value(1).empty()) {
              EXPECT_TRUE(fs::is_directory(in_demo(r.value(1)))) << r.value(1);
            }
            break;
          case 58: EXPECT_EQ(k58_check(r, kind.k58_mode), 0); break;
          case 59: break;  // stored as typed
          default: ADD_FAILURE() << "no rule for this page";
        }
      }
    }
  }
}

}  // namespace
