// Compiled block code: what a block's cells become once the block is
// evaluated often enough, and the compiler that makes it.
//
// A code object is a flat list of instructions for one block (kept by
// runtime/block_code.hpp for the block's buffer, outside the collected
// heap), run by the dispatch loop of evaluator/vm.hpp. Words are resolved
// when the code is made: a global word to its index among the global
// values, a word of the function whose body the block is (its home
// context) to its index from the running call's first argument cell,
// every other bound word to the word itself. The literal blocks of if,
// either and unless and the parens of an expression are compiled in place,
// so running them pushes no frame of its own and makes no C++ call; an
// infix operator with an integer step runs it without a call. The loops
// while, until, loop, forever, repeat and foreach with literal blocks (and
// the word of repeat and foreach written there) become jumps around their
// blocks compiled in place, inside the frames the natives push. The block
// of any or all written there runs in place in the native's frame too, a
// test after each of its expressions; its position is that of the block
// around it, which the native's own walk leaves alone.
//
// The code keeps the walker's behaviour by checking, at the moment the
// walker would look, what it assumed when it was made: that a word it
// loads holds no function, that a word it calls holds the same function,
// that a word after a value is not an operator, that the block's cells are
// those it was made from (the buffer still carries the code's index). A
// check that fails hands the expression over to the walker at that very
// position, with the argument stack laid out as the walker's would be
// there (evaluator/vm.cpp). A global word that a call or an operator
// names is taken on trust while the binding epoch stands; its site
// compares the word at every use once the word was found holding another
// value (a function made anew at each turn of a loop), and that word's
// stores then no longer move the epoch for it. A path of two words that
// reads or sets a field of an object reaches the field by its index in the
// object's field layout (its word index, which objects made alike share)
// whatever object the first word names; an object of another layout is
// looked up once and its layout kept instead. An object with a change
// handler is set the walker's way, as are other set-paths (whose values
// are compiled). A path of a word and a get-word (word/:key) reads or sets
// what the key's value selects in a map, a block or an object, found at
// each use by the type met then; other types, and whatever would raise an
// error there, are the walker's.
// A function!, native! or action! called through a path of its
// refinements is compiled as a call whose frame is laid out as the walker
// lays it out, the path's cells checked (through a code stub on the path's
// buffer) where the walker reads them.
// Expressions the compiler does not take (other paths, literal arguments,
// routines...) are walked whole.
//
// The code of a function's body is kept, as made, for a few shapes of
// body: a body found cell for cell like one of them (a fresh copy of the
// same literal body, made by func in a loop) gets a copy of that code,
// turned to its own series and context, instead of being compiled again
// (compile.cpp).
//
// Sites are the constructs of an expression that wait for operands: calls,
// infix operators, set-words. Each instruction that may hand over names the
// site whose operand it starts and the operand's number, so that the rest
// of the expression can be finished by the walker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "evaluator/code_pool.hpp"
#include "runtime/block_code.hpp"
#include "runtime/cell.hpp"

