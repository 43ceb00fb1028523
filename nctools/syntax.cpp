// Syntax definition compiler: tokeniser, operator-precedence parser driven
// by the operator table, tree building and folding, the final checks and
// the error lines.
#include "nctools/syntax.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>

#include "common/strutil.h"
#include "host/file.h"

namespace nc {
namespace {

// ---- error word ---------------------------------------------------------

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

// ---- operator table -----------------------------------------------------

// Operator codes: row and column of the table.
constexpr int OP_BOTTOM = 2;  // '!'
constexpr int OP_CODES = 17;

int operator_code(char c) {
  switch (c) {
    case '!': return 2;
    case '[': return 3;
    case '{': return 4;
    case '&': return 5;
    case '|': return 6;
    case ':': return 7;
    case '(': return 8;
    case '*': return 9;
    case '/': return 10;
    case '<': return 11;
    case '.': return 12;
    case ']': return 13;
    case '}': return 14;
    case ')': return 15;
    case '>': return 16;
    default: return -1;
  }
}

// Action words: what to do for (operator on top of the stack, incoming
// operator). The low byte names the reduce operation.
constexpr uint16_t ACT_PUSH = 0x0200;
constexpr uint16_t ACT_REDUCE = 0x0400;
constexpr uint16_t ACT_AGAIN = 0x0800;  // consult the table again after the reduce
constexpr uint16_t ACT_ACCEPT = 0x1000;
constexpr uint16_t ACT_ERROR = 0x8000;

constexpr uint16_t S = ACT_PUSH;
constexpr uint16_t E = ACT_ERROR;
constexpr uint16_t A = ACT_REDUCE | ACT_ACCEPT;                  // reduce 0 and accept
constexpr uint16_t R(int op) { return ACT_REDUCE | ACT_AGAIN | op; }  // reduce, look again
constexpr uint16_t RS(int op) { return ACT_REDUCE | ACT_PUSH | op; }  // reduce once, push
constexpr uint16_t R1(int op) { return ACT_REDUCE | op; }             // reduce once, done

using Table = std::array<std::array<uint16_t, OP_CODES>, OP_CODES>;

// Rows and columns 0 and 1 have no operator; '!' never comes as input; the
// closing operators and the end never lie on the stack.
constexpr Table make_table() {
  Table t{};
  for (auto& row : t)
    for (auto& entry : row) entry = E;
  auto row = [&t](int top, std::array<uint16_t, 14> entries) {
    for (int i = 0; i < 14; ++i) t[top][i + 3] = entries[i];
  };
  //        [      {      &       |       :   (  *  /        <  end     ]       }       )       >
  row(2,  {S,     S,     S,      S,      S,  S, S, S,       S, A,      E,      E,      E,      E});
  row(3,  {S,     S,     S,      S,      E,  S, S, S,       E, E,      R1(1),  E,      E,      E});
  row(4,  {S,     S,     S,      S,      E,  S, S, S,       E, E,      E,      R1(2),  E,      E});
  row(5,  {S,     S,     RS(8),  S,      E,  S, S, S,       E, R(8),   R(8),   R(8),   R(8),   E});
  row(6,  {S,     S,     RS(4),  RS(4),  E,  S, S, S,       E, R(4),   R(4),   R(4),   R(4),   E});
  row(7,  {S,     S,     S,      S,      E,  S, S, S,       E, R1(16), E,      E,      E,      E});
  row(8,  {S,     S,     S,      S,      E,  S, S, S,       E, E,      E,      E,      R1(0),  E});
  row(9,  {S,     S,     RS(64), RS(64), E,  S, S, RS(64),  E, R(64),  R(64),  R(64),  R(64),  E});
  row(10, {S,     S,     RS(128),RS(128),E,  S, S, RS(128), E, R(128), R(128), R(128), R(128), E});
  row(11, {E,     E,     E,      E,      E,  E, E, E,       E, E,      E,      E,      E,      R1(32)});
  return t;
}

constexpr Table OPERATOR_TABLE = make_table();

// ---- helpers --------------------------------------------------------------

constexpr int KIND_SYMBOL = 0x4000;  // previous token: a symbol or a number
constexpr uint16_t UNARY_FLAGS = SYNTAX_OPTIONAL | SYNTAX_REPEATED | SYNTAX_DEFINED;
constexpr uint16_t BINARY_FLAGS = SYNTAX_SEQUENCE | SYNTAX_ALTERNATIVE | SYNTAX_ASSIGNMENT;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool starts_symbol(char c) { return is_letter(c) || is_digit(c) || c == '@'; }

bool is_binary(const SyntaxNode* n) { return (n->kind & BINARY_FLAGS) != 0; }
// A unary node as the parser builds it (before folding): only unary flags.
bool is_unary(const SyntaxNode* n) { return !(n->kind & (SYNTAX_LEAF | BINARY_FLAGS)); }

// Decimal value of a repeat factor; a huge one is kept as a huge one rather
// than wrapping round to a small or negative factor.
int32_t factor_value(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Unwinds a parse after its error flag has been set.
struct ParseStop {};

enum class TokenKind { symbol, number, op };

}  // namespace

struct SyntaxCompiler::Impl {
  Output output;
  size_t node_limit;

