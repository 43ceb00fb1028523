// grafdraw SCRIPT OUT.png: runs graphics operations from a text file, one a
// line, and writes the raster as an 8-bit palette PNG. For tests and for
// checking an adapter by eye.
//
// A line is an operation named as the library names it with its arguments
// (numbers; texts in double quotes): "screen_open 1 6",
// "graphics_line_to 300 200", "screen_write 0 0 \"Text\" 0". Blank lines and
// lines starting with # are left out. The get operations, graphics_driver_code
// and graphics_info print their results, one line each.
//
// Whatever stops it (a line it cannot read, a script it cannot open, no
// graphics screen at the end, a picture it cannot write) is said on
// standard error, with the line number where there is one, and ends it
// with exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/graphics.h"
#include "common/graphics_frame.h"
#include "common/screen.h"
#include "host/png_writer.h"
#include "script_line.h"

namespace {

using grafdraw::Word;

// The range of a signed 16-bit integer. run_line refuses an 'i' argument outside it, so the
// narrowing to int in operations() cannot change a value.
constexpr long INT_LO = -32768, INT_HI = 32767;

// run gets its arguments sorted into two lists, numbers and texts, each in script order, so an
// index counts only within its own kind. With args i, i, t, i, as screen_write has, the last
// argument is n[2] and not n[3], and the text is t[0].
struct Op {
  std::vector<char> args;  // 'i' a number, 'u' 0..65535, 't' a text, 'n' a name (word or text)
  std::function<void(const std::vector<long>&, const std::vector<std::string>&)> run;
};

// Puts one blank between values and none at either end: {3, 4} gives "3 4" and a line feed.
void print(std::initializer_list<long> values) {
  bool first = true;
  for (long v : values) {
    std::printf(first ? "%ld" : " %ld", v);
    first = false;
  }
  std::printf("\n");
}

// Builds the table from the name in a script to its operation. The lambdas index their arguments
// without a check and rely on run_line having matched them against args, so args must name every
// argument that the lambda reads, in the right kind and order.
std::map<std::string, Op> operations() {
  using namespace cnc;
  using N = const std::vector<long>&;
  using T = const std::vector<std::string>&;
  // The lambdas take this by copy, because they are called after this function has returned.
  auto i = [](long v) { return static_cast<int>(v); };
  std::map<std::string, Op> ops;
  ops["screen_open"] = {{'i', 'i'}, [=](N n, T) {
    // A failed open is only reported, and the script goes on. If no graphics screen is open after
    // the last line, main ends with an error.
    const int r = screen_open(i(n[0]), i(n[1]));
    if (r != 0) std::fprintf(stderr, "grafdraw: screen_open %ld %ld gave %d\n", n[0], n[1], r);
  }};
  ops["screen_close"] = {{'i'}, [=](N n, T) { screen_close(i(n[0])); }};
  ops["screen_set_colours"] = {{'i', 'i', 'i'}, [=](N n, T) { screen_set_colours(i(n[0]), i(n[1]), i(n[2])); }};
  ops["screen_get_colours"] = {{}, [](N, T) {
    int f, b, s;
    screen_get_colours(f, b, s);
    print({f, b, s});
  }};
  ops["screen_write"] = {{'i', 'i', 't', 'i'}, [=](N n, T t) { screen_write(i(n[0]), i(n[1]), t[0], i(n[2])); }};
  ops["screen_clear"] = {{'i', 'i', 'i', 'i'}, [=](N n, T) { screen_clear(i(n[0]), i(n[1]), i(n[2]), i(n[3])); }};
  ops["screen_scroll_up"] = {{'i', 'i', 'i', 'i'}, [=](N n, T) { screen_scroll_up(i(n[0]), i(n[1]), i(n[2]), i(n[3])); }};
  ops["screen_scroll_down"] = {{'i', 'i', 'i', 'i'}, [=](N n, T) { screen_scroll_down(i(n[0]), i(n[1]), i(n[2]), i(n[3])); }};
  ops["screen_set_cursor"] = {{'i', 'i'}, [=](N n, T) { screen_set_cursor(i(n[0]), i(n[1])); }};
  ops["screen_get_cursor"] = {{}, [](N, T) {
    int x, y, type;
    screen_get_cursor(x, y, type);
    print({x, y, type});
  }};
  ops["screen_cursor_type"] = {{'i'}, [=](N n, T) { screen_cursor_type(i(n[0])); }};
  ops["screen_sync"] = {{}, [](N, T) { screen_sync(); }};
  // Kind 'n' takes the name with or without quotes, while 't' insists on them.
  ops["graphics_driver_code"] = {{'n'}, [](N, T t) { print({graphics_driver_code(t[0])}); }};
  ops["graphics_info"] = {{}, [](N, T) {
    const DisplayInfo& d = *graphics_info();
    // The order here is the order on the output line, which whoever reads the output depends on.
    // font goes out only as 1 or 0, for set or not.
    print({d.adapter, d.largest_foreground, d.largest_background, d.style_mask, d.largest_column, d.largest_row,
           d.cell_height, d.cell_width, d.largest_x, d.largest_y, d.largest_colour, d.font ? 1 : 0, d.palette_bits,
           d.write_mode, d.drawing_colour, d.svga_mode, d.yvga_mode});
  }};
  ops["graphics_get_extent"] = {{}, [](N, T) {
    int x, y;
    graphics_get_extent(x, y);
    print({x, y});
  }};
  ops["graphics_clear"] = {{}, [](N, T) { graphics_clear(); }};
  ops["graphics_set_viewport"] = {{'i', 'i', 'i', 'i'}, [=](N n, T) { graphics_set_viewport(i(n[0]), i(n[1]), i(n[2]), i(n[3])); }};
  ops["graphics_get_viewport"] = {{}, [](N, T) {
    int a, b, c, d;
    graphics_get_viewport(a, b, c, d);
    print({a, b, c, d});
  }};
  ops["graphics_set_origin_x"] = {{'i', 'i'}, [=](N n, T) { graphics_set_origin_x(i(n[0]), i(n[1])); }};
  ops["graphics_set_origin_y"] = {{'i', 'i'}, [=](N n, T) { graphics_set_origin_y(i(n[0]), i(n[1])); }};
  ops["graphics_get_origin_x"] = {{}, [](N, T) {
    int o, m;
    graphics_get_origin_x(o, m);
    print({o, m});
  }};
  ops["graphics_get_origin_y"] = {{}, [](N, T) {
    int o, m;
    graphics_get_origin_y(o, m);
    print({o, m});
  }};
  ops["graphics_set_write_mode"] = {{'i'}, [=](N n, T) { graphics_set_write_mode(i(n[0])); }};
  ops["graphics_get_write_mode"] = {{}, [](N, T) {
    int m;
    graphics_get_write_mode(m);
    print({m});
  }};
  ops["graphics_set_colour"] = {{'i'}, [=](N n, T) { graphics_set_colour(i(n[0])); }};
  ops["graphics_get_colour"] = {{}, [](N, T) {
    int c;
    graphics_get_colour(c);
    print({c});
  }};
  ops["graphics_move_to"] = {{'i', 'i'}, [=](N n, T) { graphics_move_to(i(n[0]), i(n[1])); }};
  ops["graphics_get_position"] = {{}, [](N, T) {
    int x, y;
    graphics_get_position(x, y);
    print({x, y});
  }};
  ops["graphics_hline_to"] = {{'i'}, [=](N n, T) { graphics_hline_to(i(n[0])); }};
  ops["graphics_vline_to"] = {{'i'}, [=](N n, T) { graphics_vline_to(i(n[0])); }};
  ops["graphics_line_to"] = {{'i', 'i'}, [=](N n, T) { graphics_line_to(i(n[0]), i(n[1])); }};
  // The colour parts use kind 'u' because 'i' would refuse everything above 32767. Its limit of
  // 65535 also makes the casts to uint16_t lossless.
  ops["graphics_set_palette"] = {{'i', 'u', 'u', 'u'}, [=](N n, T) {
    graphics_set_palette(i(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]), static_cast<uint16_t>(n[3]));
  }};
  ops["graphics_get_palette"] = {{'i'}, [=](N n, T) {
    uint16_t r, g, b;
    graphics_get_palette(i(n[0]), r, g, b);
    print({r, g, b});
  }};
  return ops;
}

