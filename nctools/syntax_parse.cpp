// Syntax definition compiler: the operator-precedence parser. Tokens of one
// logical line go through the operator table; each reduce builds a node
// from the operand stack; the finished tree is folded.
#include <new>

#include "syntax_internal.h"

namespace nc::syntax {
namespace {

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

}  // namespace

void Parser::push_operand(SyntaxNode* n) {
  if (operand_count_ == SYNTAX_STACK_SIZE) throw ParseStop{ERR_OPERAND_OVERFLOW};
  operands_[operand_count_++] = n;
}

SyntaxNode* Parser::pop_operand() {
  if (operand_count_ == 0) throw ParseStop{ERR_MISSING_OPERAND};
  return operands_[--operand_count_];
}

void Parser::push_operator(int code) {
  if (operator_count_ == SYNTAX_STACK_SIZE) throw ParseStop{ERR_OPERATOR_OVERFLOW};
  operators_[operator_count_++] = static_cast<uint16_t>(code);
}

void Parser::pop_operator() {
  if (operator_count_ == 0) throw ParseStop{ERR_MISSING_OPERATION};
  --operator_count_;
}

int Parser::top_operator() {
  if (operator_count_ == 0) throw ParseStop{ERR_STACK_EMPTY};
  return operators_[operator_count_ - 1];
}

// The operation numbers are those of the operator table.
void Parser::reduce(int operation) {
  switch (operation) {
    case 0:  // ( x )
      break;
    case 1:
      push_operand(store_.unary(SYNTAX_OPTIONAL, pop_operand()));
      break;
    case 2:
      push_operand(store_.unary(SYNTAX_REPEATED, pop_operand()));
      break;
    case 4:
    case 8:
    case 16: {
      SyntaxNode* b = pop_operand();
      SyntaxNode* a = pop_operand();
      uint16_t kind = operation == 4 ? SYNTAX_ALTERNATIVE : operation == 8 ? SYNTAX_SEQUENCE : SYNTAX_ASSIGNMENT;
      push_operand(store_.binary(kind, a, b));
      break;
    }
    case 32:
      push_operand(store_.unary(SYNTAX_DEFINED, pop_operand()));
      break;
    case 64: {
      SyntaxNode* x = pop_operand();
      int32_t n = pending_factor_;
      pending_factor_ = -1;
      if (n < 1) throw ParseStop{ERR_NO_FACTOR};
      push_operand(repeat(store_, x, n));
      break;
    }
    case 128: {
      SyntaxNode* b = pop_operand();
      SyntaxNode* a = pop_operand();
      push_operand(one_or_both(store_, a, b));
      break;
    }
    default:
      throw ParseStop{ERR_ILLEGAL_OPERATION};
  }
  pop_operator();
}

// Runs the automaton for one incoming operator. True when the definition
// has been accepted.
bool Parser::apply(int code) {
  for (;;) {
    const uint16_t action = operator_action(top_operator(), code);
    if (action & ACT_ERROR) throw ParseStop{ERR_TABLE};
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
    throw ParseStop{ERR_AUTOMAT};
  }
}

SyntaxNode* Parser::parse(std::string_view line, ErrorState& errors) {
  tokens_.start(line);
  // Each definition starts on empty stacks: operands left over by an
  // earlier line never become part of this one.
  operand_count_ = operator_count_ = 0;
  store_.line_symbols.clear();
  pending_factor_ = -1;
  errors.word = 0;
  uint32_t flag = 0;
  try {
    push_operator(OP_BOTTOM);
    for (;;) {
      TokenKind kind = tokens_.next();
      const std::string& token = tokens_.token;
      if (kind == TokenKind::symbol) {
        push_operand(store_.leaf(token));
      } else if (kind == TokenKind::number) {
        if (pending_factor_ != -1) throw ParseStop{ERR_DUP_FACTOR};
        pending_factor_ = factor_value(token);
      } else {
        int code = token.empty() ? OP_END : operator_code(token[0]);
        if (code < 0) throw ParseStop{ERR_ILLEGAL_SYMBOL};
        if (apply(code)) break;
      }
    }
    if (operand_count_ == 0) return nullptr;
    return fold(pop_operand());
  } catch (const ParseStop& stop) {
    flag = stop.flag;
  } catch (const std::bad_alloc&) {
    flag = ERR_MEMORY;
  }
  // The message names the token the parse stopped at.
  errors.word |= flag;
  errors.subject = tokens_.token;
  errors.position = tokens_.position;
  return nullptr;
}

// A unary node is removed, its flags go to its child, which takes its
// place.
SyntaxNode* fold(SyntaxNode* root) {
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

}  // namespace nc::syntax
