/*
 * Reads and replaces the fixed-size password field that follows a marker text in the launcher's
 * file. Reading and writing start alike: the whole file is loaded into memory, then find_field
 * checks it and returns the field's offset. A write changes only those 64 bytes in the copy and
 * puts the complete copy in place of the old file. Each step reports a StoreResult, and the first
 * one that is not ok ends the call and can be turned into a message text.
 */
#include "password_store.h"

#include <cerrno>

#include "host/file.h"
#include "host/replace_file.h"

namespace tuner {
namespace {

// Must equal the length of PASSWORD_STORE_MARKER, as the field's offset is counted from it.
constexpr size_t MARKER_LENGTH = 7;

// The whole file, or the reason it cannot be had.
StoreResult read_whole(std::string& bytes) {
  host::File file = host::File::open(PASSWORD_STORE_FILE, host::Mode::read);
  if (!file.is_open())
    return file.error() == ENOENT || file.error() == ENOTDIR ? StoreResult::missing_file
                                                              : StoreResult::cannot_read;
  bytes.clear();
  char block[8192];
  for (;;) {
    const size_t n = file.read(block, sizeof block);
    bytes.append(block, n);
    // A short block means the end of the file or an error; the error test after the loop tells
    // them apart. A file of exactly 8192 bytes takes a second read that gives 0.
    if (n < sizeof block) break;
  }
  return file.error() ? StoreResult::cannot_read : StoreResult::ok;
}

// Where the field starts: right after the one marker of the file.
StoreResult find_field(std::string_view bytes, size_t& field) {
  // The literal is in two parts because E is a hex digit: in one piece, the escape would swallow
  // it.
  if (bytes.starts_with("\x7f" "ELF")) return StoreResult::host_program;
  const size_t at = bytes.find(PASSWORD_STORE_MARKER);
  if (at == std::string_view::npos) return StoreResult::no_marker;
  // The search covers the rest of the file, the field included, so a stored text that contains the
  // marker would be refused too.
  if (bytes.find(PASSWORD_STORE_MARKER, at + MARKER_LENGTH) != std::string_view::npos)
    return StoreResult::marker_twice;
  field = at + MARKER_LENGTH;
  // field is at most the file's size, so the subtraction cannot wrap. The smallest accepted file
  // has 7 + 64 = 71 bytes.
  if (bytes.size() - field < PASSWORD_FIELD_SIZE) return StoreResult::field_cut_short;
  return StoreResult::ok;
}

}  // namespace

// The result is emptied first, so the caller holds no old text when the read fails.
StoreResult password_store_read(std::string& stored_form) {
  stored_form.clear();
  std::string bytes;
  size_t field = 0;
  StoreResult result = read_whole(bytes);
  if (result == StoreResult::ok) result = find_field(bytes, field);
  if (result != StoreResult::ok) return result;
  // The text up to its zero byte; the last byte of the field is always
  // the end, as the launcher keeps it.
  const std::string_view text(bytes.data() + field, PASSWORD_FIELD_SIZE - 1);
  // Without a zero byte find gives npos, and substr then takes all 63 characters.
  stored_form.assign(text.substr(0, text.find('\0')));
  return StoreResult::ok;
}

StoreResult password_store_write(std::string_view stored_form) {
  // 63 characters is the most that leaves room for the ending zero byte. A zero byte inside the
  // text would cut it short on the next read, so it is refused with the same result.
  if (stored_form.size() >= PASSWORD_FIELD_SIZE || stored_form.find('\0') != std::string_view::npos)
    return StoreResult::too_long;
  std::string bytes;
  size_t field = 0;
  StoreResult result = read_whole(bytes);
  if (result == StoreResult::ok) result = find_field(bytes, field);
  if (result != StoreResult::ok) return result;

  std::string new_field(stored_form);
  new_field.resize(PASSWORD_FIELD_SIZE, '\0');
  // Old and new field have the same length, so the file keeps its size and the bytes behind the
  // field keep their offsets.
  bytes.replace(field, PASSWORD_FIELD_SIZE, new_field);

  host::ReplaceFile out(PASSWORD_STORE_FILE);
  if (!out.is_open()) return StoreResult::cannot_write;
  // The old file is given up only by a successful commit; a failed write or commit abandons the
  // replacement.
  if (!out.file().write(bytes) || out.commit() != 0) {
    out.abort();
    return StoreResult::cannot_write;
  }
  return StoreResult::ok;
}

std::string password_store_blank() {
  std::string bytes(PASSWORD_STORE_MARKER);
  bytes.append(PASSWORD_FIELD_SIZE, '\0');
  return bytes;
}

cnc::TextRef password_store_reason(StoreResult result) {
  switch (result) {
    case StoreResult::ok: return {0, 0};
    case StoreResult::missing_file: return {47, 1};
    case StoreResult::cannot_read: return {47, 2};
    case StoreResult::no_marker: return {47, 3};
    case StoreResult::marker_twice: return {47, 4};
    case StoreResult::field_cut_short: return {47, 5};
    case StoreResult::too_long: return {47, 6};
    case StoreResult::cannot_write: return {47, 7};
    case StoreResult::host_program: return {47, 8};
  }
  return {47, 7};
}

}  // namespace tuner
