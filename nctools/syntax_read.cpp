// Syntax definition compiler: logical lines of the definition file.
#include "syntax_internal.h"

namespace nc::syntax {
namespace {

// One physical line without its line end, at most SYNTAX_LINE_MAX + 1
// characters of it kept (enough to tell that it is too long). False at the
// end of the text.
bool read_physical(host::TextReader& reader, std::string& line) {
  line.clear();
  std::string piece;
  bool any = false;
  while (reader.read_piece(piece, 4096)) {
    any = true;
    bool ends = piece.back() == '\n';
    if (ends) piece.pop_back();
    if (line.size() <= SYNTAX_LINE_MAX) line.append(piece, 0, SYNTAX_LINE_MAX + 1 - line.size());
    if (ends) break;
  }
  return any;
}

}  // namespace

LineRead read_logical_line(host::TextReader& reader, std::string& logical) {
  logical.clear();
  std::string physical;
  if (!read_physical(reader, physical)) return LineRead::end;
  for (;;) {
    logical += physical;
    if (logical.size() > SYNTAX_LINE_MAX) return LineRead::too_long;
    if (physical.empty() || physical.back() != '\\') return LineRead::ok;
    logical.back() = ' ';
    if (!read_physical(reader, physical)) return LineRead::ok;
  }
}

}  // namespace nc::syntax
