// File names between the host and the programs.
//
// The programs hold every name as code page 437 bytes, as on DOS; the host
// spells its file names in UTF-8. A name crosses here in both directions:
//
//  - a code page 437 name becomes the host name with the same characters
//    (ÜBUNG.FRA, byte 0x9A, is the host's "ÜBUNG.FRA" in UTF-8);
//  - a host name becomes the code page 437 name with the same characters.
//    A host name that is not valid UTF-8 is taken byte for byte, as a name
//    copied from a DOS disk in its raw bytes; a character that code page 437
//    lacks (€, a Greek or Cyrillic letter, an emoji) has no such form.
//
// Letter case is folded for A..Z and for the letters code page 437 has in
// both cases: ü/Ü, ä/Ä, ö/Ö, é/É, å/Å, ç/Ç, æ/Æ, ñ/Ñ. ß has no capital.
//
// The names of a directory, as a DOS program sees them (dos_names), give
// each host name the code page 437 name a path uses for it; that name always
// leads back to that host name (resolve_dos_name). Where the code page 437
// form cannot (a character code page 437 lacks, or another host name that
// the same form reaches first), the name is an alias in the manner of the
// long-name DOS systems ("_BUNG~1.FRA"); a listing also shows an alias for
// a name longer than 8.3. Aliases are numbered per stem in the host's byte
// order, after the names that fit 8.3, so an alias never hides a real name
// and keeps naming its file while the directory keeps its names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The upper-case letter of a code page 437 byte (the byte itself when it
// has none).
char cp437_upper(char c);
// Whether two code page 437 names are equal ignoring letter case.
bool cp437_equal_ignoring_case(std::string_view a, std::string_view b);

// The host spelling of a code page 437 name: bytes 0x80..0xFF become their
// characters in UTF-8, ASCII stays as it is.
std::string host_name_of(std::string_view cp437_name);

// The code page 437 form of a host name. exact is false when some character
// has no code page 437 form; it then stands as "_" (a form for showing and
// matching, never for naming the file).
std::string cp437_name_of(std::string_view host_name, bool& exact);

// Whether a code page 437 name is a DOS name: a base of 1..8 and an
// extension of 0..3 characters that DOS allowed in names ("." and ".."
// count too).
bool fits_dos_name(std::string_view cp437_name);

// Whether a DOS path can name a host name at all: one holding "\" or ":"
// would split the path, one ending in "." loses the dot by DOS path rules.
bool nameable(std::string_view host_name);

// One entry of a directory as DOS programs see it.
struct DosName {
  std::string host;        // the name on the host
  std::string form;        // its code page 437 form, exact or not (what patterns match)
  std::string dos;         // the code page 437 name a path uses: resolves back to host
  std::string short_name;  // the 8.3 name of a listing: dos when that fits, else the alias
  bool alias = false;      // short_name is an alias
};

// The DOS names of the entries of one host directory, in host byte order
// ("." and ".." first when given). Names that no DOS path can spell (see
// nameable) are left out.
std::vector<DosName> dos_names(std::vector<std::string> host_names);

// The host name among a directory's names that a code page 437 name stands
// for, in this order: the host spelling of its characters; the name byte
// for byte (a host name handed over as it is, a raw name copied from DOS);
// the smallest name in byte order that equals it ignoring case; the name
// whose alias it is. Empty when there is none.
std::string resolve_dos_name(const std::vector<std::string>& host_names, std::string_view cp437_name);

}  // namespace host
