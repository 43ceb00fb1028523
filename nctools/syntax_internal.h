// The pieces of the syntax definition compiler and what they share. Not part
// of the library's interface: callers use nctools/syntax.h.
//
// A compile goes: read a logical line (syntax_read.cpp), parse it
// (syntax_tokens.cpp, syntax_table.cpp, syntax_parse.cpp, building nodes in
// syntax_tree.cpp and syntax_expand.cpp), keep it as a definition
// (syntax_definitions.cpp), and after the last line check the whole set
// (syntax_checks.cpp). Errors collect in one error word and are printed by
// syntax_errors.cpp; syntax.cpp drives it all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/file.h"
#include "host/text_file.h"
#include "nctools/syntax.h"

namespace nc::syntax {

// ---- errors (syntax_errors.cpp) ---------------------------------------

// Error flags. Only a word with exactly one flag in its low half has a
// message of its own; any other word reports as "some errors occured".
constexpr uint32_t ERR_MISSING_OPERAND = 0x0001;
constexpr uint32_t ERR_MISSING_OPERATION = 0x0002;
constexpr uint32_t ERR_OPERAND_OVERFLOW = 0x0004;
constexpr uint32_t ERR_OPERATOR_OVERFLOW = 0x0008;
constexpr uint32_t ERR_STACK_EMPTY = 0x0010;
constexpr uint32_t ERR_MEMORY = 0x0020;
constexpr uint32_t ERR_NO_FACTOR = 0x0040;
constexpr uint32_t ERR_ILLEGAL_OPERATION = 0x0080;
constexpr uint32_t ERR_AUTOMAT = 0x0100;
constexpr uint32_t ERR_DUP_FACTOR = 0x0200;
constexpr uint32_t ERR_ILLEGAL_SYMBOL = 0x0400;
constexpr uint32_t ERR_NO_ASSIGNMENT = 0x0800;
constexpr uint32_t ERR_RECURSION = 0x1000;
constexpr uint32_t ERR_UNDEFINED = 0x2000;
constexpr uint32_t ERR_MULTIPLE = 0x4000;
// A logical line over SYNTAX_LINE_MAX characters; like the stack overflows
// it has no text of its own and reports as "some errors occured".
constexpr uint32_t ERR_LINE_TOO_LONG = 0x8000;
// An error entry of the operator table.
constexpr uint32_t ERR_TABLE = 0xFFFF0000;

// The pending errors and what their message names.
struct ErrorState {
  uint32_t word = 0;
  std::string subject;  // the token or symbol the message names
  int position = 0;     // scan position in the line, or a definition number
};

// Prints a line "error: <message>.\n" for every pending error and clears
// it. 1 when there was one.
int report(ErrorState& errors, const SyntaxCompiler::Output& output);

// Unwinds the parse of a line; flag goes into the error word.
struct ParseStop {
  uint32_t flag;
};

// ---- trees (syntax_tree.cpp, syntax_expand.cpp) -------------------------

constexpr uint16_t UNARY_FLAGS = SYNTAX_OPTIONAL | SYNTAX_REPEATED | SYNTAX_DEFINED;
constexpr uint16_t BINARY_FLAGS = SYNTAX_SEQUENCE | SYNTAX_ALTERNATIVE | SYNTAX_ASSIGNMENT;

inline bool is_binary(const SyntaxNode* n) { return (n->kind & BINARY_FLAGS) != 0; }
// A unary node as the parser builds it (before folding): only unary flags.
inline bool is_unary(const SyntaxNode* n) { return !(n->kind & (SYNTAX_LEAF | BINARY_FLAGS)); }

// Nodes in a subtree.
uint64_t tree_size(const SyntaxNode* root);

// Storage of every node and symbol entry of a compile; links between them
// are plain pointers. (Deques keep addresses stable and free without
// recursion, however deep a tree is.) Only the parser makes nodes, so a
// compile that would pass the node limit stops its parse with
// ParseStop{ERR_MEMORY}.
class TreeStore {
 public:
  explicit TreeStore(size_t node_limit) : node_limit_(node_limit) {}

  void clear();
  // Refuses the line unless count more nodes fit under the limit.
  void reserve(uint64_t count);

  SyntaxNode* node(uint16_t kind);
  // A leaf with a new symbol entry of its own, noted in line_symbols.
  SyntaxNode* leaf(std::string name);
  SyntaxNode* unary(uint16_t kind, SyntaxNode* x);
  SyntaxNode* binary(uint16_t kind, SyntaxNode* a, SyntaxNode* b);
  // A copy of a subtree with a new symbol entry for every leaf, so the
  // copies count as used symbols of the definition.
  SyntaxNode* copy(const SyntaxNode* root);

