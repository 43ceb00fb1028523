// Hooks for tests (and fuzz targets): each puts one module of the NC tools
// back as a fresh process finds it. Nothing in the programs calls them.
#pragma once

namespace nc {

// An empty format record.
void format_reset();

// The module's program buffer closed without saving, its capacity
// forgotten.
void program_buffer_reset();

// The shared scanner as before any use: blank separator, no word
// characters, empty line.
void scanner_reset();

}  // namespace nc
