// The console's routines: those under ask and input (the line editor on a
// terminal, the line reader of a standard input that is not one, raw reads
// of standard input) and the console's start. They form the console's
// segment of the routine table (evaluator/routines.hpp), which
// register_routines hands over before start-up binds the routines.
#pragma once
#include "runtime/cell.hpp"

namespace qel::console_io {

// Registers the console's segment of the routine table, with a start step
// that sets up the terminal and registers the kept line and history with
// the collector. Every program that boots the image calls it first: the
// image holds a spec for each entry.
void register_routines();

// _set-buffer-history line hist: the string the next edit writes into and
// the history block it recalls from and adds to (newest first).
const Cell* set_buffer_history(Cell* const* args);
// _read-input prompt hidden?: one line into the kept string, edited on a
// terminal (prompt shown, Tab completing through complete-input when it is
// defined), read without a prompt otherwise. True when a line came; false
// at the end of the input, the string then empty; the word quit when the
// edit ended on Ctrl-C, Ctrl-D or a terminal that is gone (the line "q").
const Cell* read_input(Cell* const* args);
// _stdin-terminal?: whether standard input is a terminal, where a person
// types, rather than a pipe or a file.
const Cell* stdin_terminal(Cell* const* args);
// The window title, whether standard input is a terminal, and
// system/console/size (80x50 when the terminal tells none).
void start(const char* title);
// system/console/init title: start.
const Cell* init_console(Cell* const* args);
// _terminate-console: nothing to undo here.
const Cell* terminate_console(Cell* const* args);
// input-stdin: a new string holding the next line of standard input.
const Cell* input_stdin(Cell* const* args);
// read-stdin buffer buflen: up to buflen bytes of standard input written
// from the binary's head (which grows to hold them); a negative length
// raises out-of-range.
const Cell* read_stdin(Cell* const* args);

}  // namespace qel::console_io
