// HTTP requests over libcurl: one synchronous request per call, on an easy
// handle of its own that is cleaned up before the call returns; redirects
// to http and https URLs are followed, to any other scheme never. Nothing
// here touches values or raises: the url! actions turn the answer into
// values and decide what a failure means. A request gives up after a
// minute without a connection, or half a minute without a byte of the
// answer, and at once on Ctrl-C at the console (terminal.hpp's interrupt).
//
// Only the headers of the request are sent, besides what the protocol
// itself needs (Host, and Content-Length with a body): libcurl's own
// Accept, Expect and form Content-Type are switched off unless the request
// names them. The body is framed here alone: a Content-Length or
// Transfer-Encoding among the request's headers is left out, so that what
// goes on the wire never disagrees with what the server is told to read.
//
// A body is kept in memory whole, so the caller bounds it: an answer whose
// body would pass the request's limit is cut off as soon as the server
// announces it or the bytes received pass it. A chain of redirects ends
// after MAX_REDIRECTS of them, so a loop fails instead of running forever.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::http {

constexpr long MAX_REDIRECTS = 30;

// Whether text may stand as a header's name: one or more of the token
// characters (letters, digits and !#$%&'*+-.^_`|~), so no blank, colon or
// control character.
bool is_field_name(std::string_view text);
// Whether text may stand as a header's value on one line: no control
// character but the tab, so no CR, LF or NUL that would end the line or
// cut the value short.
bool is_field_value(std::string_view text);

struct Request {
    std::string method;  // upper case: GET, HEAD, POST, PUT ...
    std::string url;
    // Sent in this order; each name and value as the two tests above want
    // them (the caller checks: a line break here would forge a header).
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::vector<uint8_t>> body;  // GET and HEAD never send one
    size_t body_limit = SIZE_MAX;               // an answer's body past this is TooLarge
};

enum class Outcome : uint8_t {
    Answered,  // an answer came, whatever its status
    Failed,    // no connection, a malformed URL, a transfer cut short, too many redirects, Ctrl-C
    TooLarge,  // the answer's body would pass the request's body limit
};

struct Response {
    Outcome outcome = Outcome::Failed;
    int32_t status = 0;
    // The header lines of the last response (after any redirects), each
    // "Name: value" followed by CR LF; the status line is left out.
    std::string headers;
    std::vector<uint8_t> body;
};

// Makes the request; status, headers and body are set when the outcome is
// Answered. An error status is an answer like any other.
Response request(const Request& request);

}  // namespace qel::http
