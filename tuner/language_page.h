// The language page and the language build: every language file of the
// suite compiled again from the language sources of one language code, and
// the setup program's own texts loaded again from the new file.
#pragma once

#include <string_view>

namespace tuner {

// The language page (mask "72" from mask_directory). On a valid code the
// build runs; an empty code builds nothing.
void run_language_page(std::string_view mask_directory);

// The build with its screen: the status line (40/5) on row 21, each failed
// step's message and detail on rows 21 and 22 with a wait for a key. The
// setup program's own language file is closed for the build and opened
// again after it; when that fails, everything is closed, "Lesefehler bei
// neuer Sprachdatei" goes to standard output and the program ends with
// exit status 0.
void run_language_build(std::string_view code);

}  // namespace tuner