  // Storage of everything compiled; links between them are plain pointers.
  // (Deques keep addresses stable and free without recursion, however deep
  // a tree is.)
  std::deque<SyntaxNode> nodes;
  std::deque<SymbolEntry> entries;
  std::vector<std::unique_ptr<SyntaxDefinition>> definitions;
  // Entries of all defined symbols, ordered by name (see insert_defined).
  std::vector<SymbolEntry*> defined_symbols;

  // Parser state.
  std::array<SyntaxNode*, SYNTAX_STACK_SIZE> operands{};
  int operand_count = 0;
  std::array<uint16_t, SYNTAX_STACK_SIZE> operators{};
  int operator_count = 0;
  int32_t pending_factor = -1;
  uint32_t error_word = 0;
  std::string token;  // text of the current token
  int position = 0;   // scan position in the logical line
  int previous_kind = '.';
  std::string_view text;
  std::vector<SymbolEntry*> line_symbols;  // every entry made for the line
  int success = 1;

  Impl(Output out, size_t limit) : output(std::move(out)), node_limit(limit) {}

  void emit(std::string_view s) {
    if (output)
      output(s);
    else
      write_stdout(s);
  }

  [[noreturn]] void fail(uint32_t flag) {
    error_word |= flag;
    throw ParseStop{};
  }

  void clear() {
    definitions.clear();
    defined_symbols.clear();
    line_symbols.clear();
    nodes.clear();
    entries.clear();
    operand_count = operator_count = 0;
    error_word = 0;
  }

  // ---- nodes ----

  void reserve_nodes(uint64_t count) {
    if (nodes.size() + count > node_limit) fail(ERR_MEMORY);
  }

  SyntaxNode* new_node(uint16_t kind) {
    reserve_nodes(1);
    SyntaxNode& n = nodes.emplace_back();
    n.kind = kind;
    return &n;
  }

  SyntaxNode* new_leaf(std::string name) {
    SyntaxNode* leaf = new_node(SYNTAX_LEAF);
    SymbolEntry& e = entries.emplace_back();
    e.name = std::move(name);
    e.leaf = leaf;
    leaf->symbol = &e;
    line_symbols.push_back(&e);
    return leaf;
  }

  SyntaxNode* unary(uint16_t kind, SyntaxNode* x) {
    SyntaxNode* n = new_node(kind);
    n->right = x;
    x->parent = n;
    return n;
  }

  SyntaxNode* binary(uint16_t kind, SyntaxNode* a, SyntaxNode* b) {
    SyntaxNode* n = new_node(kind);
    n->left = a;
    n->right = b;
    a->parent = n;
    b->parent = n;
    return n;
  }

