/*
 * Decodes the bytes of a terminal read into keys and judges the line gone on a failed read, a
 * hang-up without bytes, or kEmptyReadiesGone empty reads in a row.
 */
#include "host/terminal_key_reader.h"

namespace host {

TerminalKeyReader::Outcome TerminalKeyReader::ready(Readiness readiness, Read read, TimePoint now) {
  Outcome out;
  // Decoding comes before the failure check, so bytes read ahead of an error still yield their
  // keys.
  if (!read.bytes.empty()) out.keys = input_.feed(read.bytes, now);
  if (read.failed) {
    out.gone = true;  // EIO and the like: the line is gone
  } else if (!read.bytes.empty()) {
    empty_readies_ = 0;
  } else if (readiness.hung_up || ++empty_readies_ >= kEmptyReadiesGone) {
    out.gone = true;
  }
  return out;
}

void TerminalKeyReader::reset() {
  input_.reset();
  empty_readies_ = 0;
}

}  // namespace host
