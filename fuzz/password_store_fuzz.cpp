// Reads arbitrary bytes as the launcher's program file LOBBY.EXE and its
// password field, and checks the store against a plain reading of the same
// bytes: the field after the one marker, its text up to a zero byte and at
// most 63 characters, the refusals of a program of this machine and of a
// file without the marker, with it twice or with the field cut short. A
// write then changes the field's 64 bytes and nothing else, or, where the
// read was refused, nothing at all.
// The input itself, and the field's text, are also taken as stored forms
// of a password: their layout is checked (no password is hashed: that
// would take the fuzzer's time for nothing the layout check does not see).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "password.h"
#include "password_store.h"

namespace {

using tuner::StoreResult;

std::string read_all(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text of the stored form's layout (salt and hash are all "A").
const std::string SOME_FORM = "$i2m16$" + std::string(54, 'A');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The store works in the current directory: the fuzzer's own while it
  // runs, the caller's again after (libFuzzer reads its corpus by relative
  // names).
  struct Inside {
    std::filesystem::path back = std::filesystem::current_path();
    Inside() { std::filesystem::current_path(fuzz_work_dir()); }
    ~Inside() { std::filesystem::current_path(back); }
  } inside;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out("LOBBY.EXE", std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // The plain reading.
  StoreResult expected = StoreResult::ok;
  std::string expected_text;
  const size_t at = bytes.find("emucore");
  size_t field = 0;
  if (bytes.rfind("\x7f" "ELF", 0) == 0) {
    expected = StoreResult::host_program;
  } else if (at == std::string::npos) {
    expected = StoreResult::no_marker;
  } else if (bytes.find("emucore", at + 7) != std::string::npos) {
    expected = StoreResult::marker_twice;
  } else if (bytes.size() - (at + 7) < 64) {
    expected = StoreResult::field_cut_short;
  } else {
    field = at + 7;
    const std::string_view text(bytes.data() + field, 63);
    expected_text = std::string(text.substr(0, text.find('\0')));
  }

  std::string text = "stale";
  FUZZ_CHECK(tuner::password_store_read(text) == expected);
  FUZZ_CHECK(text == expected_text);
  FUZZ_CHECK(text.size() <= tuner::PASSWORD_FORM_MAX);
  if (tuner::password_form_valid(text)) FUZZ_CHECK(text.size() <= tuner::PASSWORD_FORM_MAX);
  if (tuner::password_form_valid(bytes)) FUZZ_CHECK(bytes.size() <= tuner::PASSWORD_FORM_MAX);

  FUZZ_CHECK(tuner::password_store_write(SOME_FORM) == expected);
  const std::string after = read_all("LOBBY.EXE");
  if (expected == StoreResult::ok) {
    std::string want = bytes;
    std::string new_field = SOME_FORM;
    new_field.resize(64, '\0');
    want.replace(field, 64, new_field);
    FUZZ_CHECK(after == want);
    std::string again;
    FUZZ_CHECK(tuner::password_store_read(again) == StoreResult::ok && again == SOME_FORM);
  } else {
    FUZZ_CHECK(after == bytes);
  }
  return 0;
}