  static uint64_t tree_size(const SyntaxNode* root) {
    uint64_t count = 0;
    std::vector<const SyntaxNode*> work{root};
    while (!work.empty()) {
      const SyntaxNode* n = work.back();
      work.pop_back();
      ++count;
      if (n->left) work.push_back(n->left);
      if (n->right) work.push_back(n->right);
    }
    return count;
  }

  // A copy of a subtree with a new symbol entry for every leaf, so the
  // copies count as used symbols of the definition.
  SyntaxNode* copy(const SyntaxNode* root) {
    reserve_nodes(tree_size(root));
    SyntaxNode* result = nullptr;
    struct Step {
      const SyntaxNode* from;
      SyntaxNode* parent;
      SyntaxNode** slot;
    };
    std::vector<Step> work{{root, nullptr, &result}};
    while (!work.empty()) {
      Step s = work.back();
      work.pop_back();
      SyntaxNode* n = s.from->kind & SYNTAX_LEAF ? new_leaf(s.from->symbol->name) : new_node(s.from->kind);
      n->kind = s.from->kind;
      n->parent = s.parent;
      *s.slot = n;
      if (s.from->left) work.push_back({s.from->left, n, &n->left});
      if (s.from->right) work.push_back({s.from->right, n, &n->right});
    }
    return result;
  }

  // x one to n times: x followed by an optional copy, nested n - 1 times.
  SyntaxNode* repeat(SyntaxNode* x, int32_t n) {
    if (n == 1) return x;
    reserve_nodes((tree_size(x) + 2) * static_cast<uint64_t>(n - 1));
    SyntaxNode* tail = copy(x);
    for (int32_t k = 2; k < n; ++k) tail = binary(SYNTAX_SEQUENCE, copy(x), unary(SYNTAX_OPTIONAL, tail));
    return binary(SYNTAX_SEQUENCE, x, unary(SYNTAX_OPTIONAL, tail));
  }

  // a alone, b alone, or a followed by b.
  SyntaxNode* one_or_both(SyntaxNode* a, SyntaxNode* b) {
    reserve_nodes(tree_size(a) + 3);
    return binary(SYNTAX_ALTERNATIVE, a, binary(SYNTAX_SEQUENCE, unary(SYNTAX_OPTIONAL, copy(a)), b));
  }

  // ---- stacks ----

  void push_operand(SyntaxNode* n) {
    if (operand_count == SYNTAX_STACK_SIZE) fail(ERR_OPERAND_OVERFLOW);
    operands[operand_count++] = n;
  }
  SyntaxNode* pop_operand() {
    if (operand_count == 0) fail(ERR_MISSING_OPERAND);
    return operands[--operand_count];
  }
  void push_operator(int code) {
    if (operator_count == SYNTAX_STACK_SIZE) fail(ERR_OPERATOR_OVERFLOW);
    operators[operator_count++] = static_cast<uint16_t>(code);
  }
  void pop_operator() {
    if (operator_count == 0) fail(ERR_MISSING_OPERATION);
    --operator_count;
  }
  int top_operator() {
    if (operator_count == 0) fail(ERR_STACK_EMPTY);
    return operators[operator_count - 1];
  }

  // ---- tokeniser ----

  TokenKind next_token() {
    const int start = position;
    size_t p = static_cast<size_t>(position);
    while (p < text.size() && cnc::is_white(text[p])) ++p;
    if (p >= text.size() || text[p] == '-') {
      position = static_cast<int>(p);
      token.clear();
      return TokenKind::op;  // the end: operator '.'
    }
    const char c = text[p];
    const bool follows_operand = previous_kind == KIND_SYMBOL || previous_kind == ']' ||
                                 previous_kind == '}' || previous_kind == ')';
    const bool opens = c == '[' || c == '{' || c == '(';
    if (follows_operand && (starts_symbol(c) || opens)) {
      // Juxtaposition: an implicit '&', then the same text again.
      position = start;
      previous_kind = '.';
      token = "&";
      return TokenKind::op;
    }
    if (starts_symbol(c)) {
      size_t end = p + 1;
      while (end < text.size() && is_digit(text[end])) ++end;
      token.assign(text.substr(p, end - p));
      position = static_cast<int>(end);
      previous_kind = KIND_SYMBOL;
      return is_digit(c) ? TokenKind::number : TokenKind::symbol;
    }
    token.assign(1, c);
    position = static_cast<int>(p + 1);
    previous_kind = static_cast<unsigned char>(c);
    return TokenKind::op;
  }

