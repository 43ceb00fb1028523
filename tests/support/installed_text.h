// A text of a language file of an installation: as the file holds it (code
// page 437, as video memory holds it) for the headless program tests, and as
// a terminal shows it (UTF-8) for end-to-end tests that wait for a
// program's own words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/language.h"
#include "host/cp437.h"

namespace testing_support {

inline std::string language_file_text(const std::filesystem::path& language_file, int16_t group, int16_t index) {
  EXPECT_EQ(cnc::language_open(language_file.string()), cnc::LANG_OK) << language_file;
  std::string t = cnc::language_text(group, index);
  cnc::language_close();
  EXPECT_EQ(t.find("undefined"), std::string::npos) << language_file << " " << group << "/" << index;
  return t;
}

inline std::string installed_text(const std::filesystem::path& language_file, int16_t group, int16_t index) {
  return host::cp437_text_to_utf8(language_file_text(language_file, group, index));
}

}  // namespace testing_support
