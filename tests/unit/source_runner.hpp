// Test helper: source text run in the global context of a started
// runtime, expression by expression, as the console runs a line.
#pragma once
#include <cstring>

#include "evaluator/interp.hpp"
#include "lexer/scanner.hpp"
#include "runtime/stack.hpp"

namespace qel::testutil {

// The value of the source's last expression, kept in a cell left on the
// argument stack (the code stays reachable there while it runs). A raised
// error leaves through the caller's catch.
inline Cell run_source(const char* source) {
    Cell* holder = stack::push(&shared::none);
    lexer::load_text(source, std::strlen(source), holder);
    const Cell code = *holder;
    stack::push(&code);
    for (uint32_t pos = 0; pos < series::buffer_length(series_node(code));) {
        stack::arg_top = holder + 2;
        pos = interp::eval_next(holder + 1, pos, true);
    }
    *holder = *(holder + 2);
    stack::arg_top = holder + 1;
    return *holder;
}

}  // namespace qel::testutil