  // ---- parser ----

  void reduce(int operation) {
    switch (operation) {
      case 0:
        break;
      case 1:
        push_operand(unary(SYNTAX_OPTIONAL, pop_operand()));
        break;
      case 2:
        push_operand(unary(SYNTAX_REPEATED, pop_operand()));
        break;
      case 4:
      case 8:
      case 16: {
        SyntaxNode* b = pop_operand();
        SyntaxNode* a = pop_operand();
        uint16_t kind = operation == 4 ? SYNTAX_ALTERNATIVE : operation == 8 ? SYNTAX_SEQUENCE : SYNTAX_ASSIGNMENT;
        push_operand(binary(kind, a, b));
        break;
      }
      case 32:
        push_operand(unary(SYNTAX_DEFINED, pop_operand()));
        break;
      case 64: {
        SyntaxNode* x = pop_operand();
        int32_t n = pending_factor;
        pending_factor = -1;
        if (n < 1) fail(ERR_NO_FACTOR);
        push_operand(repeat(x, n));
        break;
      }
      case 128: {
        SyntaxNode* b = pop_operand();
        SyntaxNode* a = pop_operand();
        push_operand(one_or_both(a, b));
        break;
      }
      default:
        fail(ERR_ILLEGAL_OPERATION);
    }
    pop_operator();
  }

  // Runs the automaton for one incoming operator. True when the definition
  // has been accepted.
  bool apply(int code) {
    for (;;) {
      const uint16_t action = OPERATOR_TABLE[top_operator()][code];
      if (action & ACT_ERROR) {
        error_word = ERR_TABLE;
        throw ParseStop{};
      }
      if (action & ACT_REDUCE) {
        reduce(action & 0xFF);
        if (action & ACT_ACCEPT) return true;
        if (action & ACT_AGAIN) continue;
        if (action & ACT_PUSH) push_operator(code);
        return false;
      }
      if (action & ACT_PUSH) {
        push_operator(code);
        return false;
      }
      fail(ERR_AUTOMAT);
    }
  }

  // Puts every unary flag onto the node it applies to: a unary node is
  // removed, its flags go to its child, which takes its place.
  static SyntaxNode* fold(SyntaxNode* root) {
    std::vector<SyntaxNode**> work{&root};
    while (!work.empty()) {
      SyntaxNode** slot = work.back();
      work.pop_back();
      SyntaxNode* n = *slot;
      while (is_unary(n)) {
        SyntaxNode* child = n->right;
        child->kind |= n->kind & UNARY_FLAGS;
        child->parent = n->parent;
        *slot = child;
        n = child;
      }
      if (is_binary(n)) {
        work.push_back(&n->right);
        work.push_back(&n->left);
      }
    }
    root->parent = nullptr;
    return root;
  }

  // Parses one logical line; the folded tree, or nullptr when the line
  // holds no definition or an error was raised (see error_word).
  SyntaxNode* parse(std::string_view line) {
    text = line;
    position = 0;
    previous_kind = '.';
    // Each definition starts on empty stacks: operands left over by an
    // earlier line never become part of this one.
    operand_count = operator_count = 0;
    line_symbols.clear();
    pending_factor = -1;
    error_word = 0;
    try {
      push_operator(OP_BOTTOM);
      for (;;) {
        TokenKind kind = next_token();
        if (kind == TokenKind::symbol) {
          push_operand(new_leaf(token));
        } else if (kind == TokenKind::number) {
          if (pending_factor != -1) fail(ERR_DUP_FACTOR);
          pending_factor = factor_value(token);
        } else {
          int code = token.empty() ? operator_code('.') : operator_code(token[0]);
          if (code < 0) fail(ERR_ILLEGAL_SYMBOL);
          if (apply(code)) break;
        }
      }
      if (operand_count == 0) return nullptr;
      return fold(pop_operand());
    } catch (const ParseStop&) {
      return nullptr;
    } catch (const std::bad_alloc&) {
      error_word |= ERR_MEMORY;
      return nullptr;
    }
  }

