// Syntax definition compiler: the error lines printed for the error word.
#include <string>

#include "syntax_internal.h"

namespace nc::syntax {

// Prints the pending errors and clears them, so a second call prints nothing and returns 0. The
// compile asks here after each step and stops on 1. The low half of the word picks the text only
// when it equals a single flag: ERR_UNDEFINED with ERR_MULTIPLE is 0x6000, which matches no case
// and gives the common line.
int report(ErrorState& errors, const SyntaxCompiler::Output& output) {
  int any = 0;
  while (errors.word != 0) {
    any = 1;
    const std::string& subject = errors.subject;
    const std::string pos = std::to_string(errors.position);
    std::string line = "error: ";
    const uint32_t low = errors.word & 0xFFFF;
    bool known = true;
    switch (low) {
      case ERR_MISSING_OPERAND: line += "missing operand: " + subject + "," + pos; break;
      case ERR_MISSING_OPERATION: line += "missing operation"; break;
      case ERR_STACK_EMPTY: line += "stack empty"; break;
      case ERR_MEMORY: line += "memory overflow"; break;
      case ERR_NO_FACTOR: line += "no repeat factor"; break;
      case ERR_ILLEGAL_OPERATION: line += "illegal operation"; break;
      case ERR_AUTOMAT: line += "automat failed"; break;
      case ERR_DUP_FACTOR: line += "dup repeat factor"; break;
      case ERR_ILLEGAL_SYMBOL: line += "illegal symbol " + subject + " at " + pos; break;
      case ERR_NO_ASSIGNMENT: line += subject + "no assignment in " + pos; break;
      case ERR_RECURSION: line += "rec. def of " + subject + " in " + pos; break;
      case ERR_UNDEFINED: line += subject + " in " + pos + " not defined"; break;
      case ERR_MULTIPLE: line += "Mult. def. of " + subject + " in " + pos; break;
      default: known = false;
    }
    // Several errors at once, or one without a text of its own: one line
    // for all of them.
    if (known) {
      // Bits of the high half stay for another round: 0xFFFF0001 prints the missing operand first,
      // then the common line.
      errors.word &= ~low;
    } else {
      line += "some errors occured";
      // Clears the high half as well; with low at 0 the loop would otherwise not end.
      errors.word = 0;
    }
    line += ".\n";
    output(line);
  }
  return any;
}

}  // namespace nc::syntax
