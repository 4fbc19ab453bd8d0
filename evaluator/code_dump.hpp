// A readable listing of compiled block code (evaluator/compile.hpp): its
// blocks, its sites and its instructions, each with its operands and the
// source cell it stands for, molded short. Global words are shown by
// name, not by index, so that a listing does not change when the library
// gains a word.
//
// With QEL_DUMP_CODE=1 in the environment, every block is listed on
// standard error when it is compiled:
//     QEL_DUMP_CODE=1 qel script.qel
// A debugging aid of the implementation, not of the language.
#pragma once
#include <string>

#include "evaluator/compile.hpp"

namespace qel::compile {

// The listing of a code object. Molds values into text buffers, with the
// collector held off meanwhile: the code's cells stay where they are.
std::string dump(const Code& code);

// Whether QEL_DUMP_CODE asks for the listing of each block compiled (read
// at the first compilation).
bool dump_wanted();

}  // namespace qel::compile