  // ---- definitions ----

  // The first leaf, left to right, that carries the defined-symbol flag.
  static SyntaxNode* defined_leaf(SyntaxNode* root) {
    std::vector<SyntaxNode*> work{root};
    while (!work.empty()) {
      SyntaxNode* n = work.back();
      work.pop_back();
      if (n->kind & SYNTAX_LEAF) {
        if (n->kind & SYNTAX_DEFINED) return n;
        continue;
      }
      if (n->right) work.push_back(n->right);
      if (n->left) work.push_back(n->left);
    }
    return nullptr;
  }

  // Into the defined-symbol list: directly after the last entry whose name
  // compares lower, or directly after the first entry when that one has
  // the same name.
  void insert_defined(SymbolEntry* e) {
    auto at = std::lower_bound(defined_symbols.begin(), defined_symbols.end(), e,
                               [](const SymbolEntry* a, const SymbolEntry* b) { return a->name < b->name; });
    if (at == defined_symbols.begin() && at != defined_symbols.end() && (*at)->name == e->name) ++at;
    defined_symbols.insert(at, e);
  }

  void add_definition(SyntaxNode* tree) {
    error_word = 0;
    auto def = std::make_unique<SyntaxDefinition>();
    def->number = static_cast<int>(definitions.size()) + 1;
    def->tree = tree;
    std::stable_sort(line_symbols.begin(), line_symbols.end(),
                     [](const SymbolEntry* a, const SymbolEntry* b) { return a->name < b->name; });
    if (SyntaxNode* leaf = defined_leaf(tree)) def->defined = leaf->symbol;
    def->references.reserve(line_symbols.size());
    for (SymbolEntry* e : line_symbols)
      if (e != def->defined) def->references.push_back(e);
    line_symbols.clear();
    SyntaxDefinition* d = def.get();
    definitions.push_back(std::move(def));
    if (d->defined) {
      d->defined->definition = d;
      insert_defined(d->defined);
    } else {
      token.clear();
      position = d->number;
      error_word |= ERR_NO_ASSIGNMENT;
    }
  }

  // ---- final checks ----

  void check_multiple() {
    for (size_t i = 0; i + 1 < defined_symbols.size(); ++i) {
      if (defined_symbols[i]->name == defined_symbols[i + 1]->name) {
        token = defined_symbols[i]->name;
        position = defined_symbols[i]->definition->number;
        error_word |= ERR_MULTIPLE;
        return;
      }
    }
  }

  // From the last definition to the first; stops after the first one with
  // an undefined symbol when nothing else is pending.
  void check_undefined() {
    std::unordered_map<std::string_view, SyntaxDefinition*> by_name;
    for (const auto& d : definitions)
      if (d->defined) by_name.emplace(d->defined->name, d.get());  // the first one in file order
    for (size_t i = definitions.size(); i-- > 0;) {
      SyntaxDefinition& d = *definitions[i];
      for (SymbolEntry* e : d.references) {
        auto found = by_name.find(e->name);
        if (found != by_name.end()) {
          e->definition = found->second;
        } else {
          token = e->name;
          position = d.number;
          error_word |= ERR_UNDEFINED;
        }
      }
      if (error_word == ERR_UNDEFINED) return;
    }
  }

