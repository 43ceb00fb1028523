// Configuration files and the configuration store.
//
// A configuration file is a text file of "KEY = value" lines; "#" starts a
// comment line. A program reads its family's file into the store at start
// and looks keys up with config_get. The file operations read and rewrite
// keys directly in a file; every rewrite replaces the file as a whole, so
// that a failure part-way, or a machine that stops, leaves either the old or
// the new complete file: the new contents go to a hidden temporary file
// beside it, which is synced and then renamed over it (no backup copy is
// kept, and a failed rewrite removes its temporary file). A rewrite keeps
// the file's line ends (CRLF or LF, as its first line end); text after a
// 0x1A byte, which ends the text for every reader, is not kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cnc {

// The version entry every store holds.
constexpr const char* CONFIG_VERSION_KEY = "EDITVERSION";
constexpr const char* CONFIG_VERSION_VALUE = "4.00";

// Longest piece of a line taken at once; a longer line is split and its
// rest read as a line of its own.
constexpr size_t CONFIG_LINE_PIECE = 255;
// Longest line (without its line end) the file operations write.
constexpr size_t CONFIG_LINE_MAX = 254;
// Longest value file_read_key hands out (callers keep 256 bytes).
constexpr size_t FILE_VALUE_MAX = 255;

// ---- the store --------------------------------------------------------

// Empties the store and puts the version entry back.
void config_reset();
// Empties the store. Returns 0.
int config_clear();
// Appends an entry (no sort). Non-zero done; 0 when the store cannot grow,
// in which case it is emptied.
int config_add(std::string key, std::string value);
// Reads a configuration file into the store and sorts it. The number of
// entries in the store, or 0 when the file cannot be read or holds a line
// without "=" (entries read before it stay, unsorted). When a key occurs
// more than once, lookups see the entry that was in the store first, then
// the one that comes first in the file: the sort keeps that order.
int config_read_file(std::string_view file_name);
// A key and its value as a configuration file line gives them.
struct ConfigPair {
  std::string key;
  std::string value;
};
// Reads a configuration file without the store: its key/value lines in
// file order, by the same rules as config_read_file. False when the file
// cannot be read or holds a line without "=" (the lines before it are in
// pairs then).
bool config_read_pairs(std::string_view file_name, std::vector<ConfigPair>& pairs);
// Index of key in the store, or -1.
int config_find(std::string_view key);
// 1 and the value when found; 0 and "" when not.
int config_get(std::string_view key, std::string& out);
// The value of key, "" when it is missing.
std::string config_value(std::string_view key);
// As config_get, and the entry is removed.
int config_take(std::string_view key, std::string& out);
// 1 removed, 0 missing.
int config_delete(std::string_view key);
// Sets the value of key; with add, a missing key is added. 1 done, 0 not.
int config_set(std::string_view key, std::string_view value, int add);
// Number of entries, and entry i (for tools and tests).
int config_count();
const std::string& config_key_at(int i);
const std::string& config_value_at(int i);

// ---- direct file operations -------------------------------------------

// Writes the store's value of key into a configuration file: the first
// line of the key is replaced in place, or, with add, appended when there
// is none; every other line stays as it was. 1 written, 0 not: key not in
// the store, key not in the file and add 0, key and value longer than a
// line or holding a line feed or 0x1A, file unreadable or holding a line
// without "=" before the key, or the new file could not be written. On 0
// the file is as it was.
int config_write_key(std::string_view file_name, std::string_view key, int add);

// Finds key in a file without the store, reading it in blocks of
// block_size bytes: the first line that starts with key, blanks or tabs and
// "=". The value (at most FILE_VALUE_MAX characters) is the rest of the
// line after the "=" and the blanks behind it. 1 found, 0 not found, -1 no
// memory, -2 file not opened or not readable, -3 block size below 128.
int file_read_key(std::string_view file_name, std::string_view key, std::string& out,
                  unsigned block_size);

// Blank-separated words of a text. The number of words taken (at most
// max), 0 for an empty text.
int split_words(std::string_view text, std::vector<std::string>& words, int max);
void free_words(std::vector<std::string>& words, int count);
// As file_read_key when that finds nothing, else as split_words.
int file_read_words(std::string_view file_name, std::string_view key,
                    std::vector<std::string>& words, int max, unsigned block_size);
// Words of a value read through getter; -3 when the getter reports the key
// missing.
using ConfigGetter = int (*)(std::string_view key, std::string& out);
int get_words(std::string_view key, std::vector<std::string>& words, int max, ConfigGetter getter);

// Rewrites a configuration file with n keys set: their old lines are
// dropped, every other line is kept in order with white space stripped,
// and the keys are appended in array order. A file that does not exist
// is created. 0 done; -2 the file cannot be read, or the new one cannot be
// created or written; -3 a line without "=" was met, a key and value do not
// make one writable line (see config_write_key), or the new file could not
// be put in place. On any failure the file is as it was.
int file_write_keys(std::string_view file_name, const std::vector<std::string>& keys,
                    const std::vector<std::string>& values, int n);
int file_write_key(std::string_view file_name, std::string_view key, std::string_view value);

}  // namespace cnc
