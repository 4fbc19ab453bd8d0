// The start of the program: the boot image runs, the command line goes into
// the system object, and the console of the library takes over. It runs
// the script named on the command line (ending the process with status 1
// when the script stops on an error it did not catch) or reads lines until
// quit or the end of the input.
#include "console/launch.hpp"

#include <algorithm>
#include <string>

#include "console/console_routines.hpp"
#include "datatypes/block.hpp"
#include "datatypes/file.hpp"
#include "datatypes/object.hpp"
#include "datatypes/system_object.hpp"
#include "runtime/stack.hpp"
#include "library/boot.hpp"
#include "platform/console.hpp"
#include "runtime/system.hpp"
#include "runtime/symbols.hpp"
#include "runtime/unicode.hpp"
#include "runtime/words.hpp"

namespace qel::launch {

namespace {

// The process's arguments as one command line, written so that the split
// of extract-boot-args gives them back: the split cuts at blanks and tabs
// outside double quotes, each quote switching, and drops one quote at
// either end of an argument. An argument that is empty or holds a blank,
// a tab or a quote starts with a quote; it ends with one too unless it
// holds an odd count of quotes, which the added first one makes even. (An
// argument with an odd count that ends in a quote, or with a blank after
// its first quote, cannot be written so.)
//
// An argument that is not UTF-8 (a file name, most likely) carries its
// stray bytes as the escapes of file names, so that the script it names
// can be opened; every other argument is its text as it is.
std::string argument_text(int i) {
    std::string arg = sys.argv[i];
    const auto* bytes = reinterpret_cast<const uint8_t*>(arg.data());
    if (unicode::find_invalid_utf8(bytes, bytes + arg.size())) arg = file::text_of_os_name(arg);
    return arg;
}

std::string command_line() {
    std::string line;
    for (int i = 0; i < sys.argc; i++) {
        const std::string arg = argument_text(i);
        if (i > 0) line += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
            line += arg;
            continue;
        }
        const auto quotes = std::count(arg.begin(), arg.end(), '"');
        line += '"' + arg;
        if (quotes % 2 == 0) line += '"';
    }
    return line;
}

Cell text_cell(const std::string& text, uint32_t type) {
    const unicode::Loaded loaded =
        unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return Cell{type, 0, loaded.node, 0};
}

// The arguments after the program's name, each as the process got it:
// some cannot pass through the command line's split (a double quote next
// to a blank), so the block of system/options/args is made from them.
void exact_arguments() {
    if (sys.argc < 2 || !system_object::field({"options", "args"})) return;
    const stack::Saved saved;
    Cell* list = block::push_new(sys.argc - 1);
    for (int i = 1; i < sys.argc; i++) {
        // On the stack while the block grows, so that the collector keeps it.
        Cell* text = stack::push(&shared::none);
        *text = text_cell(argument_text(i), TYPE_STRING);
        block::append_copy(list, text);
        stack::pop_n(1);
    }
    *system_object::field({"options", "args"}) = *list;
}

// system/script/args gets the command line, which extract-boot-args
// splits into system/options/boot and args (the block then made exact);
// the console's read-argument then takes the switches and the script's
// name out of both.
void take_arguments() {
    const stack::Saved saved;
    Cell* line = stack::push(&shared::none);
    *line = text_cell(command_line(), TYPE_STRING);
    if (Cell* slot = system_object::field({"script", "args"})) *slot = *line;
    Cell* name = word::make_from_cstr("extract-boot-args");
    const Cell fn = *word::get(name);
    object::call_with_values(fn, name, nullptr, 0);
    exact_arguments();
    // No arguments: the raw text is none, not empty.
    if (sys.argc < 2)
        if (Cell* slot = system_object::field({"script", "args"})) *slot = shared::none;
}

}  // namespace

// The console: cli-console-ctx/launch of the library, which reads lines
// until quit or the end of the input.
void run_console() {
    const stack::Saved saved;
    Cell* name = word::make_from_cstr("cli-console-ctx");
    const Cell* ctx = word::get(name);
    if (cell::type_of(ctx) != TYPE_OBJECT) return;
    const Cell owner = *ctx;
    const Cell launch_name = *word::make_from_cstr("launch");
    const Cell* fn = object::field_by_word(&owner, &launch_name);
    if (cell::type_of(fn) != TYPE_FUNCTION) return;
    const Cell f = *fn;
    object::call_with_values(f, &launch_name, nullptr, 0);
}

void run() {
    boot::start(boot::embedded.data, boot::embedded.size);
    take_arguments();
    run_console();
    console::flush();
}

}  // namespace qel::launch
