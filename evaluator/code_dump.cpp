// The listing of compiled block code (evaluator/code_dump.hpp): one line
// per block, site and instruction. The instruction names come from the
// list of instructions itself (code_ops.def).
#include "evaluator/code_dump.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "datatypes/text.hpp"
#include "evaluator/fast_ops.hpp"
#include "platform/os.hpp"
#include "runtime/actions.hpp"
#include "runtime/context.hpp"
#include "runtime/symbols.hpp"
#include "runtime/system.hpp"

namespace qel::compile {

namespace {

// One name per CODE_OP entry of code_ops.def, in that file's order, so that op_name can index this
// table by an Op's value; the assert below stops the build when the count differs from OP_COUNT.
const char* const op_names[] = {
#define CODE_OP(name) #name,
#include "evaluator/code_ops.def"
#undef CODE_OP
};
static_assert(std::size(op_names) == OP_COUNT);

// Indexed by the kind's value with no range check at run time; the assert keeps exactly one name
// per kind, from the first through Reduce.
const char* kind_name(SiteKind k) {
    static const char* const names[] = {"function", "native", "if",     "either",  "unless",
                                        "infix",    "set",    "while",  "until",   "loop",
                                        "forever",  "repeat", "foreach", "field",  "set-path",
                                        "any",      "all",    "reduce"};
    static_assert(std::size(names) == static_cast<size_t>(SiteKind::Reduce) + 1);
    return names[static_cast<size_t>(k)];
}

// Unlike kind_name, this checks the range and answers "?": right_reach casts a raw instruction
// field to Reach, so any number can arrive here.
const char* reach_name(Reach r) {
    static const char* const names[] = {"const", "global", "local", "word", "compared"};
    static_assert(std::size(names) == static_cast<size_t>(Reach::Compared) + 1);
    return static_cast<size_t>(r) < std::size(names) ? names[static_cast<size_t>(r)] : "?";
}

// Longest molded value shown, in characters.
constexpr int32_t SHORT_MOLD = 40;

// The value molded on one line, cut with "..." past SHORT_MOLD.
std::string short_mold(const Cell& v) {
    // Eight characters over the limit leave room for the mold that runs past SHORT_MOLD before it
    // is cut.
    const node_t out = text::make_buffer(SHORT_MOLD + 8);
    const int32_t left = actions::mold(&v, out, {.flat = true, .part = true}, SHORT_MOLD, 0);
    std::string s = text::to_utf8(out);
    // A count of zero or less left by mold is taken to mean it stopped at the limit, so the text
    // is marked as cut.
    if (left <= 0) s += "...";
    return s;
}

// A global word by its index: its name.
std::string global_name(uint32_t index) {
    // The name is shown after a quote mark, so a global index in the listing can be told apart
    // from a plain number.
    const Cell* w = context::word_at(context::global, index);
    return std::string("'") + symbol::name(word_symbol(*w));
}

// How an operation with an integer step reads its right operand (b, and
// c for a word reached by index).
std::string right_reach(const Ins& i) {
    // b holds the Reach of the right operand. c is shown as a global's name for Global, as a
    // number for Local, and not at all for the other reaches.
    const auto r = static_cast<Reach>(i.b);
    std::string s = std::string("b=") + reach_name(r);
    if (r == Reach::Global) s += " c=" + global_name(i.c);
    else if (r == Reach::Local) s += " c=" + std::to_string(i.c);
    return s;
}

// Spells a test's comparison bits in a fixed order: TEST_LESS|TEST_EQUAL gives "<=". TEST_NONE
// alone gives " none" with its leading space, and no bits at all gives "never".
std::string orders(uint32_t bits) {
    std::string s;
    if (bits & TEST_LESS) s += "<";
    if (bits & TEST_EQUAL) s += "=";
    if (bits & TEST_GREATER) s += ">";
    if (bits & TEST_NONE) s += " none";
    return s.empty() ? "never" : s;
}

// Whether an instruction's a is the number of its site.
bool names_site(Op op) {
    // The ops listed here use a for something other than a site, so operands prints it as a plain
    // field; every other op gets it as sN.
    switch (op) {
    case Op::Expr:
    case Op::Const:
    case Op::Global:
    case Op::Local:
    case Op::Word:
    case Op::GetWord:
    case Op::Walk1:
    case Op::NotOp:
    case Op::Pos:
    case Op::Next:
    case Op::Enter:
    case Op::EnterPos:
    case Op::Leave:
    case Op::LeaveJump:
    case Op::LeaveOpEnd:
    case Op::Jump:
    case Op::Return:
    case Op::LoopTest:
    case Op::CondsTest:
    case Op::Resume: return false;
    default: return true;
    }
}

// The operands of an instruction: its site as sN, the other fields of a
// to e that are set by their numbers, but global indexes by name and
// packed fields spelled out.
std::string operands(const Ins& i) {
    // A field whose value is 0 is left out; each piece starts with a space.
    const auto field = [](const char* name, uint32_t v) {
        return v ? std::string(" ") + name + "=" + std::to_string(v) : std::string();
    };
    const std::string a = names_site(i.op) ? " s" + std::to_string(i.a) : field("a", i.a);
    const std::string b = field("b", i.b), c = field("c", i.c), d = field("d", i.d);
    // e values 0 to 2 name the fused step: 0 prints nothing, 1 "branch", 2 "while-test"; larger
    // values print as numbers.
    const char* fused[] = {"", " e=branch", " e=while-test"};
    const std::string e = i.e < 3 ? fused[i.e] : field("e", i.e);
    std::string s;
    switch (i.op) {
    case Op::Global: s = " a=" + global_name(i.a); break;
    case Op::Local: s = " a=" + std::to_string(i.a); break;
    case Op::GetWord: s = " " + right_reach(i); break;
    case Op::Arith: s = a + " " + right_reach(i) + e; break;
    case Op::LocalArith: s = a + " " + right_reach(i) + " d=" + std::to_string(i.d) + e; break;
    case Op::GlobalArith: s = a + " " + right_reach(i) + " d=" + global_name(i.d) + e; break;
    case Op::TestBranch:
        // d is a global's index when c carries TEST_GLOBAL, otherwise a plain number.
        s = a + " c=" + orders(i.c) + " d=" + (i.c & TEST_GLOBAL ? global_name(i.d) : std::to_string(i.d));
        break;
    case Op::CondTest: {
        // cond_index takes the variable's index out of e; the same e also carries the order and
        // TEST_GLOBAL bits.
        const uint32_t index = cond_index(i.e);
        s = a + b + c + d + " e=" + orders(i.e) + " " +
            (i.e & TEST_GLOBAL ? global_name(index) : "local " + std::to_string(index));
        break;
    }
    case Op::Key:
    case Op::SetKeyEnd: s = a + " " + right_reach(i); break;
    case Op::SetOne:
    case Op::SetNat:
    case Op::SetOpNat:
    case Op::SetOpParen: s = a + (i.e ? " e=notop" : ""); break;
    case Op::SetField: {
        const char* steps[] = {"field", "arith", "op-field"};
        s = a + " e=" + (i.e < 3 ? steps[i.e] : "?");
        break;
    }
    case Op::LoopHead: {
        const char* turns[] = {"plain", "counted", "repeat", "foreach"};
        s = a + " b=" + (i.b < 4 ? turns[i.b] : "?") + c;
        break;
    }
    default: s = a + b + c + d + e; break;
    }
    // Drops the leading space of the first piece; the caller adds its own separator.
    return s.empty() ? s : s.substr(1);
}

// Whether an instruction's pos names a cell of its block (the others
// carry 0, or a position past a paren).
bool has_source(const Ins& i) {
    // For these ops pos is not a cell of the block, so dump shows no source cell for them.
    switch (i.op) {
    case Op::Enter:
    case Op::EnterPos:
    case Op::Return: return false;
    case Op::Leave:
    case Op::LeaveJump: return false;
    default: return true;
    }
}

// The format attribute lets the compiler check each call's arguments against its format string.
void line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string& out, const char* format, ...) {
    // vsnprintf truncates any line longer than 511 characters to fit this buffer.
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
}

}  // namespace

