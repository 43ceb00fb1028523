// Syntax definition compiler: the checks of the whole set after the last
// definition: symbols defined twice, symbols used but never defined, and
// recursion reachable from the first definition.
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "syntax_internal.h"

namespace nc::syntax {

// The defined-symbol list is ordered by name, so a name defined twice
// stands twice in a row.
void check_multiple(const DefinitionSet& set, ErrorState& errors) {
  const std::vector<SymbolEntry*>& defined = set.defined_symbols;
  for (size_t i = 0; i + 1 < defined.size(); ++i) {
    if (defined[i]->name == defined[i + 1]->name) {
      errors.subject = defined[i]->name;
      errors.position = defined[i]->definition->number;
      errors.word |= ERR_MULTIPLE;
      return;
    }
  }
}

// Links every used symbol to the definition of its name. From the last
// definition to the first; stops after the first one with an undefined
// symbol when nothing else is pending.
void check_undefined(DefinitionSet& set, ErrorState& errors) {
  std::unordered_map<std::string_view, SyntaxDefinition*> by_name;
  for (const auto& d : set.list)
    if (d->defined) by_name.emplace(d->defined->name, d.get());  // the first one in file order
  for (size_t i = set.list.size(); i-- > 0;) {
    SyntaxDefinition& d = *set.list[i];
    for (SymbolEntry* e : d.references) {
      auto found = by_name.find(e->name);
      if (found != by_name.end()) {
        e->definition = found->second;
      } else {
        errors.subject = e->name;
        errors.position = d.number;
        errors.word |= ERR_UNDEFINED;
      }
    }
    if (errors.word == ERR_UNDEFINED) return;
  }
}

// Depth first from definition 1 through the reference lists. A definition
// reached again while it is on the path is recursive: the path is traced
// back, innermost first. A definition once left is not entered again
// (nothing new can be found through it), and the path is kept on a stack
// of its own, so long chains and shared parts cost no more than the
// definitions and references themselves.
void check_recursion(const DefinitionSet& set, ErrorState& errors, const SyntaxCompiler::Output& output) {
  if (set.list.empty()) return;
  enum : uint8_t { unvisited, on_path, left };
  std::vector<uint8_t> state(set.list.size(), unvisited);
  struct Frame {
    const SyntaxDefinition* def;
    size_t next;
  };
  std::vector<Frame> path{{set.list[0].get(), 0}};
  state[0] = on_path;
  while (!path.empty()) {
    Frame& f = path.back();
    if (f.next == f.def->references.size()) {
      state[f.def->number - 1] = left;
      path.pop_back();
      continue;
    }
    const SyntaxDefinition* d = f.def->references[f.next++]->definition;
    if (!d) continue;
    uint8_t& s = state[d->number - 1];
    if (s == left) continue;
    if (s == on_path) {
      char line[32];
      for (size_t k = path.size(); k-- > 0;) {
        int n = std::snprintf(line, sizeof line, "\tTrace back %d.\n", path[k].def->number);
        output(std::string_view(line, static_cast<size_t>(n)));
      }
      errors.subject = d->defined->name;
      errors.position = 1;
      errors.word |= ERR_RECURSION;
      return;
    }
    s = on_path;
    path.push_back({d, 0});
  }
}

}  // namespace nc::syntax