// Runs one line; false with why set when it cannot be read.
bool run_line(const std::map<std::string, Op>& ops, const std::string& line, std::string& why) {
  auto words = grafdraw::split_line(line, why);
  if (!words) return false;
  // A blank line gives no words at all, so this must be tested before the first word is read.
  if (words->empty() || (*words)[0].text.starts_with('#')) return true;
  const Word& name = (*words)[0];
  // A quoted first word is never looked up. It ends as an unknown operation even when its text
  // matches a name.
  auto it = name.quoted ? ops.end() : ops.find(name.text);
  if (it == ops.end()) {
    why = "unknown operation " + name.text;
    return false;
  }
  const Op& op = it->second;
  // The operation's name is itself a word, hence the 1 added. Too many arguments are refused as
  // well as too few, which keeps every index in run within its list.
  if (words->size() != op.args.size() + 1) {
    why = name.text + " takes " + std::to_string(op.args.size()) + " arguments";
    return false;
  }
  std::vector<long> numbers;
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < op.args.size(); ++k) {
    // Word 0 is the name, so args[k] describes word k + 1. The messages below count arguments from
    // 1 in the same way.
    const Word& w = (*words)[k + 1];
    const char kind = op.args[k];
    if (kind == 't' || kind == 'n') {
      // Without this, screen_write 0 0 12 0 would pass and write the bare 12 as a text.
      if (kind == 't' && !w.quoted) {
        why = "argument " + std::to_string(k + 1) + " must be a quoted text";
        return false;
      }
      texts.push_back(w.text);
      continue;
    }
    // An empty result covers a word that is no number, one out of range and one in quotes alike,
    // so the message names the range every time.
    auto v = kind == 'u' ? grafdraw::number(w, 0, 65535) : grafdraw::number(w, INT_LO, INT_HI);
    if (!v) {
      why = "argument " + std::to_string(k + 1) + " is no number" + (kind == 'u' ? " in 0..65535" : " in -32768..32767");
      return false;
    }
    numbers.push_back(*v);
  }
  // Reached only when every argument has been read, so a line that is refused has drawn nothing.
  op.run(numbers, texts);
  return true;
}

}  // namespace

