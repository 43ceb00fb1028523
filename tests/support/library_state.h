// The state every test of the library starts from: the library and the
// host layer as a fresh process finds them. Tests that drive the screen,
// the windows, the keyboard, fields, masks or a whole program start from
// it and leave it behind them, so no test sees what another one left.
#pragma once

#include <gtest/gtest.h>

#include "common/config.h"
#include "common/language.h"
#include "common/masks.h"
#include "common/testing.h"
#include "host_state.h"

namespace testing_support {

// Puts the library back as a program start finds it. The order matters:
// masks go before the windows they may still hold; start-up's teardown
// closes what module start-up opened (and every open file) before the
// modules themselves are reset; the configuration store then gets its
// version entry again (teardown empties it); the screen goes after the
// windows that draw on it, and the host layer last. A program's own
// modules are reset by its test.
inline void reset_library() {
  cnc::mask_free_all();
  cnc::fields_reset();
  cnc::file_select_reset();
  cnc::startup_reset();
  cnc::serial_reset();
  cnc::config_reset();
  cnc::language_close();
  cnc::language_fail_allocation(0);
  cnc::keyboard_reset();
  cnc::windows_reset();
  cnc::graphics_reset();
  cnc::screen_reset();
  cnc::record_file_reset();
  reset_host();
}

// A test that starts from a fresh library and leaves one behind. A fixture
// with set-up of its own calls LibraryTest::SetUp() first.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library(); }
  void TearDown() override { reset_library(); }
};

}  // namespace testing_support
