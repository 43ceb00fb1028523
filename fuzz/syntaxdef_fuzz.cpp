// Reads arbitrary bytes as a syntax definition file and checks what must
// always hold:
//  - the result is 1 with no output, or 0 with exactly one "error: ...\n"
//    line at the end, before it only "\tTrace back %d.\n" lines (at most
//    one per definition);
//  - definitions are numbered 1, 2, ... in order; every tree is folded
//    (no unary node left), its parent links agree, every leaf carries a
//    symbol entry that points back at it;
//  - a compile that succeeded gives every definition its defined symbol
//    and links every used symbol to a definition of that name;
//  - compiling the same file again prints and returns the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "nctools/syntax.h"

namespace {

bool is_symbol_name(const std::string& name) {
  if (name.empty()) return false;
  char c = name[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@')) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

void check_tree(const nc::SyntaxDefinition& d) {
  FUZZ_CHECK(d.tree != nullptr);
  FUZZ_CHECK(d.tree->parent == nullptr);
  constexpr uint16_t binary = nc::SYNTAX_SEQUENCE | nc::SYNTAX_ALTERNATIVE | nc::SYNTAX_ASSIGNMENT;
  size_t leaves = 0;
  bool defined_seen = d.defined == nullptr;
  std::vector<const nc::SyntaxNode*> work{d.tree};
  while (!work.empty()) {
    const nc::SyntaxNode* n = work.back();
    work.pop_back();
    if (n->kind & nc::SYNTAX_LEAF) {
      ++leaves;
      FUZZ_CHECK(!(n->kind & binary));
      FUZZ_CHECK(n->symbol != nullptr && n->symbol->leaf == n);
      FUZZ_CHECK(is_symbol_name(n->symbol->name));
      if (n->symbol == d.defined) defined_seen = true;
      continue;
    }
    FUZZ_CHECK(n->kind & binary);  // folded: no unary node is left
    FUZZ_CHECK(n->left && n->right && n->left->parent == n && n->right->parent == n);
    work.push_back(n->left);
    work.push_back(n->right);
  }
  FUZZ_CHECK(defined_seen);
  FUZZ_CHECK(leaves <= d.references.size() + (d.defined ? 1 : 0));
}

struct Run {
  int result;
  std::string out;
};

Run compile(nc::SyntaxCompiler& compiler, std::string& sink, const std::string& path) {
  sink.clear();
  int result = compiler.load(path);
  return {result, sink};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_write_input(data, size);
  std::string sink;
  // A small node limit keeps each run short; it is reached often, which
  // exercises the refusal too.
  nc::SyntaxCompiler compiler([&sink](std::string_view s) { sink += s; }, 100000);
  const Run first = compile(compiler, sink, path);
  FUZZ_CHECK(first.result == 0 || first.result == 1);
  FUZZ_CHECK(compiler.report_errors() == 0);

  const size_t count = compiler.definition_count();
  if (first.result == 1) {
    FUZZ_CHECK(first.out.empty());
  } else {
    // Trace-back lines, then one error line.
    size_t traces = 0, at = 0;
    while (first.out.compare(at, 12, "\tTrace back ") == 0) {
      size_t end = first.out.find('\n', at);
      FUZZ_CHECK(end != std::string::npos && first.out[end - 1] == '.');
      at = end + 1;
      ++traces;
    }
    FUZZ_CHECK(traces <= count);
    FUZZ_CHECK(first.out.compare(at, 7, "error: ") == 0);
    FUZZ_CHECK(first.out.size() >= at + 9 && first.out.compare(first.out.size() - 2, 2, ".\n") == 0);
  }

  for (size_t i = 0; i < count; ++i) {
    const nc::SyntaxDefinition& d = compiler.definition(i);
    FUZZ_CHECK(d.number == static_cast<int>(i) + 1);
    check_tree(d);
    if (d.defined) FUZZ_CHECK(d.defined->definition == &d);
    for (size_t k = 0; k < d.references.size(); ++k) {
      const nc::SymbolEntry* e = d.references[k];
      FUZZ_CHECK(e != d.defined && e->leaf != nullptr && e->leaf->symbol == e);
      if (k > 0) FUZZ_CHECK(d.references[k - 1]->name <= e->name);
      if (e->definition) FUZZ_CHECK(e->definition->defined && e->definition->defined->name == e->name);
    }
    if (first.result == 1) {
      FUZZ_CHECK(d.defined != nullptr);
      for (const nc::SymbolEntry* e : d.references) FUZZ_CHECK(e->definition != nullptr);
    }
  }

  const Run again = compile(compiler, sink, path);
  FUZZ_CHECK(again.result == first.result && again.out == first.out);
  FUZZ_CHECK(compiler.definition_count() == count);
  return 0;
}
