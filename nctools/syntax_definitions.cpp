// Syntax definition compiler: a parsed tree kept as a definition, with the
// symbol it defines and the symbols it uses.
#include <algorithm>

#include "syntax_internal.h"

namespace nc::syntax {
namespace {

bool name_less(const SymbolEntry* a, const SymbolEntry* b) { return a->name < b->name; }

// The first leaf, left to right, that carries the defined-symbol flag.
SyntaxNode* defined_leaf(SyntaxNode* root) {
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
// compares lower, or directly after the first entry when that one has the
// same name. (So of two definitions of one name, the check for multiple
// definitions names the later one, unless the name is the first of the list.)
void insert_defined(std::vector<SymbolEntry*>& list, SymbolEntry* e) {
  auto at = std::lower_bound(list.begin(), list.end(), e, name_less);
  if (at == list.begin() && at != list.end() && (*at)->name == e->name) ++at;
  list.insert(at, e);
}

}  // namespace

void DefinitionSet::clear() {
  list.clear();
  defined_symbols.clear();
}

void DefinitionSet::add(SyntaxNode* tree, std::vector<SymbolEntry*>& line_symbols, ErrorState& errors) {
  errors.word = 0;
  auto def = std::make_unique<SyntaxDefinition>();
  def->number = static_cast<int>(list.size()) + 1;
  def->tree = tree;
  std::stable_sort(line_symbols.begin(), line_symbols.end(), name_less);
  if (SyntaxNode* leaf = defined_leaf(tree)) def->defined = leaf->symbol;
  def->references.reserve(line_symbols.size());
  for (SymbolEntry* e : line_symbols)
    if (e != def->defined) def->references.push_back(e);
  line_symbols.clear();
  SyntaxDefinition* d = def.get();
  list.push_back(std::move(def));
  if (d->defined) {
    d->defined->definition = d;
    insert_defined(defined_symbols, d->defined);
  } else {
    errors.subject.clear();
    errors.position = d->number;
    errors.word |= ERR_NO_ASSIGNMENT;
  }
}

}  // namespace nc::syntax
