// Syntax definition compiler: a tree in its canonical bracketed form.
#include "syntax_internal.h"

namespace nc {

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
    } else if (syntax::is_binary(n) && n->left && n->right) {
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

}  // namespace nc
