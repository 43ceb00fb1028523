// Syntax definition compiler: logical lines of the definition file.
#include "syntax_internal.h"

namespace nc::syntax {

LineRead read_logical_line(host::TextLineReader& reader, std::string& logical) {
  logical.clear();
  host::TextLine physical;
  if (!reader.next(physical)) return LineRead::end;
  for (;;) {
    logical += physical.text;
    if (logical.size() > SYNTAX_LINE_MAX) return LineRead::too_long;
    if (physical.text.empty() || physical.text.back() != '\\') return LineRead::ok;
    logical.back() = ' ';
    if (!reader.next(physical)) return LineRead::ok;
  }
}

}  // namespace nc::syntax
