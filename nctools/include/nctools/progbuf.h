// NC program buffer: a program held as a line store on disk with a window
// of lines in memory.
#pragma once

namespace nc {
}  // namespace nc
