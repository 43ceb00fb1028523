// Syntax definition compiler: the operator table that drives the parser.
#include <array>

#include "syntax_internal.h"

namespace nc::syntax {
namespace {

constexpr int OP_CODES = 17;

constexpr uint16_t S = ACT_PUSH;
constexpr uint16_t E = ACT_ERROR;
constexpr uint16_t A = ACT_REDUCE | ACT_ACCEPT;                  // reduce 0 and accept
constexpr uint16_t R(int op) { return ACT_REDUCE | ACT_AGAIN | op; }  // reduce, look again
constexpr uint16_t RS(int op) { return ACT_REDUCE | ACT_PUSH | op; }  // reduce once, push
constexpr uint16_t R1(int op) { return ACT_REDUCE | op; }             // reduce once, done

using Table = std::array<std::array<uint16_t, OP_CODES>, OP_CODES>;

// Rows and columns 0 and 1 have no operator; '!' never comes as input; the
// closing operators and the end never lie on the stack. The reduce
// operations are numbered as Parser::reduce knows them.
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

}  // namespace

int operator_code(char c) {
  switch (c) {
    case '!': return OP_BOTTOM;
    case '[': return 3;
    case '{': return 4;
    case '&': return 5;
    case '|': return 6;
    case ':': return 7;
    case '(': return 8;
    case '*': return 9;
    case '/': return 10;
    case '<': return 11;
    case '.': return OP_END;
    case ']': return 13;
    case '}': return 14;
    case ')': return 15;
    case '>': return 16;
    default: return -1;
  }
}

uint16_t operator_action(int top, int incoming) { return OPERATOR_TABLE[top][incoming]; }

}  // namespace nc::syntax
