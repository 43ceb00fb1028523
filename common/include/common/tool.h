// The milling tool file.
//
// The tool file is a keyed record file (recfile.h), "fraeser.wzd" in the
// tool directory. A tool number 0 to 999 is stored under its three-digit
// text ("%03d": 7 -> "007"). Two records are kept by the tool book itself:
// "000", the zero tool (kind 3, "Nullwerkzeug", everything else 0), and
// "MAX", whose measures are the maxima over all tools. Keys sort byte-wise,
// so "000" comes first and "MAX" last.
//
// A tool record in the file is text with line feeds: the name and a line
// feed, then "%d %d %lf %lf %lf %lf" with kind, radius code, first length,
// second length, second radius and first radius (six decimals: 12.5 ->
// 12.500000) and a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/recfile.h"

namespace cnc {

constexpr const char* TOOL_FILE_NAME = "fraeser.wzd";
constexpr const char* TOOL_ZERO_KEY = "000";
constexpr const char* TOOL_MAX_KEY = "MAX";
// Longest name that survives writing and reading back.
constexpr size_t TOOL_NAME_MAX = 28;
// The text group of the validation messages.
constexpr int TOOL_MESSAGE_GROUP = 82;
// Shown on row 22 from column 10 when the MAX tool cannot be stored.
constexpr const char* TOOL_MAX_FAILED_TEXT = "Max.-Werkzeug kann nicht eingetragen werden";

// Results of the tool writers (passed through by the record file).
// The record would not read back as written: a name longer than 28
// characters or holding a line feed or a zero byte, or a measure that is
// not a finite number.
constexpr int TOOL_NOT_WRITABLE = 1;
// tool_put, tool_replace, tool_store: the tool fails tool_validate.
constexpr int TOOL_INVALID = 2;
// tool_store, tool_delete: the key of the zero or the MAX tool, which the
// tool book keeps itself.
constexpr int TOOL_RESERVED_KEY = 3;

struct ToolRecord {
  int16_t kind = 0;          // 3 or 4 for a valid tool
  std::string name;          // code page 437, at most 28 characters
  int16_t radius_code = 0;   // 1 radii equal within 0.001, 2 not; 0 zero and MAX tool
  double first_length = 0;   // 1 <= value < 1000
  double second_length = 0;  // 1 <= value < 1000, not above the first length
  double second_radius = 0;  // half the second diameter, 0.5 ... 100
  double first_radius = 0;   // half the first diameter, 0.5 ... 100, not below the second radius
  bool operator==(const ToolRecord&) const = default;
};

// The zero tool, and the MAX tool before any tool has raised it.
ToolRecord tool_zero();
ToolRecord tool_max_start();

// The record writer: the record text of tool. 0, or TOOL_NOT_WRITABLE
// (then out stays empty).
int tool_write(const ToolRecord& tool, std::string& out);
// The record reader: the first line (at most 29 characters, the last one,
// normally the line feed, dropped) is the name; then the six numbers, white
// space skipped. A number that is not there or not a number ends the
// reading and it and the members after it keep their values. Returns 0.
int tool_read(ToolRecord& tool, std::string_view record);

// The text entered for a tool number made into a key, in place: "MAX"
// stays; otherwise the text is read as a decimal integer (leading white
// space, optional sign, digits); a text that does not start with a number,
// and a number below 0 or above 999, count as 1. The result is "%03d".
void tool_number_key(std::string& text);

// The tool-form field holding the first wrong value and the index of its
// message in text group 82; both 0 for a valid tool. A value that is not a
// number (NaN) is wrong.
struct ToolCheck {
  int field = 0;
  int message = 0;
  bool operator==(const ToolCheck&) const = default;
};
ToolCheck tool_validate(const ToolRecord& tool);
// The radius code of a tool's two radii: 1 when they differ by less than
// 0.001, else 2.
int16_t tool_radius_code(const ToolRecord& tool);

// Store a tool under key with record_file_put / record_file_replace. A tool
// number key ("000" and "MAX" aside) takes only a valid tool (TOOL_INVALID
// otherwise). Results as the record file's, or the writer's refusal.
int tool_put(RecordFile* file, std::string_view key, const ToolRecord& tool);
int tool_replace(RecordFile* file, std::string_view key, const ToolRecord& tool);
// Reads the tool of key into tool (as tool_read). Results as record_file_get.
int tool_get(RecordFile* file, std::string_view key, ToolRecord& tool);

// What tool_store does with the key: adds a new tool (106 when the file
// holds the key by then), or changes a tool (103 when the file no longer
// holds it).
enum class ToolStore { add, change };
// Stores the tool under a tool number and the MAX tool recomputed over the
// file with it, in one change of the file: the file holds either the old
// tool and the old MAX tool or the new ones, whatever happens, and a change
// that another program made to the file meanwhile is kept. Results:
// TOOL_RESERVED_KEY, TOOL_INVALID, TOOL_NOT_WRITABLE, 106 or 103 as above,
// and the record file's (record_file_change).
int tool_store(RecordFile* file, std::string_view key, const ToolRecord& tool, ToolStore how);
// Deletes the tool of a tool number and stores the recomputed MAX tool, in
// one change. TOOL_RESERVED_KEY, 103 when the file does not hold the key,
// or the record file's result.
int tool_delete(RecordFile* file, std::string_view key);

// Recomputes the MAX tool from every other record of the file (in key
// order, the zero tool included): the largest first length, the largest
// second length of the records whose second length is below their own
// first length, the largest second and first radius; kind 3, name
// "MAX-Werkzeug", radius code 0. Stores it under "MAX" in one change, so
// the file holds the old or the new MAX tool whatever happens. When that
// fails, TOOL_MAX_FAILED_TEXT goes to the screen (row 22, column 10, 50
// cells). The record file's result.
int tool_update_max(RecordFile* file);

}  // namespace cnc