namespace qel::compile {

// The instructions, in the order of their handlers (evaluator/code_ops.def).
enum class Op : uint8_t {
#define CODE_OP(name) name,
#include "evaluator/code_ops.def"
#undef CODE_OP
};
constexpr size_t OP_COUNT = static_cast<size_t>(Op::Resume) + 1;

// The instruction's name, as the code dump prints it.
const char* op_name(Op op);

// The bits of a TestBranch's c: the orders of the word against the
// constant that select the block that follows, and how the word is read.
enum TestBits : uint32_t {
    TEST_LESS = 1,
    TEST_EQUAL = 2,
    TEST_GREATER = 4,
    TEST_GLOBAL = 8,
    TEST_NONE = 16,
    TEST_SHIFT = 5,  // a CondTest's e: the word's index above these bits (cond_bits)
};

// The order bit (TEST_LESS, TEST_EQUAL or TEST_GREATER) of x against y,
// without a branch.
inline uint32_t order_bit(int32_t x, int32_t y) { return 1u << ((x >= y) + (x > y)); }

// What an operation with an integer step (Arith, LocalArith, GlobalArith)
// does with its logic result when the step applies, in its `e`.
enum Fused : uint32_t {
    FUSE_NONE = 0,
    FUSE_BRANCH = 1,  // the Branch after it decides on it
    FUSE_TEST = 2,    // it ends a while's condition: the Leave and LoopTest after it
};

// A SetField's e: what follows its Field before the SetPathEnd.
enum SetFieldStep : uint32_t {
    SET_FIELD_ONLY = 0,   // nothing: the SetPathEnd
    SET_FIELD_ARITH = 1,  // an Arith, then the SetPathEnd
    SET_FIELD_OP = 2,     // an OpField's three, then the SetPathEnd
};
// The instructions a SetField stands for, its SetPathEnd included.
inline uint32_t set_field_size(uint32_t e) { return e == SET_FIELD_ONLY ? 3 : e == SET_FIELD_ARITH ? 4 : 6; }

// A PutOne's d: which of its operands a NotOp follows.
enum PutNotOps : uint32_t {
    PUT_NOTOP_SERIES = 1,  // the series' (just after the word that reads it)
    PUT_NOTOP_VALUE = 2,   // the value's (just after its instruction)
};

// A NatArgs' d: how its operand is read and checked.
enum NatOperand : uint32_t {
    NAT_READ = 3,     // the instruction that reads it:
    NAT_CONST = 0,    //   a Const
    NAT_LOCAL = 1,    //   a Local
    NAT_GLOBAL = 2,   //   a Global
    NAT_CHECK = 8,    // its Check follows
    NAT_UNSET = 16,   // its Unset follows
    NAT_NOTOP = 32,   // a NotOp follows it (before its Check or Unset)
};

// A NatArgs' b: the step it takes on the series.
enum NatStep : uint32_t {
    NAT_LENGTH = 0,  // length?
    NAT_TAIL,        // tail
    NAT_NEXT,        // next
    NAT_BACK,        // back
    NAT_HEAD,        // head
    NAT_HEAD_Q,      // head?
    NAT_TAIL_Q,      // tail?
    NAT_INDEX_Q,     // index?
};

// A LoopHead's b: what a turn does before the body runs.
enum LoopTurn : uint32_t {
    TURN_PLAIN = 0,    // while, until, forever: nothing
    TURN_COUNTED = 1,  // loop: one turn fewer left
    TURN_REPEAT = 2,   // repeat: the same, and its word set to the turn's number
    TURN_FOREACH = 3,  // foreach: its word set to the next value
};

struct Ins {
    Op op;
    uint8_t argi;   // the operand number within site `up`
    uint16_t blk;   // the block the instruction stands in
    int32_t up;     // the site whose operand the instruction starts; -1 the expression itself
    uint32_t pos;   // the cell index the instruction stands for
    uint32_t a, b, c, d;
    uint32_t e;     // Fused, for the operations with an integer step; a CondTest's bits
    Cell k;
};
static_assert(sizeof(Ins) == 48);

// The shapes of the fused instructions: where each instruction of the
// shape stands from the fused one (which is `at`), and `size`, the
// instruction after the shape. The fusing pass matches them and the
// dispatch loop reads them through these names only.
namespace shape {
// SetArith: name: word op value
struct SetArith {
    static constexpr uint32_t at = 0, step = 1, end = 2, size = 3;
};
// CallArith: f word op value, f taking one argument
struct CallArith {
    static constexpr uint32_t at = 0, step = 1, invoke = 2, size = 3;
};
// OpParen: left op (word op value)
struct OpParen {
    static constexpr uint32_t at = 0, enter = 1, expr = 2, step = 3, leave = 4, end = 5, size = 6;
};
// SetOpParen: name: word op (word op value); the SetEnd stands at `end`,
// or one further when a NotOp stands there (e 1).
struct SetOpParen {
    static constexpr uint32_t at = 0, left = 1, op = 2, end = 2 + OpParen::size;
    static constexpr uint32_t size(uint32_t e) { return end + e + 1; }
};
// SetOne: name: value, the value one Const, Local or Global; the SetEnd
// stands after it, or one further when a NotOp stands there (e 1).
struct SetOne {
    static constexpr uint32_t at = 0, value = 1, end = 2;
    static constexpr uint32_t size(uint32_t e) { return end + e + 1; }
};
// OpNat: left op (a series step), the step a NatArgs giving an integer
// (length? or index?); the operator's OpEnd stands after the NatArgs'
// Invoke (its c).
struct OpNat {
    static constexpr uint32_t at = 0, nat = 1;
};
// OpParenNat: left op (a series step), the paren's one expression a
// NatArgs giving an integer; the paren's Leave stands after the NatArgs'
// Invoke (its c), the operator's OpEnd after that.
struct OpParenNat {
    static constexpr uint32_t at = 0, enter = 1, expr = 2, nat = 3;
    static constexpr uint32_t leave_after_invoke = 1, end_after_invoke = 2;
};
// SetNat: name: a series step, the step a NatArgs; the SetEnd stands after
// the NatArgs' Invoke (its c), or one further when a NotOp stands there
// (e 1).
struct SetNat {
    static constexpr uint32_t at = 0, nat = 1;
};
// SetOpNat: name: word op (a series step), the op an OpNat; the SetEnd
// stands after the OpEnd, or one further when a NotOp stands there (e 1).
struct SetOpNat {
    static constexpr uint32_t at = 0, left = 1, op = 2, nat = 3;
};
// OpField: left op path, the path a Field
struct OpField {
    static constexpr uint32_t at = 0, field = 1, end = 2, size = 3;
};
// SetField: a set-path's value read from a field, then maybe one step
// with a simple right operand (SetFieldStep); `value` its Field.
struct SetField {
    static constexpr uint32_t at = 0, value = 1, step = 2;
};
// TestBranch, and an Arith fused with FUSE_BRANCH: the Branch after the
// step; `taken` is the block that follows (its Enter).
struct TestBranch {
    static constexpr uint32_t at = 0, branch = 1, taken = 2;
};
// An Arith fused with FUSE_TEST: the Leave of a while's condition, then
// its LoopTest.
struct WhileTest {
    static constexpr uint32_t at = 0, leave = 1, test = 2;
};
// CondTest: the conditional's call, its TestBranch, the Branch, then the
// block that follows (its Enter).
struct CondTest {
    static constexpr uint32_t at = 0, test = 1, branch = 2, taken = 3;
};
// CondCall: the conditional's call, its test's call (even? and the like),
// the test's word, its Check, its InvokeTest, the Branch, then the block
// that follows (its Enter).
struct CondCall {
    static constexpr uint32_t at = 0, test = 1, word = 2, check = 3, invoke = 4, branch = 5, taken = 6;
};
// A block in place that is one value (a CondTest's b and c name its
// value instruction): Enter, Expr, the value, Leave.
struct OneValue {
    static constexpr uint32_t enter = 0, expr = 1, value = 2, leave = 3;
};
// EnterPos: the Enter, then its block's first Expr; `size` the first
// instruction of the expression.
struct EnterPos {
    static constexpr uint32_t at = 0, expr = 1, size = 2;
};
// LeaveJump: the Leave, then the Jump.
struct LeaveJump {
    static constexpr uint32_t at = 0, jump = 1;
};
// LeaveOpEnd: the Leave, then the OpEnd.
struct LeaveOpEnd {
    static constexpr uint32_t at = 0, end = 1;
};
}  // namespace shape

// A CondTest's e: its TestBranch's orders (TestBits) and the index of the
// word compared, above TEST_SHIFT; an index too large for that is not
// fused.
constexpr uint32_t COND_MAX_INDEX = (1u << (32 - TEST_SHIFT)) - 1;
inline uint32_t cond_bits(uint32_t orders, uint32_t index) { return orders | index << TEST_SHIFT; }
inline uint32_t cond_index(uint32_t bits) { return bits >> TEST_SHIFT; }

enum class SiteKind : uint8_t {
    Function, Native, If, Either, Unless, Infix, Set, While, Until, Loop, Forever, Repeat, Foreach,
    Field,    // a path word/word read from an object: no frame, no operands
    SetPath,  // a set-path's frame
    Any, All,  // any and all with their block in place
    Reduce,    // reduce with its block in place
};

inline bool is_loop(SiteKind k) {
    return k == SiteKind::While || k == SiteKind::Until || k == SiteKind::Loop || k == SiteKind::Forever ||
           k == SiteKind::Repeat || k == SiteKind::Foreach;
}

// How a compiled word reaches its value. Compared: a global word whose
// value a call or operator site compares at every use, having found it
// changed once (see stop_trusting).
enum class Reach : uint8_t { Const, Global, Local, Word, Compared };

struct Site {
    SiteKind kind;
    uint8_t argi;      // its own operand number within site `up`
    int32_t up;        // the site it is an operand of; -1 the expression itself
    uint16_t blk;
    mutable Reach reach;  // how the naming word reaches the called value
    // function!: the body (see below) is the site's own function's, reads
    // its locals from the call and runs no loop in place.
    mutable bool body_own = false;
    uint32_t index;    // its global or local index
    uint32_t pos;      // the naming word's cell index
    int32_t fast;      // an infix operator's integer step (fast_ops), NOT_FAST when none
    // the called value (an op!'s function for Infix): checked to be the same
    // (a function!: or one called alike, see vm.cpp, which may take it for
    // the site's own); Field and SetPath: the path as it stands in the block
    mutable Cell fn;
    union {
        Cell op{};     // Infix: the op! value the word holds
        // Field and SetPath: the field layout kept before the one in keys
        // (0 none) and the field's index in it, while no collection ran:
        // objects of two layouts met in turn swap the two instead of
        // looking the field up by its name at every turn.
        mutable struct {
            node_t keys;
            uint32_t field;
        } other;
    };
    Cell name;         // the naming word as it stands in the block; Field and SetPath: the path's first word
    uint32_t header;   // the header of the frame the site pushes (stack::mark would make it)
    uint32_t body_header;  // function!: the header of its body's frame; a loop: of its loop frame
    node_t word_ctx;   // the naming word's context, kept by the frame
    // function!: its context; a loop: the context of its loop frame's name;
    // Field and SetPath: the context of the object last met (see field_at)
    mutable node_t ctx;
    // Field and SetPath: the field layout (the word index that objects made
    // alike share) of the objects last met (0 none yet) and the field's
    // index in that layout. An object of another layout that has the field
    // takes the site over (vm.cpp).
    mutable node_t keys;
    mutable uint32_t field;
    Cell element;      // Field and SetPath: the path's second word
    // Field and SetPath: the path's buffer and the field's value cell in
    // the object last met as last found, and the memory generation and
    // collection count then: buffers move only with the generation, and a
    // node (a context's, a layout's) may name another one only after a
    // collection (the block keeps the path alive while its code is valid).
    mutable const SeriesBuffer* path_buffer = nullptr;
    mutable Cell* field_at = nullptr;
    mutable uint32_t field_seen = 0;
    // function!: the collection count when list_cell's node was last found
    // holding its argument list (no node names another series before the
    // next collection).
    union {
        mutable uint32_t field_cycles = 0;
        mutable uint32_t list_cycles;
    };
    node_t spec;       // native! and action!: the spec block
    void (*entry)(const int32_t*);  // native! and action!: the entry
    // Calls: the called value's argument list as it was (its cell and its
    // entries, the first ones the typesets of the arguments) and, for a
    // function!, the cells after the arguments (refinements unused,
    // locals); both kept in the code's pool. A native! or action! called
    // through a path has its refinement integers in the code's path_refs
    // instead (from rest_at; rest_n 0).
    Cell list_cell;
    uint32_t list_at = 0, list_n = 0;
    uint32_t rest_at = 0, rest_n = 0;
    const Cell* list = nullptr;
    union {
        const Cell* rest = nullptr;
        const int32_t* refs;
    };
    // function!: the code of its body as last found ready to run in place,
    // the body's node and index then, and the code generation then.
    // Field and SetPath (body_seen): the code generation under which the
    // path's cells were last found as they were, its buffer marked
    // (block_code's PATH_KEPT): while it stands they are not compared again.
    mutable block_code::Code* body = nullptr;
    mutable node_t body_node = 0;
    mutable uint32_t body_index = 0;
    mutable uint64_t body_seen = 0;
    // function!: the address of its context's values word, as last found,
    // and the memory generation then (the context's cell moves only with
    // its buffer).
    mutable uint32_t* values_at = nullptr;
    mutable uint32_t values_seen = 0;
    // function! through a path: the block record of the path (0: a call by a
    // word) and the path's cells as compiled, from its first word, in the pool.
    uint16_t path_blk = 0;
    // SetPath: whether it sets a field straight (else the walker's way).
    bool sets_field = false;
    uint32_t path_at = 0, path_n = 0;
    const Cell* path = nullptr;
};
// A power of two, so that finding a site by its number is a shift.
static_assert(sizeof(Site) == 256);
// header, body_header, word_ctx and ctx lie as the first four words of a
// frame (body_header where the frame keeps its base): a frame is copied
// from them.
static_assert(offsetof(Site, body_header) == offsetof(Site, header) + 4 &&
              offsetof(Site, word_ctx) == offsetof(Site, header) + 8 &&
              offsetof(Site, ctx) == offsetof(Site, header) + 12);

// What a block in place is run for: a branch, a loop's block or a paren
// (its value the last expression's), the block of any or all (each
// expression's value tested in turn), or reduce's (each expression's value
// kept above the one before).
enum class Conds : uint8_t { None, Any, All, Reduce };
// Whether each expression's value of such a block is tested (any, all).
inline bool tests_values(Conds c) { return c == Conds::Any || c == Conds::All; }

// A block compiled into the code: the code's own or one compiled in place.
struct Block {
    Cell cell;         // the block as evaluated (its index the first expression's)
    uint32_t code;     // the index its buffer carries while its cells are those compiled
                       // (none after a check in it failed: it runs as a block of its own)
    block_code::Code* ref;  // the code object of that index (this code's own for block 0)
    bool paren;        // a paren compiled in place (else a branch of if, either, unless,
                       // or the path of a call: its cells only checked, never run)
    Conds conds;       // any or all: the block's values decide one by one
    uint32_t decided;  // any or all: the PopFrame a value that decides goes to
    Cell position;     // any or all: the position the walker shows while the block runs
                       // (the running expression of the block around it)
    uint32_t end;      // the instruction after its code
    uint32_t limit;    // where its code ends: the block's tail, or the end of the one expression
    mutable uint64_t seen;  // the code generation under which it was last found valid
    code_pool::Vec<std::pair<uint32_t, uint32_t>> starts;  // cell index of each expression, its Expr
};

enum class Kind : uint8_t {
    Seen,      // evaluated once: compiled at the next evaluation
    Inlined,   // compiled in place into the code of another block
    Compiled,
    Never,     // recompiled too often: walked
};

}  // namespace qel::compile

