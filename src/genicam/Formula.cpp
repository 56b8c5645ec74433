// SPDX-License-Identifier: MIT
#include "genicam/Formula.h"

#include "genicam/Errors.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

namespace genicam {

namespace {

// One instruction of a compiled formula. Const carries its value for both modes (a literal or a folded
// constant reads differently in each: 2.5 is 2 in integer mode). Var: arg is the variable's index.
// Jumps: arg is the distance forward from the jump itself. Everything else: arg is the offset of the
// operator in the text, for the error of a division by zero.
enum class Op : uint8_t {
    // End stops Run and returns the value on top of the stack; Compiler::Run appends exactly one
    // End after the parsed expression, so every program ends with it.
    End,
    Const,
    Var,
    // unary
    Neg,
    BitNot,
    LogNot,
    Bool,
    Sgn,
    Abs,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Exp,
    Ln,
    Lg,
    Sqrt,
    Trunc,
    Floor,
    Ceil,
    Round,
    // binary
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Shl,
    Shr,
    BitAnd,
    BitOr,
    BitXor,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Round2,
    // control
    Jump,        // always
    JumpIfFalse, // pops the condition
    AndJump,     // pops; when false pushes 0 and jumps
    OrJump,      // pops; when true pushes 1 and jumps
};

// One instruction holds both an integer and a double payload, so a single compiled program serves
// EvaluateInteger and EvaluateFloat; IntOps::Load reads i and FloatOps::Load reads d.
struct Instr {
    Op op = Op::End;
    uint32_t arg = 0;
    int64_t i = 0;
    double d = 0;
};

// double to int64: toward zero, NaN 0, saturating beyond the range.
int64_t ToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // 9223372036854775808.0 is 2**63, exactly representable, while INT64_MAX is not; testing >=
    // keeps the static_cast below within range.
    if (v >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    // -2**63 itself converts exactly to INT64_MIN, so only values strictly below it saturate.
    if (v < -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(v);
}

// Integer mode: Add, Sub, Mul and Neg go through uint64_t, so overflow wraps modulo 2**64 instead
// of being signed overflow; division, modulo and a negative power of zero throw FormulaError with
// the operator's text offset.
struct IntOps {
    using T = int64_t;

    static T Load(const Instr& c) { return c.i; }
    static bool Truth(T a) { return a != 0; }
    static T FromBool(bool v) { return v ? 1 : 0; }

    static T Wrap(uint64_t v) { return static_cast<T>(v); }
    static T Add(T a, T b) { return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
    static T Sub(T a, T b) { return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
    static T Mul(T a, T b) { return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
    static T Neg(T a) { return Wrap(0 - static_cast<uint64_t>(a)); }
    // b == -1 goes through the wrapping Neg because INT64_MIN / -1 overflows; that case yields
    // INT64_MIN. Other divisions truncate toward zero: -7 / 2 is -3.
    static T Div(T a, T b, uint32_t at) {
        if (b == 0) {
            throw FormulaError("division by zero", at);
        }
        return b == -1 ? Neg(a) : a / b;
    }
    // b == -1 gives 0 directly, because INT64_MIN % -1 overflows. The result takes the dividend's
    // sign: -7 % 2 is -1.
    static T Mod(T a, T b, uint32_t at) {
        if (b == 0) {
            throw FormulaError("modulo by zero", at);
        }
        return b == -1 ? 0 : a % b;
    }
    // For a negative exponent the true result's magnitude is below 1 except for bases 1 and -1, so
    // truncation gives 0: 2 ** -1 is 0, (-1) ** -3 is -1.
    static T Pow(T a, T b, uint32_t at) {
        if (b < 0) {
            if (a == 0) {
                throw FormulaError("division by zero (0 to a negative power)", at);
            }
            if (a == 1) {
                return 1;
            }
            if (a == -1) {
                return (b & 1) != 0 ? -1 : 1;
            }
            return 0;
        }
        // Square and multiply on uint64_t, wrapping on overflow. Trace 3 ** 5: e=5 multiplies
        // result to 3 and squares base to 9; e=2 only squares base to 81; e=1 gives result 3*81 =
        // 243.
        uint64_t result = 1;
        uint64_t base = static_cast<uint64_t>(a);
        for (uint64_t e = static_cast<uint64_t>(b); e != 0; e >>= 1) {
            if ((e & 1) != 0) {
                result *= base;
            }
            base *= base;
        }
        return Wrap(result);
    }
    // A negative count shifts the other way: Shl(-8, -1) is -8 >> 1 = -4. Counts beyond 63
    // saturate: 0 for a left shift, the sign fill (0 or -1) for a right shift.
    static T Shl(T a, T n) {
        if (n < 0) {
            return n < -63 ? (a < 0 ? -1 : 0) : a >> -n;
        }
        return n > 63 ? 0 : Wrap(static_cast<uint64_t>(a) << n);
    }
    // Mirror of Shl: a negative count shifts left, and beyond 63 a right shift gives 0 or -1 by
    // the sign of a.
    static T Shr(T a, T n) {
        if (n < 0) {
            return n < -63 ? 0 : Wrap(static_cast<uint64_t>(a) << -n);
        }
        return n > 63 ? (a < 0 ? -1 : 0) : a >> n;
    }
    static T BitAnd(T a, T b) { return a & b; }
    static T BitOr(T a, T b) { return a | b; }
    static T BitXor(T a, T b) { return a ^ b; }
    static T BitNot(T a) { return ~a; }
    static T Sgn(T a) { return a < 0 ? -1 : (a > 0 ? 1 : 0); }
    static T Abs(T a) { return a < 0 ? Neg(a) : a; }
    // The integer goes through the double function and is truncated back by ToInt: SQRT(10) is 3
    // in integer mode.
    static T Math(double (*f)(double), T a) { return ToInt(f(static_cast<double>(a))); }
    static T Integral(T a) { return a; }
    // Rounds to a multiple of 10**-digits (digits < 0), halves away from zero; digits >= 0 keep a.
    static T Round2(T a, T digits) {
        if (digits >= 0) {
            return a;
        }
        if (digits < -18) {
            return 0; // 10**19 exceeds every int64 value: nothing is left
        }
        // factor is 10**-digits, at most 10**18, which still fits an int64.
        T factor = 1;
        for (T k = 0; k < -digits; ++k) {
            factor *= 10;
        }
        // Trace Round2(1250, -2): factor 100, q = 12, r = 50; 50 >= 100 - 50 holds, so q becomes
        // 13 and the result is 1300. For -1250, q = -12 and r = -50, giving -1300.
        T q = a / factor;
        const T r = a % factor;
        // |r| * 2 >= factor, written so that it cannot overflow
        if ((r < 0 ? -r : r) >= factor - (r < 0 ? -r : r)) {
            q += a < 0 ? -1 : 1;
        }
        // Mul wraps when q * factor passes the int64 range.
        return Mul(q, factor);
    }
};

// Float mode follows IEEE arithmetic: division by zero gives an infinity or NaN rather than
// throwing, so Div, Mod and Pow ignore the offset.
struct FloatOps {
    using T = double;

    static T Load(const Instr& c) { return c.d; }
    static bool Truth(T a) { return a != 0; }
    static T FromBool(bool v) { return v ? 1.0 : 0.0; }

    static T Add(T a, T b) { return a + b; }
    static T Sub(T a, T b) { return a - b; }
    static T Mul(T a, T b) { return a * b; }
    static T Neg(T a) { return -a; }
    static T Div(T a, T b, uint32_t) { return a / b; }
    static T Mod(T a, T b, uint32_t) { return std::fmod(a, b); }
    static T Pow(T a, T b, uint32_t) { return std::pow(a, b); }
    static T Int(int64_t v) { return static_cast<double>(v); }
    // Shift and bit operators convert through ToInt and back: 5.9 & 3 is 5 & 3 = 1, returned as
    // 1.0.
    static T Shl(T a, T n) { return Int(IntOps::Shl(ToInt(a), ToInt(n))); }
    static T Shr(T a, T n) { return Int(IntOps::Shr(ToInt(a), ToInt(n))); }
    static T BitAnd(T a, T b) { return Int(ToInt(a) & ToInt(b)); }
    static T BitOr(T a, T b) { return Int(ToInt(a) | ToInt(b)); }
    static T BitXor(T a, T b) { return Int(ToInt(a) ^ ToInt(b)); }
    static T BitNot(T a) { return Int(~ToInt(a)); }
    static T Sgn(T a) { return a < 0 ? -1.0 : (a > 0 ? 1.0 : a); } // keeps 0, -0 and NaN
    static T Abs(T a) { return std::fabs(a); }
    static T Math(double (*f)(double), T a) { return f(a); }
    // digits comes from a double through ToInt. Positive digits are decimal places: Round2(1.25,
    // 1) scales to 12.5, rounds half away from zero to 13 and divides back to 1.3.
    static T Round2(T a, T digitsValue) {
        const int64_t digits = ToInt(digitsValue);
        if (!std::isfinite(a) || digits == 0) {
            return std::round(a);
        }
        if (digits > 0) {
            // The exponent is capped at 400, which is already past a double's range, so pow yields
            // infinity and scaled is then not finite.
            const double factor = std::pow(10.0, static_cast<double>(digits < 400 ? digits : 400));
            const double scaled = a * factor;
            // beyond a double's precision there is nothing left to round
            return std::isfinite(scaled) ? std::round(scaled) / factor : a;
        }
        // Negative digits round to tens, hundreds and so on: Round2(1234.0, -2) is round(12.34) *
        // 100 = 1200. When 10**-digits overflows to infinity, the result is a zero carrying a's
        // sign.
        const double factor = std::pow(10.0, static_cast<double>(digits > -400 ? -digits : 400));
        return std::isfinite(factor) ? std::round(a / factor) * factor : a * 0.0;
    }
};

// std::sin and the others are overloaded, so these single double(double) functions give Math an
// unambiguous function pointer.
double Sin(double v) {
    return std::sin(v);
}
double Cos(double v) {
    return std::cos(v);
}
double Tan(double v) {
    return std::tan(v);
}
double Asin(double v) {
    return std::asin(v);
}
double Acos(double v) {
    return std::acos(v);
}
double Atan(double v) {
    return std::atan(v);
}
double Exp(double v) {
    return std::exp(v);
}
double Ln(double v) {
    return std::log(v);
}
double Lg(double v) {
    return std::log10(v);
}
double Sqrt(double v) {
    return std::sqrt(v);
}

// Run sends only the math and rounding ops here, while Fold sends every unary op, so the switch
// also covers Neg, BitNot, LogNot and Bool.
template <typename M> typename M::T Unary(Op op, typename M::T a) {
    switch (op) {
    case Op::Neg:
        return M::Neg(a);
    case Op::BitNot:
        return M::BitNot(a);
    case Op::LogNot:
        return M::FromBool(!M::Truth(a));
    case Op::Bool:
        return M::FromBool(M::Truth(a));
    case Op::Sgn:
        return M::Sgn(a);
    case Op::Abs:
        return M::Abs(a);
    case Op::Sin:
        return M::Math(Sin, a);
    case Op::Cos:
        return M::Math(Cos, a);
    case Op::Tan:
        return M::Math(Tan, a);
    case Op::Asin:
        return M::Math(Asin, a);
    case Op::Acos:
        return M::Math(Acos, a);
    case Op::Atan:
        return M::Math(Atan, a);
    case Op::Exp:
        return M::Math(Exp, a);
    case Op::Ln:
        return M::Math(Ln, a);
    case Op::Lg:
        return M::Math(Lg, a);
    case Op::Sqrt:
        return M::Math(Sqrt, a);
    default:
        break;
    }
    // Only Trunc, Floor, Ceil and Round reach this point; in integer mode they are the identity.
    if constexpr (std::is_same_v<typename M::T, int64_t>) {
        return a; // Trunc, Floor, Ceil, Round of an integer
    } else {
        switch (op) {
        case Op::Trunc:
            return std::trunc(a);
        case Op::Floor:
            return std::floor(a);
        case Op::Ceil:
            return std::ceil(a);
        default:
            // Op::Round: std::round rounds halves away from zero, so ROUND(-2.5) is -3.
            return std::round(a);
        }
    }
}

// Fold uses this for every binary op; Run dispatches each op inline. The default branch is Round2,
// the only binary op not listed. In float mode a NaN operand makes every comparison 0 except Ne.
template <typename M> typename M::T Binary(Op op, typename M::T a, typename M::T b, uint32_t at) {
    switch (op) {
    case Op::Add:
        return M::Add(a, b);
    case Op::Sub:
        return M::Sub(a, b);
    case Op::Mul:
        return M::Mul(a, b);
    case Op::Div:
        return M::Div(a, b, at);
    case Op::Mod:
        return M::Mod(a, b, at);
    case Op::Pow:
        return M::Pow(a, b, at);
    case Op::Shl:
        return M::Shl(a, b);
    case Op::Shr:
        return M::Shr(a, b);
    case Op::BitAnd:
        return M::BitAnd(a, b);
    case Op::BitOr:
        return M::BitOr(a, b);
    case Op::BitXor:
        return M::BitXor(a, b);
    case Op::Eq:
        return M::FromBool(a == b);
    case Op::Ne:
        return M::FromBool(a != b);
    case Op::Lt:
        return M::FromBool(a < b);
    case Op::Gt:
        return M::FromBool(a > b);
    case Op::Le:
        return M::FromBool(a <= b);
    case Op::Ge:
        return M::FromBool(a >= b);
    default:
        return M::Round2(a, b);
    }
}

// ---------------------------------------------------------------------------------------------------
// Parsing: precedence climbing that emits the program as it goes; constants fold when an operator's
// operands are constants just emitted.

enum class Tok : uint8_t {
    End,
    Number,
    Name,
    LParen,
    RParen,
    Comma,
    Question,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Shl,
    Shr,
    Lt,
    Gt,
    Le,
    Ge,
    Eq,
    Ne,
    Amp,
    Pipe,
    Caret,
    AndAnd,
    OrOr,
    Tilde,
    Bang,
};

struct Token {
    Tok kind = Tok::End;
    size_t offset = 0;
    size_t length = 0;
    int64_t i = 0;
    double d = 0;
};

// Pairs a token's binary precedence with the Op it compiles to; for && and || the Op is the
// short-circuit jump.
struct BinaryInfo {
    int precedence; // 0: not a binary operator
    Op op;
};

// A higher precedence binds tighter, from || (1) up to ** (11). Example: a + b << 2 parses as (a +
// b) << 2 because + is 9 and << is 8; & sits below = and <> as in C.
BinaryInfo BinaryOf(Tok t) {
    switch (t) {
    case Tok::OrOr:
        return {1, Op::OrJump};
    case Tok::AndAnd:
        return {2, Op::AndJump};
    case Tok::Pipe:
        return {3, Op::BitOr};
    case Tok::Caret:
        return {4, Op::BitXor};
    case Tok::Amp:
        return {5, Op::BitAnd};
    case Tok::Eq:
        return {6, Op::Eq};
    case Tok::Ne:
        return {6, Op::Ne};
    case Tok::Lt:
        return {7, Op::Lt};
    case Tok::Gt:
        return {7, Op::Gt};
    case Tok::Le:
        return {7, Op::Le};
    case Tok::Ge:
        return {7, Op::Ge};
    case Tok::Shl:
        return {8, Op::Shl};
    case Tok::Shr:
        return {8, Op::Shr};
    case Tok::Plus:
        return {9, Op::Add};
    case Tok::Minus:
        return {9, Op::Sub};
    case Tok::Star:
        return {10, Op::Mul};
    case Tok::Slash:
        return {10, Op::Div};
    case Tok::Percent:
        return {10, Op::Mod};
    case Tok::Power:
        return {11, Op::Pow};
    default:
        return {0, Op::End};
    }
}
// ParseBinary compares against this to make ** right-associative.
constexpr int kPowerPrecedence = 11;

struct Function {
    const char* name;
    Op op;
};
// Names are matched case-insensitively by EqualsUpper, so the entries must stay uppercase; ROUND
// also accepts a second argument.
constexpr std::array<Function, 17> kFunctions{{
    {"SGN", Op::Sgn},
    {"NEG", Op::Neg},
    {"ABS", Op::Abs},
    {"SIN", Op::Sin},
    {"COS", Op::Cos},
    {"TAN", Op::Tan},
    {"ASIN", Op::Asin},
    {"ACOS", Op::Acos},
    {"ATAN", Op::Atan},
    {"EXP", Op::Exp},
    {"LN", Op::Ln},
    {"LG", Op::Lg},
    {"SQRT", Op::Sqrt},
    {"TRUNC", Op::Trunc},
    {"FLOOR", Op::Floor},
    {"CEIL", Op::Ceil},
    {"ROUND", Op::Round},
}};

// Folds only ASCII a-z to uppercase and requires equal length: "sqrt" matches "SQRT", "sqrtx" does
// not.
bool EqualsUpper(std::string_view text, const char* upper) {
    size_t k = 0;
    for (; upper[k] != '\0'; ++k) {
        if (k >= text.size()) {
            return false;
        }
        char c = text[k];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[k]) {
            return false;
        }
    }
    return k == text.size();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// '.' starts a name, so a dotted name is one Name token; Advance tests for a number first, so ".5"
// is a number and ".a" a name.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c);
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// -1 marks a non-hex character and ends the hexadecimal loop in LexNumber.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parser recursion bound (each level a few small frames), far above any real formula.
constexpr int kMaxNesting = 400;

} // namespace

// The Compiler's string_view and every error offset refer to text, so text is stored before
// compiling; a copied Formula copies the whole Program.
struct Formula::Program {
    std::string text;
    // Names in order of first appearance; a Var instruction's arg is an index here and into the
    // values span passed at evaluation.
    std::vector<std::string> variables;
    std::vector<Instr> code;
};

namespace {

// Single-pass compiler: the lexer keeps one lookahead token in mTok, and the grammar methods
// append straight into the Program's code vector, folding constants as they go. mDepth tracks how
// many values the emitted code will have on the evaluation stack, and mNesting tracks the parser's
// recursion.
class Compiler {
public:
    Compiler(std::string_view text, std::span<const std::string> boundNames,
             std::vector<std::string>& variables, std::vector<Instr>& code)
        : mText(text), mBound(boundNames), mVariables(variables), mCode(code) {}

    // Input that is empty or only whitespace is rejected before parsing; a stray ')' after a
    // complete expression gets its own message.
    void Run() {
        Advance();
        if (mTok.kind == Tok::End) {
            throw FormulaError("empty formula", mTok.offset);
        }
        ParseExpression();
        if (mTok.kind == Tok::RParen) {
            throw FormulaError("')' without '('", mTok.offset);
        }
        if (mTok.kind != Tok::End) {
            throw FormulaError("operator expected before " + Describe(mTok), mTok.offset);
        }
        Instr end;
        end.op = Op::End;
        mCode.push_back(end);
    }

private:
    std::string Describe(const Token& t) const {
        if (t.kind == Tok::End) {
            return "the end";
        }
        return "'" + std::string(mText.substr(t.offset, t.length)) + "'";
    }

    // --- lexer ---------------------------------------------------------------------------------------
    void Advance() {
        size_t p = mPos;
        while (p < mText.size() && IsSpace(mText[p])) {
            ++p;
        }
        mTok = Token{};
        mTok.offset = p;
        if (p >= mText.size()) {
            mPos = p;
            mTok.kind = Tok::End;
            return;
        }
        const char c = mText[p];
        const char n = p + 1 < mText.size() ? mText[p + 1] : '\0';
        if (IsDigit(c) || (c == '.' && IsDigit(n))) {
            LexNumber(p);
            return;
        }
        if (IsNameStart(c)) {
            size_t e = p;
            while (e < mText.size() && IsNameChar(mText[e])) {
                ++e;
            }
            SetToken(Tok::Name, p, e - p);
            return;
        }
        // Chooses the two-character token when the next character matches, e.g. "**" for Power
        // against "*" for Star.
        auto two = [&](char second, Tok pair, Tok single) {
            if (n == second) {
                SetToken(pair, p, 2);
            } else {
                SetToken(single, p, 1);
            }
        };
        switch (c) {
        case '(':
            SetToken(Tok::LParen, p, 1);
            return;
        case ')':
            SetToken(Tok::RParen, p, 1);
            return;
        case ',':
            SetToken(Tok::Comma, p, 1);
            return;
        case '?':
            SetToken(Tok::Question, p, 1);
            return;
        case ':':
            SetToken(Tok::Colon, p, 1);
            return;
        case '+':
            SetToken(Tok::Plus, p, 1);
            return;
        case '-':
            SetToken(Tok::Minus, p, 1);
            return;
        case '*':
            two('*', Tok::Power, Tok::Star);
            return;
        case '/':
            SetToken(Tok::Slash, p, 1);
            return;
        case '%':
            SetToken(Tok::Percent, p, 1);
            return;
        // A single '=' is equality; inequality is spelled "<>" below.
        case '=':
            SetToken(Tok::Eq, p, 1);
            return;
        case '^':
            SetToken(Tok::Caret, p, 1);
            return;
        case '~':
            SetToken(Tok::Tilde, p, 1);
            return;
        case '!':
            SetToken(Tok::Bang, p, 1);
            return;
        case '&':
            two('&', Tok::AndAnd, Tok::Amp);
            return;
        case '|':
            two('|', Tok::OrOr, Tok::Pipe);
            return;
        // Checked in this order: "<>", "<<", "<=", then "<".
        case '<':
            if (n == '>') {
                SetToken(Tok::Ne, p, 2);
            } else if (n == '<') {
                SetToken(Tok::Shl, p, 2);
            } else {
                two('=', Tok::Le, Tok::Lt);
            }
            return;
        case '>':
            if (n == '>') {
                SetToken(Tok::Shr, p, 2);
            } else {
                two('=', Tok::Ge, Tok::Gt);
            }
            return;
        default:
            break;
        }
        // Printable ASCII is quoted in the message; any other byte is shown in hex such as 0x80.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            throw FormulaError(std::string("unexpected character '") + c + "'", p);
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", u);
        throw FormulaError(std::string("unexpected byte ") + hex, p);
    }

    void SetToken(Tok kind, size_t at, size_t length) {
        mTok.kind = kind;
        mTok.offset = at;
        mTok.length = length;
        mPos = at + length;
    }

    // Lexes a hexadecimal or decimal literal at p into both payloads, then rejects a literal
    // followed directly by a name character, e.g. "12ab" or "0x1g".
    void LexNumber(size_t p) {
        const size_t size = mText.size();
        size_t e = p;
        int64_t i = 0;
        double d = 0;
        if (mText[p] == '0' && p + 1 < size && (mText[p + 1] == 'x' || mText[p + 1] == 'X')) {
            e = p + 2;
            uint64_t bits = 0;
            // Leading zeros do not count, so "0x0000000000000000FF" is accepted while seventeen
            // significant digits are not; bits silently lose high digits in the loop, which is why
            // the count is checked afterwards.
            int significant = 0;
            while (e < size && HexValue(mText[e]) >= 0) {
                if (bits != 0 || mText[e] != '0') {
                    ++significant;
                }
                bits = (bits << 4) | static_cast<uint64_t>(HexValue(mText[e]));
                ++e;
            }
            if (e == p + 2) {
                throw FormulaError("hexadecimal number without digits", p);
            }
            if (significant > 16) {
                throw FormulaError("hexadecimal number wider than 64 bits", p);
            }
            // The double payload comes from the wrapped integer, so 0xFFFFFFFFFFFFFFFF is -1 in
            // integer mode and -1.0 in float mode.
            i = static_cast<int64_t>(bits);
            d = static_cast<double>(i);
        } else {
            bool integral = true;
            while (e < size && IsDigit(mText[e])) {
                ++e;
            }
            if (e < size && mText[e] == '.') {
                integral = false;
                ++e;
                while (e < size && IsDigit(mText[e])) {
                    ++e;
                }
            }
            // An 'e' without digits after it, with or without a sign, is not consumed; the
            // name-character check below then rejects "1e" as malformed.
            if (e < size && (mText[e] == 'e' || mText[e] == 'E')) {
                size_t x = e + 1;
                if (x < size && (mText[x] == '+' || mText[x] == '-')) {
                    ++x;
                }
                if (x < size && IsDigit(mText[x])) {
                    integral = false;
                    e = x;
                    while (e < size && IsDigit(mText[e])) {
                        ++e;
                    }
                }
            }
            const char* first = mText.data() + p;
            const char* last = mText.data() + e;
            const auto parsed = std::from_chars(first, last, d, std::chars_format::general);
            // Out-of-range text is still a number: OutOfRange picks infinity or zero.
            if (parsed.ec == std::errc::result_out_of_range) {
                d = OutOfRange(mText.substr(p, e - p));
            } else if (parsed.ec != std::errc() || parsed.ptr != last) {
                throw FormulaError("malformed number", p);
            }
            // Only a literal with no '.' and no exponent takes its digits exactly; the check stops
            // as soon as whole * 10 + digit would pass 2**64 - 1.
            uint64_t whole = 0;
            bool fits = integral;
            for (size_t k = p; fits && k < e; ++k) {
                const uint64_t digit = static_cast<uint64_t>(mText[k] - '0');
                if (whole > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                    fits = false;
                }
                whole = whole * 10 + digit;
            }
            // An integer literal up to 2**64 - 1 wraps like a bit pattern in integer mode (so that
            // -9223372036854775808 is INT64_MIN); anything else is truncated toward zero.
            i = fits ? static_cast<int64_t>(whole) : ToInt(d);
        }
        if (e < size && IsNameChar(mText[e])) {
            throw FormulaError("malformed number", p);
        }
        SetToken(Tok::Number, p, e - p);
        mTok.i = i;
        mTok.d = d;
    }

    // from_chars leaves the value alone when it is out of range: tell overflow from underflow.
    static double OutOfRange(std::string_view number) {
        const size_t exponent = number.find_first_of("eE");
        if (exponent != std::string_view::npos && exponent + 1 < number.size() &&
            number[exponent + 1] == '-') {
            return 0.0;
        }
        for (const char c : number.substr(0, number.find_first_of(".eE"))) {
            if (c != '0') {
                return std::numeric_limits<double>::infinity();
            }
        }
        return 0.0;
    }

    // --- emitting ------------------------------------------------------------------------------------
    size_t Emit(Op op, uint32_t arg = 0) {
        Instr instr;
        instr.op = op;
        instr.arg = arg;
        mCode.push_back(instr);
        return mCode.size() - 1;
    }

    // Counts one more value on the evaluation stack; Run's stack is a fixed array of MaxStackDepth
    // slots, so a program needing more is rejected here at compile time.
    void Push(size_t at) {
        if (++mDepth > static_cast<int>(Formula::MaxStackDepth)) {
            throw FormulaError("formula nested too deeply", at);
        }
    }

    void EmitConst(int64_t i, double d, size_t at) {
        Push(at);
        Instr instr;
        instr.op = Op::Const;
        instr.i = i;
        instr.d = d;
        mCode.push_back(instr);
    }

    // The bound check lets callers pass an index one past the end.
    bool IsConstAt(size_t at) const { return at < mCode.size() && mCode[at].op == Op::Const; }

    // Both modes' results of op over the constants at args.. (one or two); false when the integer mode
    // would throw, which then happens at evaluation.
    bool Fold(Op op, size_t args, int count, uint32_t at) {
        if (mCode.size() != args + static_cast<size_t>(count)) {
            return false;
        }
        for (int k = 0; k < count; ++k) {
            if (!IsConstAt(args + static_cast<size_t>(k))) {
                return false;
            }
        }
        const Instr a = mCode[args];
        Instr result;
        result.op = Op::Const;
        if (count == 1) {
            result.i = Unary<IntOps>(op, a.i);
            result.d = Unary<FloatOps>(op, a.d);
        } else {
            const Instr b = mCode[args + 1];
            try {
                result.i = Binary<IntOps>(op, a.i, b.i, at);
            } catch (const FormulaError&) {
                return false;
            }
            result.d = Binary<FloatOps>(op, a.d, b.d, at);
        }
        mCode.resize(args);
        mCode.push_back(result);
        return true;
    }

    // An unfolded unary op leaves the stack depth unchanged, so mDepth is not touched.
    void EmitUnary(Op op, size_t operand, uint32_t at) {
        if (!Fold(op, operand, 1, at)) {
            Emit(op, at);
        }
    }

    // Two operands become one result, hence the decrement. rhs == lhs + 1 means the left operand
    // is a single instruction, the only shape Fold can replace.
    void EmitBinary(Op op, size_t lhs, size_t rhs, uint32_t at) {
        --mDepth;
        if (rhs == lhs + 1 && Fold(op, lhs, 2, at)) {
            return;
        }
        Emit(op, at);
    }

    // The distance reaches the next instruction to be emitted; Run adds arg - 1 and its loop adds
    // one more, landing exactly at jump + arg.
    void PatchJump(size_t jump) { mCode[jump].arg = static_cast<uint32_t>(mCode.size() - jump); }

    // A constant whose truth is the same in both modes (0.5 is false in integer mode).
    int ConstTruth(size_t at) const {
        const bool i = mCode[at].i != 0;
        const bool d = mCode[at].d != 0;
        return i == d ? (i ? 1 : 0) : -1;
    }

    // --- grammar -------------------------------------------------------------------------------------
    struct Nest {
        explicit Nest(Compiler& c) : compiler(c) {
            if (++compiler.mNesting > kMaxNesting) {
                throw FormulaError("formula nested too deeply", compiler.mTok.offset);
            }
        }
        ~Nest() { --compiler.mNesting; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        Compiler& compiler;
    };

    // conditional: binary [ '?' conditional ':' conditional ]
    void ParseExpression() {
        Nest nest(*this);
        const size_t cond = mCode.size();
        ParseBinary(1);
        if (mTok.kind != Tok::Question) {
            return;
        }
        const size_t question = mTok.offset;
        Advance();
        const size_t jumpIfFalse = Emit(Op::JumpIfFalse);
        // JumpIfFalse pops the condition.
        --mDepth;
        const size_t thenStart = mCode.size();
        ParseExpression();
        if (mTok.kind != Tok::Colon) {
            throw FormulaError("':' expected for the '?' at offset " + std::to_string(question) + ", found " +
                                   Describe(mTok),
                               mTok.offset);
        }
        Advance();
        const size_t jump = Emit(Op::Jump);
        // Only one branch runs, so the else-branch's value takes the same stack slot the
        // then-branch's value took.
        --mDepth;
        const size_t elseStart = mCode.size();
        PatchJump(jumpIfFalse);
        ParseExpression();
        PatchJump(jump);
        // With a single constant condition, only the chosen branch is kept. Example "1 ? 5 : 7":
        // Const 1, JumpIfFalse, Const 5, Jump, Const 7 is cut from Jump onward, then the condition
        // and JumpIfFalse, leaving Const 5. The later range is erased first so the earlier indices
        // stay valid, and jumps inside the kept branch are relative, so they still hold.
        if (jumpIfFalse == cond + 1 && IsConstAt(cond)) {
            const int truth = ConstTruth(cond);
            using Diff = std::vector<Instr>::difference_type;
            if (truth == 1) {
                mCode.erase(mCode.begin() + static_cast<Diff>(jump), mCode.end());
                mCode.erase(mCode.begin() + static_cast<Diff>(cond),
                            mCode.begin() + static_cast<Diff>(thenStart));
            } else if (truth == 0) {
                mCode.erase(mCode.begin() + static_cast<Diff>(cond),
                            mCode.begin() + static_cast<Diff>(elseStart));
            }
        }
    }

    // Precedence climbing: each operator of at least minPrecedence is consumed, and its right side
    // is parsed at one level higher, which makes it left-associative. Trace "8-3-2": the right
    // side of the first '-' is just 3, Sub is emitted, then the loop takes the second '-', giving
    // (8-3)-2 = 3.
    void ParseBinary(int minPrecedence) {
        Nest nest(*this);
        const size_t lhs = mCode.size();
        ParseUnary();
        for (;;) {
            const BinaryInfo info = BinaryOf(mTok.kind);
            if (info.precedence < minPrecedence || info.precedence == 0) {
                return;
            }
            const uint32_t at = static_cast<uint32_t>(mTok.offset);
            Advance();
            // Short-circuit layout: lhs, AndJump or OrJump, rhs, Bool; the jump is patched to land
            // after Bool.
            if (info.op == Op::AndJump || info.op == Op::OrJump) {
                const size_t jump = Emit(info.op, at);
                // Falling through pops lhs, and the jump path leaves one value in the same slot
                // that rhs then fills.
                --mDepth;
                const size_t rhs = mCode.size();
                ParseBinary(info.precedence + 1);
                // Bool turns rhs into 0 or 1, so both paths yield only 0 or 1.
                Emit(Op::Bool, at);
                PatchJump(jump);
                // rhs + 2 == size means rhs is one Const followed by the Bool; both sides must be
                // single constants with the same truth in both modes.
                if (jump == lhs + 1 && IsConstAt(lhs) && rhs + 2 == mCode.size() && IsConstAt(rhs)) {
                    const int a = ConstTruth(lhs);
                    const int b = ConstTruth(rhs);
                    if (a >= 0 && b >= 0) {
                        const bool value = info.op == Op::AndJump ? (a && b) : (a || b);
                        mCode.resize(lhs);
                        // lhs's count is undone here because EmitConst counts the folded result
                        // again.
                        --mDepth;
                        EmitConst(value ? 1 : 0, value ? 1.0 : 0.0, at);
                    }
                }
                continue;
            }
            const size_t rhs = mCode.size();
            // ** is right-associative: its right operand may hold another **
            ParseBinary(info.precedence == kPowerPrecedence ? info.precedence : info.precedence + 1);
            EmitBinary(info.op, lhs, rhs, at);
        }
    }

    // Prefix operators bind tighter than every binary operator, so "-2 ** 2" is (-2) ** 2 = 4; a
    // unary '+' emits nothing.
    void ParseUnary() {
        Nest nest(*this);
        const uint32_t at = static_cast<uint32_t>(mTok.offset);
        Op op = Op::End;
        switch (mTok.kind) {
        case Tok::Minus:
            op = Op::Neg;
            break;
        case Tok::Tilde:
            op = Op::BitNot;
            break;
        case Tok::Bang:
            op = Op::LogNot;
            break;
        case Tok::Plus:
            Advance();
            ParseUnary();
            return;
        default:
            ParsePrimary();
            return;
        }
        Advance();
        const size_t operand = mCode.size();
        ParseUnary();
        EmitUnary(op, operand, at);
    }

    void ParsePrimary() {
        const Token t = mTok;
        switch (t.kind) {
        case Tok::Number:
            Advance();
            EmitConst(t.i, t.d, t.offset);
            return;
        case Tok::LParen: {
            Advance();
            ParseExpression();
            if (mTok.kind != Tok::RParen) {
                throw FormulaError("')' expected for the '(' at offset " + std::to_string(t.offset) +
                                       ", found " + Describe(mTok),
                                   mTok.offset);
            }
            Advance();
            return;
        }
        case Tok::Name:
            ParseName(t);
            return;
        case Tok::End:
            throw FormulaError("operand expected at the end", t.offset);
        default:
            throw FormulaError("operand expected before " + Describe(t), t.offset);
        }
    }

    // A name followed by '(' is a function call. PI and E, matched case-sensitively, are constants
    // unless listed in the bound names; in integer mode they read 3 and 2. Repeated names share
    // one variable index.
    void ParseName(const Token& t) {
        const std::string_view name = mText.substr(t.offset, t.length);
        Advance();
        if (mTok.kind == Tok::LParen) {
            ParseCall(name, t.offset);
            return;
        }
        bool bound = false;
        for (const std::string& b : mBound) {
            bound = bound || b == name;
        }
        if (!bound && name == "PI") {
            EmitConst(3, 3.14159265358979323846, t.offset);
            return;
        }
        if (!bound && name == "E") {
            EmitConst(2, 2.71828182845904523536, t.offset);
            return;
        }
        size_t index = 0;
        while (index < mVariables.size() && mVariables[index] != name) {
            ++index;
        }
        if (index == mVariables.size()) {
            mVariables.emplace_back(name);
        }
        Push(t.offset);
        Emit(Op::Var, static_cast<uint32_t>(index));
    }

    // Every entry is tried, but the names differ, so at most one matches. The arity is checked
    // only after all arguments are parsed; "()" gives a count of 0 and is rejected below.
    void ParseCall(std::string_view name, size_t at) {
        const Function* function = nullptr;
        for (const Function& f : kFunctions) {
            if (EqualsUpper(name, f.name)) {
                function = &f;
            }
        }
        if (function == nullptr) {
            throw FormulaError("unknown function '" + std::string(name) + "'", at);
        }
        Advance(); // (
        const size_t args = mCode.size();
        int count = 0;
        if (mTok.kind != Tok::RParen) {
            for (;;) {
                ParseExpression();
                ++count;
                if (mTok.kind != Tok::Comma) {
                    break;
                }
                Advance();
            }
        }
        if (mTok.kind != Tok::RParen) {
            throw FormulaError("')' or ',' expected in the arguments of " + std::string(function->name) +
                                   ", found " + Describe(mTok),
                               mTok.offset);
        }
        Advance();
        const uint32_t offset = static_cast<uint32_t>(at);
        if (function->op == Op::Round && count == 2) {
            // args + 1 is the second argument's start only when the first argument is a single
            // instruction; otherwise EmitBinary simply does not fold.
            EmitBinary(Op::Round2, args, args + 1, offset);
            return;
        }
        if (count != 1) {
            throw FormulaError(std::string(function->name) +
                                   (function->op == Op::Round ? " takes 1 or 2 arguments, not "
                                                              : " takes 1 argument, not ") +
                                   std::to_string(count),
                               at);
        }
        EmitUnary(function->op, args, offset);
    }

    std::string_view mText;
    std::span<const std::string> mBound;
    std::vector<std::string>& mVariables;
    std::vector<Instr>& mCode;
    // The position where the next token is lexed; mTok is the current lookahead token.
    size_t mPos = 0;
    Token mTok;
    // Values the emitted code holds on the stack at this point of the program, checked against
    // MaxStackDepth by Push.
    int mDepth = 0;
    int mNesting = 0;
};

// Stack machine over one mode's operations. Extra values beyond the variable count are ignored;
// too few throw before any instruction runs.
template <typename M>
typename M::T Run(const std::vector<Instr>& code, size_t variables, std::span<const typename M::T> values) {
    using T = typename M::T;
    if (values.size() < variables) {
        throw FormulaError(
            std::to_string(values.size()) + " values for " + std::to_string(variables) + " variables", 0);
    }
    std::array<T, Formula::MaxStackDepth> stack;
    // Starts one slot below the array, so the first push lands on index 0.
    T* top = stack.data() - 1; // the topmost value
    const T* vars = values.data();
    for (const Instr* ip = code.data();; ++ip) {
        switch (ip->op) {
        case Op::End:
            // A compiled program leaves exactly one value on the stack when it reaches End.
            return *top;
        case Op::Const:
            *++top = M::Load(*ip);
            break;
        case Op::Var:
            *++top = vars[ip->arg];
            break;
        case Op::Neg:
            *top = M::Neg(*top);
            break;
        case Op::BitNot:
            *top = M::BitNot(*top);
            break;
        case Op::LogNot:
            *top = M::FromBool(!M::Truth(*top));
            break;
        case Op::Bool:
            *top = M::FromBool(M::Truth(*top));
            break;
        case Op::Sgn:
        case Op::Abs:
        case Op::Sin:
        case Op::Cos:
        case Op::Tan:
        case Op::Asin:
        case Op::Acos:
        case Op::Atan:
        case Op::Exp:
        case Op::Ln:
        case Op::Lg:
        case Op::Sqrt:
        case Op::Trunc:
        case Op::Floor:
        case Op::Ceil:
        case Op::Round:
            *top = Unary<M>(ip->op, *top);
            break;
        case Op::Add:
            --top;
            top[0] = M::Add(top[0], top[1]);
            break;
        case Op::Sub:
            --top;
            top[0] = M::Sub(top[0], top[1]);
            break;
        case Op::Mul:
            --top;
            top[0] = M::Mul(top[0], top[1]);
            break;
        case Op::Div:
            --top;
            top[0] = M::Div(top[0], top[1], ip->arg);
            break;
        case Op::Mod:
            --top;
            top[0] = M::Mod(top[0], top[1], ip->arg);
            break;
        case Op::Pow:
            --top;
            top[0] = M::Pow(top[0], top[1], ip->arg);
            break;
        case Op::Shl:
            --top;
            top[0] = M::Shl(top[0], top[1]);
            break;
        case Op::Shr:
            --top;
            top[0] = M::Shr(top[0], top[1]);
            break;
        case Op::BitAnd:
            --top;
            top[0] = M::BitAnd(top[0], top[1]);
            break;
        case Op::BitOr:
            --top;
            top[0] = M::BitOr(top[0], top[1]);
            break;
        case Op::BitXor:
            --top;
            top[0] = M::BitXor(top[0], top[1]);
            break;
        case Op::Eq:
            --top;
            top[0] = M::FromBool(top[0] == top[1]);
            break;
        case Op::Ne:
            --top;
            top[0] = M::FromBool(top[0] != top[1]);
            break;
        case Op::Lt:
            --top;
            top[0] = M::FromBool(top[0] < top[1]);
            break;
        case Op::Gt:
            --top;
            top[0] = M::FromBool(top[0] > top[1]);
            break;
        case Op::Le:
            --top;
            top[0] = M::FromBool(top[0] <= top[1]);
            break;
        case Op::Ge:
            --top;
            top[0] = M::FromBool(top[0] >= top[1]);
            break;
        case Op::Round2:
            --top;
            top[0] = M::Round2(top[0], top[1]);
            break;
        case Op::Jump:
            // The loop's ++ip supplies the final step of the jump.
            ip += ip->arg - 1;
            break;
        case Op::JumpIfFalse:
            // The condition is popped whether or not the jump is taken.
            if (!M::Truth(*top--)) {
                ip += ip->arg - 1;
            }
            break;
        // False: lhs becomes 0 and rhs with its Bool is skipped; true: lhs is popped and rhs
        // decides the result.
        case Op::AndJump:
            if (!M::Truth(*top)) {
                *top = M::FromBool(false);
                ip += ip->arg - 1;
            } else {
                --top;
            }
            break;
        case Op::OrJump:
            if (M::Truth(*top)) {
                *top = M::FromBool(true);
                ip += ip->arg - 1;
            } else {
                --top;
            }
            break;
        }
    }
}

} // namespace

// With no bound names, PI and E always compile as constants.
Formula Formula::Compile(std::string_view text) {
    return Compile(text, {});
}

// Compile errors propagate as FormulaError and no Formula is returned; shrink_to_fit trims the
// vector built up instruction by instruction.
Formula Formula::Compile(std::string_view text, std::span<const std::string> boundNames) {
    auto program = std::make_unique<Program>();
    program->text = std::string(text);
    Compiler(program->text, boundNames, program->variables, program->code).Run();
    program->code.shrink_to_fit();
    Formula formula;
    formula.mProgram = std::move(program);
    return formula;
}

Formula::Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;
// A deep copy: each Formula owns its Program, and copying a default-constructed Formula leaves the
// copy empty too.
Formula::Formula(const Formula& other)
    : mProgram(other.mProgram ? std::make_unique<Program>(*other.mProgram) : nullptr) {}
Formula& Formula::operator=(const Formula& other) {
    if (this != &other) {
        mProgram = other.mProgram ? std::make_unique<Program>(*other.mProgram) : nullptr;
    }
    return *this;
}
Formula::~Formula() = default;

// A default-constructed Formula returns a function-local static empty vector, so a reference can
// always be returned.
const std::vector<std::string>& Formula::Variables() const {
    static const std::vector<std::string> none;
    return mProgram ? mProgram->variables : none;
}

const std::string& Formula::Text() const {
    static const std::string none;
    return mProgram ? mProgram->text : none;
}

// values are indexed in Variables() order; throws on a default-constructed Formula, too few
// values, or division, modulo or a negative power of zero.
int64_t Formula::EvaluateInteger(std::span<const int64_t> values) const {
    if (!mProgram) {
        throw FormulaError("empty formula", 0);
    }
    return Run<IntOps>(mProgram->code, mProgram->variables.size(), values);
}

// In float mode only a default-constructed Formula or too few values throw; division by zero gives
// an infinity or NaN.
double Formula::EvaluateFloat(std::span<const double> values) const {
    if (!mProgram) {
        throw FormulaError("empty formula", 0);
    }
    return Run<FloatOps>(mProgram->code, mProgram->variables.size(), values);
}

} // namespace genicam
