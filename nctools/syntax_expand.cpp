// Syntax definition compiler: '*' and '/' have no node kind of their own;
// they are written out as sequences, alternatives and optional copies.
#include "syntax_internal.h"

namespace nc::syntax {

// x followed by an optional copy, nested n - 1 times. The nodes of all of
// it are reserved first: a huge factor is refused at once, not after it
// has filled the store.
SyntaxNode* repeat(TreeStore& store, SyntaxNode* x, int32_t n) {
  if (n == 1) return x;
  store.reserve((tree_size(x) + 2) * static_cast<uint64_t>(n - 1));
  SyntaxNode* tail = store.copy(x);
  for (int32_t k = 2; k < n; ++k)
    tail = store.binary(SYNTAX_SEQUENCE, store.copy(x), store.unary(SYNTAX_OPTIONAL, tail));
  return store.binary(SYNTAX_SEQUENCE, x, store.unary(SYNTAX_OPTIONAL, tail));
}

// (a | ([a] & b)), with a copy of a.
SyntaxNode* one_or_both(TreeStore& store, SyntaxNode* a, SyntaxNode* b) {
  store.reserve(tree_size(a) + 3);
  return store.binary(SYNTAX_ALTERNATIVE, a,
                      store.binary(SYNTAX_SEQUENCE, store.unary(SYNTAX_OPTIONAL, store.copy(a)), b));
}

}  // namespace nc::syntax
