// make_tool_file: writes the milling tool file of the demo installation,
// "fraeser.wzd": the zero tool, a set of milling cutters (001 to 014) and
// drilling tools (101 to 109), and the MAX tool holding their maxima, as
// the tool book itself would have stored them.
//
//   make_tool_file <tool file>
//
// The file is built beside the target, packed, and renamed over it, so a
// failed run never leaves half a file. Exit status 0 done, 1 failed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/recfile.h"
#include "common/tool.h"

namespace {

using namespace cnc;

struct DemoTool {
  const char* key;
  int16_t kind;  // 3 milling cutter, 4 drill
  const char* name;  // code page 437
  double overall_length;    // first length
  double cutting_length;    // second length
  double cutting_diameter;  // first diameter
  double shank_diameter;    // second diameter
};

// The tools a training workshop keeps on its mill. Names in code page 437
// (0x84 a umlaut, 0x94 o umlaut).
constexpr DemoTool TOOLS[] = {
    {"001", 3, "Schaftfr\x84ser D10", 72, 22, 10, 10},
    {"002", 3, "Schaftfr\x84ser D6", 57, 13, 6, 6},
    {"003", 3, "Schaftfr\x84ser D16", 92, 32, 16, 16},
    {"004", 3, "Schaftfr\x84ser D20", 104, 38, 20, 20},
    {"005", 3, "Langlochfr\x84ser D8", 63, 19, 8, 8},
    {"006", 3, "Langlochfr\x84ser D12", 83, 26, 12, 12},
    {"007", 3, "Kugelfr\x84ser D6", 57, 13, 6, 6},
    {"008", 3, "Kugelfr\x84ser D10", 72, 22, 10, 10},
    {"009", 3, "Eckfr\x84ser D25", 85, 30, 25, 25},
    {"010", 3, "Messerkopf D50", 60, 10, 50, 22},
    {"011", 3, "Messerkopf D80", 63, 12, 80, 27},
    {"012", 3, "Scheibenfr\x84ser D63x8", 50, 8, 63, 22},
    {"013", 3, "T-Nutenfr\x84ser D21", 74, 9, 21, 12},
    {"014", 3, "Fasenfr\x84ser 90 Grad D12", 60, 6, 12, 10},
    {"101", 4, "NC-Anbohrer D6 90 Grad", 66, 12, 6, 6},
    {"102", 4, "Spiralbohrer D5", 86, 52, 5, 5},
    {"103", 4, "Spiralbohrer D6,8", 109, 69, 6.8, 6.8},
    {"104", 4, "Spiralbohrer D8,5", 117, 75, 8.5, 8.5},
    {"105", 4, "Spiralbohrer D10,2", 133, 87, 10.2, 10.2},
    {"106", 4, "Spiralbohrer D12", 151, 101, 12, 12},
    {"107", 4, "Stufenbohrer D11/6,6", 93, 20, 11, 6.6},
    {"108", 4, "Kegelsenker 90 Grad D20", 85, 10, 20, 10},
    {"109", 4, "Maschinenreibahle D10 H7", 133, 38, 10, 10},
};

ToolRecord tool_of(const DemoTool& t) {
  ToolRecord tool;
  tool.kind = t.kind;
  tool.name = t.name;
  tool.first_length = t.overall_length;
  tool.second_length = t.cutting_length;
  tool.first_radius = t.cutting_diameter / 2;
  tool.second_radius = t.shank_diameter / 2;
  tool.radius_code = tool_radius_code(tool);
  return tool;
}

bool build(const std::string& path) {
  RecordFileHandle file(record_file_create(path));
  if (!file) {
    std::fprintf(stderr, "make_tool_file: cannot create %s (%d)\n", path.c_str(), record_file_error());
    return false;
  }
  if (tool_put(file.get(), TOOL_ZERO_KEY, tool_zero()) != RECORD_OK) return false;
  for (const DemoTool& t : TOOLS) {
    const ToolRecord tool = tool_of(t);
    const ToolCheck check = tool_validate(tool);
    if (check.field != 0) {
      std::fprintf(stderr, "make_tool_file: tool %s is not valid (field %d)\n", t.key, check.field);
      return false;
    }
    if (tool_put(file.get(), t.key, tool) != RECORD_OK) return false;
  }
  if (tool_update_max(file.get()) != RECORD_OK) return false;
  file.reset();
  return record_file_pack(path) == RECORD_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tool_file <tool file>\n");
    return 1;
  }
  const std::string target = argv[1];
  const std::string temporary = target + ".new";
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  if (!build(temporary)) {
    std::fprintf(stderr, "make_tool_file: %s not written (%d)\n", target.c_str(), record_file_error());
    std::filesystem::remove(temporary, ignored);
    return 1;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::fprintf(stderr, "make_tool_file: %s: %s\n", target.c_str(), error.message().c_str());
    std::filesystem::remove(temporary, ignored);
    return 1;
  }
  return 0;
}