  // Depth first from definition 1 through the reference lists. A
  // definition reached again while it is on the path is recursive: the path
  // is traced back, innermost first. A definition once left is not entered
  // again (nothing new can be found through it), and the path is kept on a
  // stack of its own, so long chains and shared parts cost no more than
  // the definitions and references themselves.
  void check_recursion() {
    if (definitions.empty()) return;
    enum : uint8_t { unvisited, on_path, left };
    std::vector<uint8_t> state(definitions.size(), unvisited);
    struct Frame {
      SyntaxDefinition* def;
      size_t next;
    };
    std::vector<Frame> path{{definitions[0].get(), 0}};
    state[0] = on_path;
    while (!path.empty()) {
      Frame& f = path.back();
      if (f.next == f.def->references.size()) {
        state[f.def->number - 1] = left;
        path.pop_back();
        continue;
      }
      SyntaxDefinition* d = f.def->references[f.next++]->definition;
      if (!d) continue;
      uint8_t& s = state[d->number - 1];
      if (s == left) continue;
      if (s == on_path) {
        char line[32];
        for (size_t k = path.size(); k-- > 0;) {
          int n = std::snprintf(line, sizeof line, "\tTrace back %d.\n", path[k].def->number);
          emit(std::string_view(line, static_cast<size_t>(n)));
        }
        token = d->defined->name;
        position = 1;
        error_word |= ERR_RECURSION;
        return;
      }
      s = on_path;
      path.push_back({d, 0});
    }
  }

  // ---- errors ----

  int report() {
    int any = 0;
    while (error_word != 0) {
      any = 1;
      const std::string pos = std::to_string(position);
      std::string line = "error: ";
      const uint32_t low = error_word & 0xFFFF;
      bool known = true;
      switch (low) {
        case ERR_MISSING_OPERAND: line += "missing operand: " + token + "," + pos; break;
        case ERR_MISSING_OPERATION: line += "missing operation"; break;
        case ERR_STACK_EMPTY: line += "stack empty"; break;
        case ERR_MEMORY: line += "memory overflow"; break;
        case ERR_NO_FACTOR: line += "no repeat factor"; break;
        case ERR_ILLEGAL_OPERATION: line += "illegal operation"; break;
        case ERR_AUTOMAT: line += "automat failed"; break;
        case ERR_DUP_FACTOR: line += "dup repeat factor"; break;
        case ERR_ILLEGAL_SYMBOL: line += "illegal symbol " + token + " at " + pos; break;
        case ERR_NO_ASSIGNMENT: line += token + "no assignment in " + pos; break;
        case ERR_RECURSION: line += "rec. def of " + token + " in " + pos; break;
        case ERR_UNDEFINED: line += token + " in " + pos + " not defined"; break;
        case ERR_MULTIPLE: line += "Mult. def. of " + token + " in " + pos; break;
        default: known = false;
      }
      if (known) {
        error_word &= ~low;
      } else {
        line += "some errors occured";
        error_word = 0;
      }
      line += ".\n";
      emit(line);
    }
    return any;
  }

  // ---- reading ----

  // One physical line without its line end, at most SYNTAX_LINE_MAX + 1
  // characters of it kept (enough to tell that it is too long). False at
  // the end of the text.
  static bool read_physical(host::TextReader& reader, std::string& line) {
    line.clear();
    std::string piece;
    bool any = false;
    while (reader.read_piece(piece, 4096)) {
      any = true;
      bool ends = piece.back() == '\n';
      if (ends) piece.pop_back();
      if (line.size() <= SYNTAX_LINE_MAX) line.append(piece, 0, SYNTAX_LINE_MAX + 1 - line.size());
      if (ends) break;
    }
    return any;
  }

  enum class Line { end, ok, too_long };

  // One logical line: physical lines ending in '\' go on on the next one,
  // the backslash read as a blank.
  static Line read_logical(host::TextReader& reader, std::string& logical) {
    logical.clear();
    std::string physical;
    if (!read_physical(reader, physical)) return Line::end;
    for (;;) {
      logical += physical;
      if (logical.size() > SYNTAX_LINE_MAX) return Line::too_long;
      if (physical.empty() || physical.back() != '\\') return Line::ok;
      logical.back() = ' ';
      if (!read_physical(reader, physical)) return Line::ok;
    }
  }