  // Every symbol entry made since the parse of the line began.
  std::vector<SymbolEntry*> line_symbols;

 private:
  size_t node_limit_;
  std::deque<SyntaxNode> nodes_;
  std::deque<SymbolEntry> entries_;
};

// n * x: x one to n times.
SyntaxNode* repeat(TreeStore& store, SyntaxNode* x, int32_t n);
// a / b: a alone, b alone, or a followed by b.
SyntaxNode* one_or_both(TreeStore& store, SyntaxNode* a, SyntaxNode* b);

// ---- tokens (syntax_tokens.cpp) -----------------------------------------

enum class TokenKind { symbol, number, op };

// Splits a logical line into symbols, repeat factors and operators, and
// puts in the '&' that two operands side by side stand for.
class Tokeniser {
 public:
  void start(std::string_view line);
  // The next token into token; the end of the line (or a comment) comes as
  // an operator with empty text.
  TokenKind next();

  std::string token;  // text of the current token
  int position = 0;   // scan position in the line, after the token

 private:
  std::string_view text_;
  int previous_kind_ = '.';
};

// ---- operator table (syntax_table.cpp) ----------------------------------

// The operator code of c (a row and column of the table), or -1.
int operator_code(char c);
constexpr int OP_BOTTOM = 2;  // '!', below everything on the operator stack
constexpr int OP_END = 12;    // '.', the end of a definition

// Action words: what to do for (operator on top of the stack, incoming
// operator). The low byte names the reduce operation.
constexpr uint16_t ACT_PUSH = 0x0200;
constexpr uint16_t ACT_REDUCE = 0x0400;
constexpr uint16_t ACT_AGAIN = 0x0800;  // consult the table again after the reduce
constexpr uint16_t ACT_ACCEPT = 0x1000;
constexpr uint16_t ACT_ERROR = 0x8000;

uint16_t operator_action(int top, int incoming);

// ---- parser (syntax_parse.cpp) ------------------------------------------

// The operator-precedence automaton; parses one logical line a call.
class Parser {
 public:
  explicit Parser(TreeStore& store) : store_(store) {}

  // Parses one logical line; the folded tree, or nullptr when the line
  // holds no definition or an error was raised (into errors, which is
  // cleared first).
  SyntaxNode* parse(std::string_view line, ErrorState& errors);

 private:
  void push_operand(SyntaxNode* n);
  SyntaxNode* pop_operand();
  void push_operator(int code);
  void pop_operator();
  int top_operator();
  void reduce(int operation);
  bool apply(int code);

  TreeStore& store_;
  Tokeniser tokens_;
  std::array<SyntaxNode*, SYNTAX_STACK_SIZE> operands_{};
  int operand_count_ = 0;
  std::array<uint16_t, SYNTAX_STACK_SIZE> operators_{};
  int operator_count_ = 0;
  int32_t pending_factor_ = -1;
};

// Puts every unary flag onto the node it applies to.
SyntaxNode* fold(SyntaxNode* root);

// ---- definitions (syntax_definitions.cpp, syntax_checks.cpp) ------------

struct DefinitionSet {
  std::vector<std::unique_ptr<SyntaxDefinition>> list;  // in file order
  // Entries of all defined symbols, ordered by name (see add).
  std::vector<SymbolEntry*> defined_symbols;

  void clear();
  // Keeps a parsed tree as the next definition, its used symbols taken
  // from line_symbols (emptied). Raises ERR_NO_ASSIGNMENT into errors
  // (cleared first) when the tree defines no symbol.
  void add(SyntaxNode* tree, std::vector<SymbolEntry*>& line_symbols, ErrorState& errors);
};

// The final checks, in this order; each adds to the error word.
void check_multiple(const DefinitionSet& set, ErrorState& errors);
void check_undefined(DefinitionSet& set, ErrorState& errors);
void check_recursion(const DefinitionSet& set, ErrorState& errors, const SyntaxCompiler::Output& output);

// ---- reading (syntax_read.cpp) ------------------------------------------

enum class LineRead { end, ok, too_long };

// Physical lines whole, up to SYNTAX_LINE_MAX + 1 characters of each kept
// (enough to tell that it is too long).
inline constexpr host::LineRules PHYSICAL_LINES{.keep = SYNTAX_LINE_MAX + 1};

// One logical line: physical lines ending in '\' go on on the next one,
// the backslash read as a blank. The reader takes PHYSICAL_LINES.
LineRead read_logical_line(host::TextLineReader& reader, std::string& logical);

}  // namespace nc::syntax
