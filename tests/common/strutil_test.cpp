/*
 * Runs cnc::format_text over a table of templates: each %s, %d or %c takes the next argument, %%
 * gives one percent sign, and an unknown conversion such as %5d, or one left without an argument,
 * stays as written.
 */
#include "common/strutil.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatText, FillsConversionsInOrderAndNeverReadsPastTheArguments) {
  const struct {
    const char* text;
    std::initializer_list<std::string_view> args;
    const char* expected;
  } cases[] = {
      {"no conversions", {}, "no conversions"},
      {"%s in %d not defined", {"Y", "1"}, "Y in 1 not defined"},
      {"unknown address %c", {"Q"}, "unknown address Q"},
      {"100%% %s", {"done"}, "100% done"},
      {"%s and %s", {"one"}, "one and %s"},
      {"%x %5d %s", {"a"}, "%x %5d a"},
      {"ends with %", {}, "ends with %"},
      {"%s", {"%s %d"}, "%s %d"},
  };
  for (const auto& c : cases) EXPECT_EQ(cnc::format_text(c.text, c.args), c.expected) << c.text;
}

}  // namespace
