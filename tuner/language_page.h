// The language page and the language build: every language file of the
// suite compiled again from the language sources of one language code, and
// the setup program's own texts loaded again from the new file.
#pragma once

#include <string>
#include <string_view>

namespace tuner {

// The language page (mask "72" from mask_directory). On a valid code the
// build runs; an empty code builds nothing.
void run_language_page(std::string_view mask_directory);

}  // namespace tuner