  int load(std::string_view path) {
    if (path.empty()) return 0;
    host::File file = host::File::open(path, host::Mode::read);
    if (!file) return 0;
    clear();
    success = 1;
    host::TextReader reader(file);
    std::string line;
    try {
      for (;;) {
        Line got = read_logical(reader, line);
        // A read error looks like the end of the text to the reader: what
        // was read is not the whole file.
        if (file.error() != 0) return success = 0;
        if (got == Line::end) break;
        SyntaxNode* tree = nullptr;
        if (got == Line::too_long)
          error_word = ERR_LINE_TOO_LONG;
        else
          tree = parse(line);
        if (report()) return success = 0;
        if (!tree) continue;
        add_definition(tree);
        if (report()) return success = 0;
      }
      if (!success) return 0;
      check_multiple();
      check_undefined();
      check_recursion();
      if (report()) return success = 0;
      return success;
    } catch (const std::bad_alloc&) {
      error_word |= ERR_MEMORY;
      report();
      return success = 0;
    }
  }
};

SyntaxCompiler::SyntaxCompiler(Output output, size_t node_limit)
    : impl_(std::make_unique<Impl>(std::move(output), node_limit)) {}

SyntaxCompiler::~SyntaxCompiler() = default;

int SyntaxCompiler::load(std::string_view path) { return impl_->load(path); }

int SyntaxCompiler::report_errors() { return impl_->report(); }

size_t SyntaxCompiler::definition_count() const { return impl_->definitions.size(); }

const SyntaxDefinition& SyntaxCompiler::definition(size_t index) const { return *impl_->definitions.at(index); }

void SyntaxCompiler::reset() { impl_->clear(); }

std::string syntax_tree_text(const SyntaxNode* root) {
  std::string out;
  if (!root) return out;
  // Work items: a node to write, or a text to write as it stands.
  struct Item {
    const SyntaxNode* node;
    const char* text;
  };
  std::vector<Item> work{{root, nullptr}};
  while (!work.empty()) {
    Item item = work.back();
    work.pop_back();
    if (item.text) {
      out += item.text;
      continue;
    }
    const SyntaxNode* n = item.node;
    // Pushed in reverse: what is written last goes first.
    if (n->kind & SYNTAX_DEFINED) work.push_back({nullptr, ">"});
    if (n->kind & SYNTAX_REPEATED) work.push_back({nullptr, "}"});
    if (n->kind & SYNTAX_OPTIONAL) work.push_back({nullptr, "]"});
    if (n->kind & SYNTAX_LEAF) {
      work.push_back({nullptr, n->symbol ? n->symbol->name.c_str() : "?"});
    } else if (is_binary(n) && n->left && n->right) {
      const char* op = n->kind & SYNTAX_ASSIGNMENT ? ":" : n->kind & SYNTAX_ALTERNATIVE ? "|" : "&";
      work.push_back({nullptr, ")"});
      work.push_back({n->right, nullptr});
      work.push_back({nullptr, op});
      work.push_back({n->left, nullptr});
      work.push_back({nullptr, "("});
    } else if (n->right) {  // a unary node that was never folded
      work.push_back({n->right, nullptr});
    }
    if (n->kind & SYNTAX_OPTIONAL) work.push_back({nullptr, "["});
    if (n->kind & SYNTAX_REPEATED) work.push_back({nullptr, "{"});
    if (n->kind & SYNTAX_DEFINED) work.push_back({nullptr, "<"});
  }
  return out;
}

SyntaxCompiler& syntax_compiler() {
  static SyntaxCompiler compiler;
  return compiler;
}

int load_syntax_definition(std::string_view path) { return syntax_compiler().load(path); }

int report_syntax_errors() { return syntax_compiler().report_errors(); }

}  // namespace nc