// An out-of-range Op gives "?" rather than reading past the table.
const char* op_name(Op op) {
    const auto i = static_cast<size_t>(op);
    return i < std::size(op_names) ? op_names[i] : "?";
}

std::string dump(const Code& code) {
    // Nothing below may move the cells the code names.
    struct HoldCollector {
        uint32_t saved = collector_enabled;
        HoldCollector() { collector_enabled = 0; }
        ~HoldCollector() { collector_enabled = saved; }
    } hold;
    std::string out;
    // Empty code gives an empty listing, not even the header line.
    if (code.blocks.empty()) return out;
    line(out, "code of %s%s%s\n", short_mold(code.blocks[0].cell).c_str(),
         code.one_expression ? " (one expression)" : "", code.home ? " (a function body)" : "");
    out += "blocks:\n";
    for (size_t r = 0; r < code.blocks.size(); r++) {
        const Block& b = code.blocks[r];
        // Block 0 is the code's own block and gets no label. The later ones are told apart by
        // paren, then a path type, then their conds.
        const char* kind = r == 0                                   ? ""
                           : b.paren                                ? " paren"
                           : is_any_path(cell::type_of(&b.cell)) ? " path of a call"
                           : b.conds == Conds::Any                  ? " in place, any"
                           : b.conds == Conds::All                  ? " in place, all"
                                                                    : " in place";
        line(out, "  #%zu %s%s", r, short_mold(b.cell).c_str(), kind);
        // A path block has no end position to show.
        if (!is_any_path(cell::type_of(&b.cell))) line(out, " end=%u", b.end);
        out += "\n";
    }
    out += "sites:\n";
    for (size_t n = 0; n < code.sites.size(); n++) {
        const Site& s = code.sites[n];
        std::string where = "#" + std::to_string(s.blk) + "@" + std::to_string(s.pos);
        // A site with up >= 0 is argument argi of site up.
        if (s.up >= 0) where += " of s" + std::to_string(s.up) + "." + std::to_string(s.argi);
        std::string reach = reach_name(s.reach);
        if (s.reach == Reach::Global || s.reach == Reach::Compared) reach += " " + global_name(s.index);
        else if (s.reach == Reach::Local) reach += " " + std::to_string(s.index);
        line(out, "  s%zu %s %s %s, %s", n, kind_name(s.kind), short_mold(s.name).c_str(), where.c_str(),
             reach.c_str());
        // Marks a site whose call has an integer fast step.
        if (s.fast != fast_ops::NOT_FAST) out += ", integer step";
        if (s.kind == SiteKind::Function) line(out, ", %u args, %u rest", s.list_n, s.rest_n);
        if (s.path_blk) line(out, ", path #%u", s.path_blk);
        // A field or set-path site shows its key when the element is a get-word, and its field
        // number otherwise.
        if ((s.kind == SiteKind::Field || s.kind == SiteKind::SetPath) && cell::type_of(&s.element) == TYPE_GET_WORD)
            line(out, ", key %s", short_mold(s.element).c_str());
        else if (s.kind == SiteKind::Field || s.kind == SiteKind::SetPath)
            line(out, ", field %u", s.field);
        out += "\n";
    }
    out += "instructions:\n";
    for (size_t n = 0; n < code.ins.size(); n++) {
        const Ins& i = code.ins[n];
        std::string where = "#" + std::to_string(i.blk) + "@" + std::to_string(i.pos);
        // As for sites: up and argi give the site and argument this instruction belongs to.
        if (i.up >= 0) where += " s" + std::to_string(i.up) + "." + std::to_string(i.argi);
        line(out, "  %3zu %-12s %-12s", n, op_name(i.op), where.c_str());
        if (const std::string o = operands(i); !o.empty()) out += " " + o;
        // k is shown only when its header is nonzero.
        if (i.k.header) out += " k=" + short_mold(i.k);
        const Cell& blk = code.blocks[i.blk].cell;
        const node_t bn = series_node(blk);
        // The source cell is shown only when pos lies inside the block's cells.
        if (has_source(i) && i.pos < series::cell_count(bn))
            out += "  ; " + short_mold(series::cells_of(bn)[i.pos]);
        while (out.back() == ' ') out.pop_back();
        out += "\n";
    }
    return out;
}

bool dump_wanted() {
    // The environment is read once, on the first call; later changes to QEL_DUMP_CODE are not
    // seen. Any non-empty value other than "0" turns the listing on.
    static const bool wanted = [] {
        const auto v = os::get_env("QEL_DUMP_CODE");
        return v && !v->empty() && *v != "0";
    }();
    return wanted;
}

}  // namespace qel::compile