// Runs the script line by line and stops at the first line that cannot be read. The picture is
// taken once, after the last line, so a script that fails writes no file, though results it has
// already printed stay.
int main(int argc, char** argv) {
  cnc::answer_help_and_version(argc, argv,
      "usage: grafdraw SCRIPT OUT.png\n"
      "Runs the graphics operations of SCRIPT (UTF-8, one a line, named as\n"
      "the library names them, e.g. \"screen_open 1 6\", \"graphics_line_to 300 200\",\n"
      "\"screen_write 0 0 \\\"text\\\" 0\") and writes the raster to OUT.png as an\n"
      "8-bit palette picture. The get operations, graphics_driver_code and\n"
      "graphics_info print their results. Font files are read from the current\n"
      "directory. Exit status 2, with the reason on standard error, for a line\n"
      "it cannot read, a script it cannot open, a script that leaves no graphics\n"
      "screen open, or a picture it cannot write.\n");
  if (argc != 3) {
    std::fprintf(stderr, "usage: grafdraw SCRIPT OUT.png\n");
    return 2;
  }
  // Opening a stream need not set errno. Cleared here, a zero afterwards means that no reason is
  // known, and the message leaves it out instead of giving a stale one.
  errno = 0;
  // In binary mode a carriage return before the line feed stays in the line; split_line skips it
  // as a blank.
  std::ifstream script(argv[1], std::ios::binary);
  if (!script) {
    const int e = errno;
    std::fprintf(stderr, "grafdraw: cannot read %s%s%s\n", argv[1], e ? ": " : "", e ? std::strerror(e) : "");
    return 2;
  }
  cnc::graphics_register_drivers();
  const auto ops = operations();
  std::string line, why;
  // Blank and comment lines are counted too, so the number in a message is that of the line in the
  // file.
  for (int number = 1; std::getline(script, line); ++number) {
    if (!run_line(ops, line, why)) {
      // Standard output may be buffered and standard error is not. Flushing first keeps the
      // printed results ahead of the message when both go to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "grafdraw: %s:%d: %s\n", argv[1], number, why.c_str());
      return 2;
    }
  }
  // getline ends the loop on a read error just as at the end of the file. Only bad() tells them
  // apart; without it a script read halfway would pass as complete.
  if (script.bad()) {
    std::fflush(stdout);
    std::fprintf(stderr, "grafdraw: cannot read %s\n", argv[1]);
    return 2;
  }
  std::fflush(stdout);
  const host::RasterFrame frame = cnc::graphics_frame();
  // A width of 0 is how the frame says that there is no graphics raster to write.
  if (frame.width == 0) {
    std::fprintf(stderr, "grafdraw: no graphics screen is open at the end of %s\n", argv[1]);
    return 2;
  }
  // The result is an errno value, 0 for success, and goes to strerror as it is.
  if (int e = host::png_write_frame(argv[2], frame); e != 0) {
    std::fprintf(stderr, "grafdraw: cannot write %s: %s\n", argv[2], std::strerror(e));
    return 2;
  }
  return 0;
}
