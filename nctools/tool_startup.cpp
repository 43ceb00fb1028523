// The start of the NC tools: profile, command line, configuration, video
// mode, the tool's own step, the other facilities.
#include "nctools/tool_startup.h"

#include <optional>
#include <string>

#include "common/config.h"
#include "common/screen.h"

namespace nc {

namespace {

[[noreturn]] void fail(int code) { cnc::run_module(cnc::MODULE_LAUNCHER, code); }

}  // namespace

void start_tool(int argc, char** argv, const ToolStart& tool) {
  cnc::ProgramProfile profile = tool.profile;
  profile.variant = cnc::LibraryVariant::nc_tools;
  cnc::startup_set_profile(profile);
  if (argc < 3) fail(cnc::RC_START_FAILED);
  const bool turning = argv[2][0] == 'd';
  cnc::set_machine_type(turning ? 0 : 1);
  const int16_t module = turning ? tool.turning_module : tool.milling_module;
  if (cnc::module_startup(cnc::FAC_CONFIG, module, cnc::SCREEN_DRIVER_TEXT, argv[2], std::nullopt) != 0)
    fail(cnc::RC_CONFIG);
  std::string video;
  if (!cnc::config_get("EDITVIDEO", video)) fail(cnc::RC_CONFIG);
  // Text when EDITVIDEO begins with TEXT, else a mode without a driver
  // here, whose opening fails.
  const int16_t video_mode = video.rfind("TEXT", 0) == 0 ? cnc::SCREEN_DRIVER_TEXT : 0;
  if (tool.before_screen) tool.before_screen();
  if (const uint16_t bit = cnc::module_startup(cnc::FACS_NC_PROGRAM, module, video_mode, std::nullopt,
                                               tool.language_base))
    fail(cnc::startup_return_code(bit));
}

}  // namespace nc
