// The language sources shipped in data/ compile for every project the suite
// builds from them, and the compiled files give the texts the programs need.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/language.h"
#include "testdir.h"

namespace {

struct SourceCase {
  const char* source;
  const char* project;
  const char* yes_letters;  // text (20, 1)
};

const SourceCase kCases[] = {
    {"zebtext.de", "VUVIZI", "jJ"},   {"zebtext.de", "TUNER", "jJ"}, {"zebtext.de", "TOOLBOOK", "jJ"},
    {"emutext.de", "EXM", "jJ"},      {"emutext.de", "KONVERT", "jJ"},
    {"zebtext.en", "VUVIZI", "yY"},   {"zebtext.en", "TUNER", "yY"}, {"zebtext.en", "TOOLBOOK", "yY"},
    {"emutext.en", "EXM", "yY"},      {"emutext.en", "KONVERT", "yY"},
};

TEST(LanguageSources, CompileAndGiveTheYesLetters) {
  testing_support::TestDir dir;
  for (const SourceCase& c : kCases) {
    SCOPED_TRACE(std::string(c.source) + " for " + c.project);
    const std::string target = dir.file("out.spr");
    const std::string command = std::string(TEST_BIN_DIR) + "/sprc " + c.project + " " + TEST_SOURCE_DIR +
                                "/data/" + c.source + " " + target;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(cnc::language_open(target), cnc::LANG_OK);
    EXPECT_STREQ(cnc::language_text(20, 1), c.yes_letters);
    cnc::language_close();
  }
}

// The demo installation's language files are the German build.
TEST(LanguageSources, DemoInstallationHoldsTheGermanFiles) {
  for (const char* name : {"vuvizi.spr", "tuner.spr", "toolbook.spr", "examtag.spr", "lintnc.spr"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TEST_BIN_DIR) + "/../demo/" + name;
    ASSERT_EQ(cnc::language_open(path), cnc::LANG_OK);
    EXPECT_STREQ(cnc::language_text(20, 1), "jJ");
    cnc::language_close();
  }
}

}  // namespace
