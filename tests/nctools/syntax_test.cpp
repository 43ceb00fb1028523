// Syntax definition compiler: what each file prints and returns, the shape
// of the trees, the final checks, and inputs that must not take the
// compiler down (deep trees, long chains, huge repeat factors).
#include "nctools/syntax.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testdir.h"

using testing_support::TestDir;
using testing_support::write_file;

namespace {

class SyntaxTest : public ::testing::Test {
 protected:
  SyntaxTest() : compiler([this](std::string_view s) { out += s; }) {}

  int compile(std::string_view text) {
    write_file(dir.file("syntax.def"), text);
    out.clear();
    return compiler.load("syntax.def");
  }

  std::string tree(size_t index) { return nc::syntax_tree_text(compiler.definition(index).tree); }

  TestDir dir;
  std::string out;
  nc::SyntaxCompiler compiler;
};

struct Case {
  const char* name;
  std::string text;
  std::string output;
  int result;
  size_t definitions;  // kept after the compile
};

std::string repeated(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST_F(SyntaxTest, FilesPrintTheirErrorsAndReturnTheResult) {
  const std::vector<Case> cases = {
      {"comments and empty lines only", "\n- a comment\n   \n-\n\t\n", "", 1, 0},
      {"one definition, undefined symbols", "<@> : N [G] {X Y}\n", "error: Y in 1 not defined.\n", 0, 1},
      {"everything defined", "<@> : N [G] {X Y}\n<N>\n<G>\n<X>\n<Y>\n", "", 1, 5},
      {"illegal symbol", "<@> = N\n", "error: illegal symbol = at 5.\n", 0, 0},
      {"illegal byte above 127", "<A> : B\xE4\n", "error: illegal symbol \xE4 at 8.\n", 0, 0},
      {"bracket never closed", "<A> : [B\n", "error: some errors occured.\n", 0, 0},
      {"brackets that do not match", "<A> : [B)\n", "error: some errors occured.\n", 0, 0},
      {"second assignment", "<A> : B : C\n", "error: some errors occured.\n", 0, 0},
      {"'<' not closed", "<A : B\n", "error: some errors occured.\n", 0, 0},
      {"'!' as input", "<A> : B ! C\n", "error: some errors occured.\n", 0, 0},
      {"factor before", "<A> : 3 * B\n<B>\n", "", 1, 2},
      {"factor after", "<A> : B * 3\n<B>\n", "", 1, 2},
      {"no factor", "<A> : B *\n", "error: no repeat factor.\n", 0, 0},
      {"factor 0", "<A> : 0 * B\n", "error: no repeat factor.\n", 0, 0},
      {"two factors", "<A> : 2 3 * B\n", "error: dup repeat factor.\n", 0, 0},
      {"operand missing at a bracket", "[]\n", "error: missing operand: ],2.\n", 0, 0},
      {"operand missing at the end", "<A> :\n", "error: missing operand: ,5.\n", 0, 0},
      {"no angle brackets", "A : B\n", "error: no assignment in 1.\n", 0, 1},
      {"no assignment stops the compile", "<A> : B\n<B>\nC : D\n<E> : Q\n", "error: no assignment in 3.\n", 0, 3},
      {"a parse error keeps the definitions before it", "<A> : B\n<B>\n<C> : (\n<D>\n",
       "error: some errors occured.\n", 0, 2},
      // "<X> <A> : B" leaves <X> unused on the operand stack; the next
      // definition starts afresh and does not take it as its own.
      {"each definition starts on empty stacks", "<B>\n<X> <A> : B\n: E\n", "error: missing operand: ,3.\n", 0, 2},
      {"defined twice", "<A>\n<A>\n", "error: Mult. def. of A in 1.\n", 0, 2},
      // A later definition goes before the earlier one of its name unless
      // the name is the first of the list.
      {"defined twice after a lower name", "<A>\n<B> : A\n<B> : A\n", "error: Mult. def. of B in 3.\n", 0, 3},
      {"only the first pair", "<B>\n<B>\n<A>\n<A>\n", "error: Mult. def. of A in 3.\n", 0, 4},
      {"defined twice and undefined", "<A> : X\n<A>\n", "error: some errors occured.\n", 0, 2},
      {"undefined in two definitions: the last one", "<A> : X\n<B> : Y\n", "error: Y in 2 not defined.\n", 0, 2},
      {"two letters are two symbols", "<A> : BC\n<B>\n", "error: C in 1 not defined.\n", 0, 2},
      {"lower case and digits", "<g01> : x1 @17\n<x1>\n<@17>\n", "", 1, 3},
      {"trace back", "<@> : @1\n<@1> : @1\n",
       "\tTrace back 2.\n\tTrace back 1.\nerror: rec. def of @1 in 1.\n", 0, 2},
      {"recursion in definition 1", "<A> : [A]\n", "\tTrace back 1.\nerror: rec. def of A in 1.\n", 0, 1},
      {"recursion not reachable from definition 1", "<A>\n<B> : B\n", "", 1, 2},
      // References are visited in name order, not in text order.
      {"recursion found through the lower name", "<A> : C B\n<B> : B\n<C> : C\n",
       "\tTrace back 2.\n\tTrace back 1.\nerror: rec. def of B in 1.\n", 0, 3},
      {"recursion and an undefined symbol", "<A> : B Z\n<B> : B\n",
       "\tTrace back 2.\n\tTrace back 1.\nerror: some errors occured.\n", 0, 2},
      // The undefined check stops at the last definition with an undefined
      // symbol; the definitions before it are not linked, so the recursion
      // check finds nothing through them.
      {"undefined in a later definition hides recursion", "<A> : B\n<B> : B\n<C> : Z\n",
       "error: Z in 3 not defined.\n", 0, 3},
      {"continued line is one definition", "<A> : B \\\n C\n<B>\n<C> : Y\n", "error: Y in 3 not defined.\n", 0, 3},
      // "G0 1 * B", not "G01 * B".
      {"continuation reads as a blank", "<A> : G0\\\n1 * B\n<G0>\n<B>\n", "", 1, 3},
      {"columns count in the logical line", "<A> : B \\\n= C\n", "error: illegal symbol = at 10.\n", 0, 0},
      {"continuation on the last line", "<A> : B\\", "error: B in 1 not defined.\n", 0, 1},
      {"CRLF lines", "<A> : B\r\n<B>\r\n", "", 1, 2},
      {"0x1A ends the text", "<A>\n\x1A<B> = \n", "", 1, 1},
      {"'.' and comments end a definition", "<A> : B.\n<B> - B is the block number\n", "", 1, 2},
      {"511 characters", "<A>" + std::string(508, ' ') + "\n", "", 1, 1},
      {"512 characters are refused", "<A>\n<B>" + std::string(509, ' ') + "\n", "error: some errors occured.\n", 0, 1},
      {"512 characters over a continuation", "<A> \\\n" + std::string(507, ' ') + "\n",
       "error: some errors occured.\n", 0, 0},
      {"a very long line is refused, not split", "<A> : " + std::string(5000, 'B') + "\n",
       "error: some errors occured.\n", 0, 0},
      {"100 operators fit", "<A> : " + repeated("(", 98) + "B" + repeated(")", 98) + "\n",
       "error: B in 1 not defined.\n", 0, 1},
      {"operator stack overflow", "<A> : " + repeated("(", 99) + "B" + repeated(")", 99) + "\n",
       "error: some errors occured.\n", 0, 0},
      {"operand stack overflow", repeated("<A>", 101) + "\n", "error: some errors occured.\n", 0, 0},
      {"repeat factors multiply beyond the node limit", "<A> : ((B * 999) * 999) * 999\n",
       "error: memory overflow.\n", 0, 0},
      {"a huge factor does not wrap round", "<A> : B * 4294967297\n", "error: memory overflow.\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile(c.text), c.result);
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(compiler.definition_count(), c.definitions);
  }
}

TEST_F(SyntaxTest, OperatorsBindAsTheTableSays) {
  // [x] optional, {x} repeated, <x> defined; n * x is x followed by an
  // optional copy, nested; x / y is x, or an optional copy of x and y.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<S> : A B | C", "(<S>:(A&(B|C)))"},
      {"<S> : A | B C", "(<S>:((A|B)&C))"},
      {"<S> : A | B / C * 2", "(<S>:(A|(B|([B]&(C&[C])))))"},
      {"<S> : N G | X", "(<S>:(N&(G|X)))"},
      {"<S> : A & B & C", "(<S>:((A&B)&C))"},
      {"<S> : A B C", "(<S>:((A&B)&C))"},
      {"<S> : A | B | C", "(<S>:((A|B)|C))"},
      {"<S> : A / B / C", "(<S>:((A|([A]&B))|([(A|([A]&B))]&C)))"},
      {"<S> : A & B | C", "(<S>:(A&(B|C)))"},
      {"<S> : A | B & C", "(<S>:((A|B)&C))"},
      {"<S> : (A | B) C", "(<S>:((A|B)&C))"},
      {"<S> : A(B)C", "(<S>:((A&B)&C))"},
      {"<S> : [A] {B}", "(<S>:([A]&{B}))"},
      {"<S> : [[A]]", "(<S>:[A])"},
      {"<S> : {[A B]}", "(<S>:{[(A&B)]})"},
      {"<S> : [A | B]", "(<S>:[(A|B)])"},
      {"<S> : 3 * B", "(<S>:(B&[(B&[B])]))"},
      {"<S> : B * 3", "(<S>:(B&[(B&[B])]))"},
      {"<S> : B * 1", "(<S>:B)"},
      {"<S> : (A B) * 2", "(<S>:((A&B)&[(A&B)]))"},
      {"<S> : 2 * A 3 * B", "(<S>:((A&[A])&(B&[(B&[B])])))"},
      {"<S> : A * 2 | B", "(<S>:((A&[A])|B))"},
      {"<S> : G01X10", "(<S>:(G01&X10))"},
      {"<S>", "<S>"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    compile(text + "\n");
    ASSERT_EQ(compiler.definition_count(), 1u);
    EXPECT_EQ(tree(0), expected);
    ASSERT_NE(compiler.definition(0).defined, nullptr);
    EXPECT_EQ(compiler.definition(0).defined->name, "S");
  }
}

TEST_F(SyntaxTest, ReferencesAreSortedAndCopiesCount) {
  ASSERT_EQ(compile("<S> : Y / X 2 * Z\n<X>\n<Y>\n<Z>\n"), 1);
  const nc::SyntaxDefinition& d = compiler.definition(0);
  EXPECT_EQ(d.number, 1);
  std::string names;
  for (const nc::SymbolEntry* e : d.references) {
    names += e->name + " ";
    // Linked by the final checks to the definition of the name, and to
    // the leaf that carries the entry.
    ASSERT_NE(e->definition, nullptr);
    EXPECT_EQ(e->definition->defined->name, e->name);
    ASSERT_NE(e->leaf, nullptr);
    EXPECT_EQ(e->leaf->symbol, e);
  }
  EXPECT_EQ(names, "X Y Y Z Z ");
  EXPECT_EQ(d.defined->definition, &d);
  EXPECT_EQ(compiler.definition(2).number, 3);
}

TEST_F(SyntaxTest, FoldedTreesKeepTheirParents) {
  ASSERT_EQ(compile("<S> : {[A B]} | [C]\n<A>\n<B>\n<C>\n"), 1);
  const nc::SyntaxNode* root = compiler.definition(0).tree;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->kind, nc::SYNTAX_ASSIGNMENT);
  EXPECT_EQ(root->left->kind, nc::SYNTAX_LEAF | nc::SYNTAX_DEFINED);
  const nc::SyntaxNode* alt = root->right;
  EXPECT_EQ(alt->kind, nc::SYNTAX_ALTERNATIVE);
  EXPECT_EQ(alt->left->kind, nc::SYNTAX_SEQUENCE | nc::SYNTAX_OPTIONAL | nc::SYNTAX_REPEATED);
  EXPECT_EQ(alt->right->kind, nc::SYNTAX_LEAF | nc::SYNTAX_OPTIONAL);
  EXPECT_EQ(alt->parent, root);
  EXPECT_EQ(alt->left->parent, alt);
  EXPECT_EQ(alt->right->parent, alt);
  EXPECT_EQ(alt->left->left->parent, alt->left);
}

TEST_F(SyntaxTest, RepeatFactorsAboveSixteenBitsAreKept) {
  // 65537 would be 1 in sixteen bits.
  ASSERT_EQ(compile("<A> : B * 65537\n<B>\n"), 1);
  EXPECT_EQ(compiler.definition(0).references.size(), 65537u);
}

TEST_F(SyntaxTest, DeepTreesLongChainsAndSharedPartsAreHandled) {
  // A tree 200000 levels deep: folding, copying and writing it out do not
  // recurse.
  ASSERT_EQ(compile("<A> : B * 200000\n<B>\n"), 1);
  std::string text = tree(0);
  EXPECT_EQ(text.substr(0, 12), "(<A>:(B&[(B&");
  EXPECT_EQ(text.size(), 6 + 200000 * 6 - 5);

  // A chain of 3000 definitions that comes back to the first one.
  std::string chain, expected;
  for (int i = 1; i <= 3000; ++i) chain += "<D" + std::to_string(i) + "> : D" + std::to_string(i % 3000 + 1) + "\n";
  for (int i = 3000; i >= 1; --i) expected += "\tTrace back " + std::to_string(i) + ".\n";
  expected += "error: rec. def of D1 in 1.\n";
  EXPECT_EQ(compile(chain), 0);
  EXPECT_EQ(out, expected);

  // Every definition uses the next one twice: 2^60 paths, 60 definitions.
  std::string shared;
  for (int i = 1; i < 60; ++i) shared += "<D" + std::to_string(i) + "> : D" + std::to_string(i + 1) + " D" + std::to_string(i + 1) + "\n";
  shared += "<D60>\n";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(compile(shared), 1);
  EXPECT_EQ(out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SyntaxTest, FilesThatCannotBeReadPrintNothing) {
  ASSERT_EQ(compile("<A>\n<B>\n"), 1);
  out.clear();
  EXPECT_EQ(compiler.load("missing.def"), 0);
  EXPECT_EQ(compiler.load(""), 0);
  // A file that cannot be opened leaves the definitions read before.
  EXPECT_EQ(compiler.definition_count(), 2u);
  // A directory opens but cannot be read.
  std::filesystem::create_directory(dir.path() / "sub");
  EXPECT_EQ(compiler.load("sub"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(compiler.report_errors(), 0);
}

TEST_F(SyntaxTest, DosPathsFindTheFile) {
  std::filesystem::create_directory(dir.path() / "SYNTAX");
  write_file(dir.file("SYNTAX/CNC810.SYN"), "<A> : B\r\n<B>\r\n");
  EXPECT_EQ(compiler.load("syntax\\cnc810.syn"), 1);
  EXPECT_EQ(compiler.definition_count(), 2u);
}

TEST_F(SyntaxTest, ACompilerCanCompileAgain) {
  EXPECT_EQ(compile("<A> : [B\n"), 0);
  // The failure of the last compile does not carry over to the next one.
  EXPECT_EQ(compile("<A> : B\n<B>\n"), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(compiler.definition_count(), 2u);
  EXPECT_EQ(compile("<A> : X\n"), 0);
  EXPECT_EQ(out, "error: X in 1 not defined.\n");
  EXPECT_EQ(compiler.definition_count(), 1u);
  compiler.reset();
  EXPECT_EQ(compiler.definition_count(), 0u);
}

TEST(SyntaxProgramTest, ErrorsGoToStandardOutput) {
  TestDir dir;
  write_file(dir.file("bad.def"), "<A> : B\n<@> = N\n");
  testing::internal::CaptureStdout();
  int result = nc::load_syntax_definition("bad.def");
  int pending = nc::report_syntax_errors();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(printed, "error: illegal symbol = at 5.\n");
  EXPECT_EQ(nc::syntax_compiler().definition_count(), 1u);
  nc::syntax_compiler().reset();
}

}  // namespace
