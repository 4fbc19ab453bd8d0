// file!: a string whose text names a file or a directory in the language's
// portable form: "/" separates the parts, an absolute name starts with "/",
// a directory name ends with "/". It is a child of url!, whose make, to and
// path join it takes; this module adds the molded form and the way from a
// file name to the name the operating system takes.
//
// On this system the portable form is the POSIX name itself: the local form
// copies the text, and only a relative name asked for in full gets the
// current directory in front. A name that holds a NUL character is refused
// wherever it becomes a local name: the system would read it only up to the
// NUL, which names another file.
//
// A POSIX name is bytes, and not every name is UTF-8. A byte that is not
// part of a UTF-8 character is written in the name as its escape of the
// file notation, "%" and two hexadecimal digits (80-FF), so that every
// name the system lists can be opened, renamed and deleted again: the way
// back turns each such escape into its byte. A "%" of the name itself that
// would read as such an escape, because "25" pairs and then two digits of
// 80-FF follow it, is written as "%25". Names that are UTF-8 and hold no
// such "%" are the text as it is.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.hpp"
#include "runtime/series.hpp"

namespace qel::file {

// Appends the local form of a file! or string! (from its index) to the text
// buffer out; with full, a relative name starts with the current directory
// and a "/" (and stays relative when the current directory has no name any
// more). A NUL in the text raises invalid-arg with the value.
void to_local(const Cell* value, node_t out, bool full);

// The name the file layer hands to the system: the local form (not full) as
// UTF-8, its byte escapes made bytes. The same NUL rule.
std::string to_os_path(const Cell* value);

// A name from the system as the UTF-8 text of a file! (escapes for the
// bytes that are not UTF-8), and that text back to the name's bytes.
std::string text_of_os_name(const std::string& name);
std::string os_name_of_text(const std::string& text);

// A new file! holding a name from the system, pushed on the argument stack.
Cell* push_os_name(const std::string& name);

}  // namespace qel::file
