// Syntax definition compiler: the compile of a file, line by line, and the
// public interface. The pieces it drives are declared in syntax_internal.h.
#include "nctools/syntax.h"

#include <cstdio>
#include <new>
#include <string>

#include "host/file.h"
#include "host/text_file.h"
#include "syntax_internal.h"

namespace nc {
namespace {

// Compiles a syntax definition file: load reads it by logical lines, has each parsed into a tree,
// keeps the tree as a definition and checks the whole set after the last line. Impl holds the
// nodes, definitions and pending errors these steps share. The first report that finds an error
// ends the compile. The free functions work on one compiler, created on first use.
void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

struct SyntaxCompiler::Impl {
  Output output;
  syntax::TreeStore store;
  // Keeps a reference to store, so an Impl must stay where it was built.
  syntax::Parser parser{store};
  syntax::DefinitionSet definitions;
  syntax::ErrorState errors;

  Impl(Output out, size_t limit) : output(out ? std::move(out) : Output(write_stdout)), store(limit) {}

  int report() { return syntax::report(errors, output); }

  void clear() {
    definitions.clear();
    store.clear();
    errors.word = 0;
  }

  // Returns 1 for a complete compile without errors, else 0. With an empty path or a file that
  // does not open, the previous definitions are kept; a later failure leaves those added so far.
  int load(std::string_view path) {
    if (path.empty()) return 0;
    host::File file = host::File::open(path, host::Mode::read);
    if (!file) return 0;
    clear();
    host::TextLineReader reader(file, syntax::PHYSICAL_LINES);
    std::string line;
    try {
      for (;;) {
        syntax::LineRead got = syntax::read_logical_line(reader, line);
        // A read error looks like the end of the text to the reader: what
        // was read is not the whole file.
        if (file.error() != 0) return 0;
        if (got == syntax::LineRead::end) break;
        SyntaxNode* tree = nullptr;
        if (got == syntax::LineRead::too_long)
          errors.word = syntax::ERR_LINE_TOO_LONG;
        else
          tree = parser.parse(line, errors);
        // Has to come before add, which clears the error word. No error and no tree means a line
        // without a definition.
        if (report()) return 0;
        if (!tree) continue;
        definitions.add(tree, store.line_symbols, errors);
        if (report()) return 0;
      }
      // check_undefined sets the links from used symbols to definitions that check_recursion
      // follows, so it must run first.
      syntax::check_multiple(definitions, errors);
      syntax::check_undefined(definitions, errors);
      syntax::check_recursion(definitions, errors, output);
      return report() ? 0 : 1;
    } catch (const std::bad_alloc&) {
      errors.word |= syntax::ERR_MEMORY;
      report();
      return 0;
    }
  }
};

SyntaxCompiler::SyntaxCompiler(Output output, size_t node_limit)
    : impl_(std::make_unique<Impl>(std::move(output), node_limit)) {}

SyntaxCompiler::~SyntaxCompiler() = default;

int SyntaxCompiler::load(std::string_view path) { return impl_->load(path); }

int SyntaxCompiler::report_errors() { return impl_->report(); }

size_t SyntaxCompiler::definition_count() const { return impl_->definitions.list.size(); }

const SyntaxDefinition& SyntaxCompiler::definition(size_t index) const {
  // The index counts from 0, while definition numbers count from 1; at throws std::out_of_range
  // past the end.
  return *impl_->definitions.list.at(index);
}

void SyntaxCompiler::reset() { impl_->clear(); }

SyntaxCompiler& syntax_compiler() {
  static SyntaxCompiler compiler;
  return compiler;
}

int load_syntax_definition(std::string_view path) { return syntax_compiler().load(path); }

int report_syntax_errors() { return syntax_compiler().report_errors(); }

}  // namespace nc
