// The HTTP road of url! read and write: a URL whose text starts with the
// lower-case letters "http" (so https too) is requested over
// platform/http.*, and the answer becomes values here.
//
// The request: the method word in upper case (get, head, post, any other
// word its own name); the URL's encoded text (as mold gives it, but for
// the brackets of an IP literal host, kept as they are); the
// headers of a header block, each name and value formed (a word as its
// spelling), and nothing else; a header that cannot be one line of the
// request (a name that is not a token, a value with a control character
// but the tab, a name without a value) is refused with the script error
// invalid-arg and the block [name value] before anything is sent, and the
// block's Content-Length and Transfer-Encoding are left to the client,
// which frames the body itself; without a block the three defaults
//   Content-Type: application/x-www-form-urlencoded
//   Accept-Charset: UTF-8
//   User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64)
// and a body for methods other than get and head: a binary! as its bytes,
// a string! as its UTF-8 text, a block as its molded text.
//
// The answer: the body as a string! (decoded from UTF-8, CR LF as LF),
// binary! with /binary, a block of lines with /lines; with /info the block
// [status header-map body], where the map holds each response header
// under its name as a word, a header that came more than once as a block
// of its values. No answer at all (or a chain of too many redirects)
// raises the access error no-connect with the URL; a body past what a
// binary! holds stops the transfer with the internal error no-memory, as
// reading such a file does; a text body that is not UTF-8 raises the
// access error invalid-utf8 with the URL.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.hpp"

namespace qel::url_http {

// Whether the URL's text (from its index) starts with "http".
bool is_http(const Cell* url);

// read and write of such a URL, with the refinements of the running read
// or write call.
Cell* read(Cell* url, const int32_t* refinements);
Cell* write(Cell* url, Cell* data, const int32_t* refinements);

// The header map of response header text ("Name: value" lines), pushed.
// A line's name is the text before its first colon; its value is the rest
// of the line after the blanks that follow the colon, taken as Latin-1
// when it is not UTF-8, a CR or NUL in it a space. A line that begins
// with a blank continues the value before it. A line without a colon, or whose name is not a token,
// is skipped.
Cell* push_header_map(const std::string& headers);

}  // namespace qel::url_http