namespace qel::block_code {

struct Code {
    using Kind = compile::Kind;
    Kind kind = Kind::Seen;
    bool stale = false;      // a check failed: made again at the next evaluation
    bool dead = false;       // dropped by the table while running: freed when the last run ends
    uint32_t running = 0;
    uint32_t refs = 0;       // codes that compiled this block in place
    uint32_t remade = 0;     // times made again
    uint32_t walked = 0;     // evaluations walked before it was made
    uint32_t start = 0;      // the block index it was compiled from
    bool one_expression = false;  // only the block's first expression (a script's top level)
    node_t home = 0;         // the function context whose words are read as locals; 0 none
    uint64_t made_epoch = 0;  // the binding epoch the code was made under
    uint64_t epoch = 0;      // the same, or none under the collector's stress mode: there every
                             // word is compared, to catch a store that did not move the epoch
    uint32_t loops = 0;      // how deep its loops in place nest
    uint32_t retrusts = 0;   // times its sites were compared again to trust a newer epoch
    // The body of the last function called from it whose body had never
    // been called before, how that body looks, the calls of it made from
    // here until each site found its code, and whether it was compiled at
    // its first call (vm.cpp's find_body).
    node_t fresh_body = 0;
    uint64_t fresh_look = 0;
    uint8_t fresh_calls = 0;
    bool fresh_forced = false;
    // The code generation under which every one of its blocks was last
    // found valid, and the one under which some block was last found not
    // to be (the blocks are then checked one at a time until it moves).
    mutable uint64_t blocks_seen = UINT64_MAX;
    mutable uint64_t blocks_failed = UINT64_MAX;
    code_pool::Vec<compile::Ins> ins;
    code_pool::Vec<compile::Site> sites;
    code_pool::Vec<compile::Block> blocks;
    code_pool::Vec<Cell> pool;  // the argument lists and rest cells of the sites
    code_pool::Vec<int32_t> path_refs;  // the refinement integers of natives called through paths

