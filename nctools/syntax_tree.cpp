// Syntax definition compiler: the store of tree nodes and symbol entries,
// and subtree copies.
#include "syntax_internal.h"

namespace nc::syntax {

// Walks with an explicit work list, so a deep tree costs heap rather than call stack. The root
// must not be null, since it is dereferenced at once.
uint64_t tree_size(const SyntaxNode* root) {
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

void TreeStore::clear() {
  line_symbols.clear();
  nodes_.clear();
  entries_.clear();
}

// Allocates nothing, only checks: with a limit of 100 and 98 nodes stored, 2 more pass and 3
// throw. Parser::parse catches the ParseStop and reports its flag.
void TreeStore::reserve(uint64_t count) {
  if (nodes_.size() + count > node_limit_) throw ParseStop{ERR_MEMORY};
}

SyntaxNode* TreeStore::node(uint16_t kind) {
  reserve(1);
  SyntaxNode& n = nodes_.emplace_back();
  n.kind = kind;
  return &n;
}

// Node and entry point at each other and line_symbols points at the entry too, so entries must not
// move while the store grows.
SyntaxNode* TreeStore::leaf(std::string name) {
  SyntaxNode* leaf = node(SYNTAX_LEAF);
  SymbolEntry& e = entries_.emplace_back();
  e.name = std::move(name);
  e.leaf = leaf;
  leaf->symbol = &e;
  line_symbols.push_back(&e);
  return leaf;
}

// The single operand hangs on the right, where fold looks for it.
SyntaxNode* TreeStore::unary(uint16_t kind, SyntaxNode* x) {
  SyntaxNode* n = node(kind);
  n->right = x;
  x->parent = n;
  return n;
}

SyntaxNode* TreeStore::binary(uint16_t kind, SyntaxNode* a, SyntaxNode* b) {
  SyntaxNode* n = node(kind);
  n->left = a;
  n->right = b;
  a->parent = n;
  b->parent = n;
  return n;
}

SyntaxNode* TreeStore::copy(const SyntaxNode* root) {
  // The whole copy is refused up front rather than half made.
  reserve(tree_size(root));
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
    SyntaxNode* n = s.from->kind & SYNTAX_LEAF ? leaf(s.from->symbol->name) : node(s.from->kind);
    // leaf() sets only SYNTAX_LEAF; this carries over any further flags of the source node.
    n->kind = s.from->kind;
    n->parent = s.parent;
    *s.slot = n;
    // The right child is popped first, so copying A&B enters B in line_symbols before A.
    if (s.from->left) work.push_back({s.from->left, n, &n->left});
    if (s.from->right) work.push_back({s.from->right, n, &n->right});
  }
  return result;
}

}  // namespace nc::syntax
