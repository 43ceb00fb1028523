// Syntax definition compiler: reads the grammar of admissible NC programs
// from the file named by the configuration key SYNTAXPFAD, once at start-up,
// and keeps the compiled definitions for the rest of the run.
//
// The file holds one definition a logical line:
//
//   <@> : N [G] {X Y}      - a comment runs from '-' to the end of the line
//
// Symbols are a letter, a digit or '@' followed by decimal digits (G01, @17;
// "AB" is A followed by B); a name that starts with a digit is a repeat
// factor. Operators, tightest first:
//   n * x, x * n   x one to n times
//   x / y          x, or y, or x followed by y
//   x | y          x or y
//   x & y, x y     x followed by y
//   <S> : e        defines S as e (once, at the outermost level)
// and the brackets [x] (x may be absent), {x} (x repeated), (x) (a group).
// A '.' reads as the end of the definition, but the parse goes on after it,
// so "<A> : B . C" is faulty (no assignment); a line ending in '\' goes on
// on the next line, the backslash read as a blank.
//
// Every definition is parsed by an operator-precedence automaton; after the
// last one the set is checked for symbols defined twice, symbols used but
// never defined, and recursion reachable from the first definition. Each
// error is printed as one line "error: <message>.\n"; the compile stops at
// the first definition that has one.
//
// A logical line may hold at most 511 characters: a longer one is refused
// as a faulty definition ("some errors occured"), never cut or split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

// Kind flags of a syntax tree node. After folding, the unary flags
// (optional, repeated, defined symbol) sit on the node they apply to, so one
// node may carry for example sequence and optional, or leaf and repeated.
constexpr uint16_t SYNTAX_OPTIONAL = 0x0001;
constexpr uint16_t SYNTAX_REPEATED = 0x0002;
constexpr uint16_t SYNTAX_ALTERNATIVE = 0x0004;
constexpr uint16_t SYNTAX_SEQUENCE = 0x0008;
constexpr uint16_t SYNTAX_ASSIGNMENT = 0x0010;
constexpr uint16_t SYNTAX_DEFINED = 0x0020;
constexpr uint16_t SYNTAX_LEAF = 0x4000;

// Longest logical line of a syntax definition file.
constexpr size_t SYNTAX_LINE_MAX = 511;
// Entries of the operand stack and of the operator stack.
constexpr int SYNTAX_STACK_SIZE = 100;

struct SymbolEntry;
struct SyntaxDefinition;

struct SyntaxNode {
  uint16_t kind = 0;
  SyntaxNode* left = nullptr;   // binary nodes: the earlier part
  SyntaxNode* right = nullptr;  // binary nodes: the later part
  SyntaxNode* parent = nullptr;
  SymbolEntry* symbol = nullptr;  // leaves only
};

// One occurrence of a symbol in a definition.
struct SymbolEntry {
  std::string name;
  // A defined symbol: its own definition. A used symbol: the definition
  // that defines it, once the final checks found one.
  SyntaxDefinition* definition = nullptr;
  SyntaxNode* leaf = nullptr;
};

struct SyntaxDefinition {
  int number = 0;  // 1 for the first non-empty definition of the file
  SyntaxNode* tree = nullptr;
  SymbolEntry* defined = nullptr;  // nullptr when the definition has none
  // Every symbol used on the right-hand side (copies made by '*' and '/'
  // included), sorted by name, duplicates kept.
  std::vector<SymbolEntry*> references;
};

class SyntaxCompiler {
 public:
  // Where the error lines go; empty: standard output.
  using Output = std::function<void(std::string_view)>;
  // A compile builds at most this many tree nodes; a file that would need
  // more (repeat factors multiply) is refused with "memory overflow".
  static constexpr size_t DEFAULT_NODE_LIMIT = 1'000'000;

  explicit SyntaxCompiler(Output output = {}, size_t node_limit = DEFAULT_NODE_LIMIT);
  ~SyntaxCompiler();
  SyntaxCompiler(const SyntaxCompiler&) = delete;
  SyntaxCompiler& operator=(const SyntaxCompiler&) = delete;

  // Compiles the file at a DOS path. 1 when the whole file compiled without
  // error; 0 when the path is empty, the file cannot be opened or read (no
  // output then, the definitions of an earlier compile stay), or an error
  // was printed (the definitions compiled before it stay).
  int load(std::string_view path);
  // Prints every pending error and clears it. 1 when there was one.
  int report_errors();

  // The definitions of the last compile, in file order.
  size_t definition_count() const;
  const SyntaxDefinition& definition(size_t index) const;

  // Forgets every definition.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A tree in a canonical bracketed form: a leaf is its name, binary nodes
// are "(a&b)", "(a|b)", "(a:b)", and the unary flags wrap the node as
// "[...]" (optional), then "{...}" (repeated), then "<...>" (defined).
std::string syntax_tree_text(const SyntaxNode* node);

// The program's compiler, printing on standard output.
SyntaxCompiler& syntax_compiler();
// syntax_compiler().load(path) and syntax_compiler().report_errors().
int load_syntax_definition(std::string_view path);
int report_syntax_errors();

}  // namespace nc