    static void* operator new(size_t bytes) { return code_pool::take(bytes); }
    static void operator delete(void* p, size_t bytes) noexcept { code_pool::give(p, bytes); }
};

}  // namespace qel::block_code

namespace qel::compile {

using block_code::Code;

// Compiles the block (a block! cell, at the index it is evaluated from)
// into code; its words are resolved against their values now. Attaches
// stubs to the blocks compiled in place.
void compile(const Cell& block, Code& code);

// Whether the block (from its index) calls a loop native through a word
// spelled as the native's name now: such a block is compiled at its first
// evaluation, since its loop would run its literal blocks many times
// outside the block's code. (A loop called under another name only waits
// for the block's later evaluations.)
bool runs_loop(const Cell& block);

// Whether a site takes the global word naming it to hold the value it was
// made for while the epoch stands: a call or an operator reached as Global.
inline bool trusts_global(const Site& s) {
    return s.reach == Reach::Global && s.kind != SiteKind::Set && s.kind != SiteKind::Field &&
           s.kind != SiteKind::SetPath;
}
// The value such a site was made for.
inline const Cell& expected_value(const Site& s) { return s.kind == SiteKind::Infix ? s.op : s.fn; }
// The site found its word holding another value: it compares at every use
// from now on, and its word's stores need not move the epoch for it.
void stop_trusting(const Site& s);

// Frees a code object dropped by the table, or marks it for freeing when it
// is running or compiled in place into another code.
void free_code(Code* code);
// A run of the code ends: frees it when it was dropped meanwhile.
void end_run(Code* code);
// Drops a holder's hold on a code, freeing it when it was
// dropped by the table and nothing holds it any more.
void release(Code* code);

// How many times a block's code is made again before the block is walked
// for good.
constexpr uint32_t MAX_REMADE = 4;

// Makes the code of a block again, in place when nothing runs or holds it.
Code* remake(const Cell& block, Code* code);

}  // namespace qel::compile
