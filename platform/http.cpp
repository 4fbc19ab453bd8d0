// One HTTP request on a libcurl easy handle (see http.hpp).
#include "platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/dynlib.hpp"
#include "platform/terminal.hpp"

namespace qel::http {

namespace {

// The libcurl functions called here, loaded on the first request.
struct Curl {
    decltype(&::curl_global_init) curl_global_init;
    decltype(&::curl_easy_init) curl_easy_init;
    decltype(&::curl_easy_setopt) curl_easy_setopt;
    decltype(&::curl_easy_perform) curl_easy_perform;
    decltype(&::curl_easy_getinfo) curl_easy_getinfo;
    decltype(&::curl_easy_cleanup) curl_easy_cleanup;
    decltype(&::curl_slist_append) curl_slist_append;
    decltype(&::curl_slist_free_all) curl_slist_free_all;

    explicit Curl(dynlib::Binder& b) {
        b.bind(curl_global_init, "curl_global_init");
        b.bind(curl_easy_init, "curl_easy_init");
        b.bind(curl_easy_setopt, "curl_easy_setopt");
        b.bind(curl_easy_perform, "curl_easy_perform");
        b.bind(curl_easy_getinfo, "curl_easy_getinfo");
        b.bind(curl_easy_cleanup, "curl_easy_cleanup");
        b.bind(curl_slist_append, "curl_slist_append");
        b.bind(curl_slist_free_all, "curl_slist_free_all");
    }
};

// The body as it comes, in pieces that are never moved: each new piece is
// about as large as all before it, so a body of any size takes a few dozen
// pieces, and the memory held never passes the bytes received by much
// (no buffer is doubled and copied as it fills). A body that would pass
// the limit, or that memory cannot hold, stops the transfer.
struct BodySink {
    static constexpr size_t FIRST_PIECE = 64 * 1024;
    static constexpr size_t LARGEST_PIECE = 64 * 1024 * 1024;
    const Curl& curl;
    CURL* easy;
    size_t limit;
    std::vector<std::vector<uint8_t>> pieces;
    size_t size = 0;
    bool announced_checked = false;
    bool too_large = false;

    void take(const uint8_t* data, size_t n) {
        while (n > 0) {
            if (pieces.empty() || pieces.back().size() == pieces.back().capacity()) {
                pieces.emplace_back();
                pieces.back().reserve(std::clamp(size, FIRST_PIECE, LARGEST_PIECE));
            }
            std::vector<uint8_t>& piece = pieces.back();
            const size_t step = std::min(n, piece.capacity() - piece.size());
            piece.insert(piece.end(), data, data + step);
            data += step;
            n -= step;
            size += step;
        }
    }

    // The pieces joined into one buffer, each freed once copied.
    bool join(std::vector<uint8_t>& out) {
        try {
            out.reserve(size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::vector<uint8_t>& piece : pieces) {
            out.insert(out.end(), piece.begin(), piece.end());
            std::vector<uint8_t>().swap(piece);
        }
        return true;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // A length announced past the limit ends the transfer before its bytes
    // are waited for.
    if (!sink->announced_checked) {
        sink->announced_checked = true;
        curl_off_t announced = -1;
        if (sink->curl.curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<uint64_t>(announced) > sink->limit) {
            sink->too_large = true;
            return 0;
        }
    }
    if (n > sink->limit - sink->size) {
        sink->too_large = true;
        return 0;
    }
    // No exception may cross libcurl's frames: running out of memory is
    // reported as a body too large to hold.
    try {
        sink->take(reinterpret_cast<const uint8_t*>(data), n);
    } catch (const std::bad_alloc&) {
        sink->too_large = true;
        return 0;
    }
    return n;
}

// Keeps the header lines of the last response only: a status line starts
// the headers of a new response (after a redirect, or a 100 Continue).
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::string*>(user);
    const std::string_view line(data, size * count);
    try {
        if (line.starts_with("HTTP/")) headers->clear();
        else if (line != "\r\n" && line != "\n") headers->append(line);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return size * count;
}

// Called by libcurl while it waits, about once a second at least: Ctrl-C
// at the console (terminal.hpp's interrupt) ends the transfer as failed.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return terminal::interrupt_requested() ? 1 : 0;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Handle {
    const Curl& curl;
    CURL* easy = curl.curl_easy_init();
    curl_slist* headers = nullptr;
    explicit Handle(const Curl& c) : curl(c) {}
    ~Handle() {
        curl.curl_slist_free_all(headers);
        if (easy) curl.curl_easy_cleanup(easy);
    }
    bool add_header(const std::string& line) {
        curl_slist* grown = curl.curl_slist_append(headers, line.c_str());
        if (!grown) return false;
        headers = grown;
        return true;
    }
};

}  // namespace

bool is_field_name(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool is_field_value(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

Response request(const Request& rq) {
    Response answer;
    // Without libcurl every request fails as one that cannot connect.
    const Curl* curl = dynlib::load<Curl>(dynlib::Library::Curl);
    if (!curl) return answer;
    static const bool ready = curl->curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) return answer;
    Handle h(*curl);
    if (!h.easy) return answer;
    CURL* e = h.easy;
    BodySink sink{*curl, e, rq.body_limit, {}};
    curl->curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
    curl->curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl->curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // HTTP alone, also where a redirect leads: libcurl would follow one to
    // FTP as well, and hand the server's choice of address a login.
    curl->curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A server that never answers must not hold the evaluation for ever:
    // a minute to connect, then at most half a minute without a byte.
    curl->curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
    curl->curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
    curl->curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl->curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl->curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl->curl_easy_setopt(e, CURLOPT_HEADERDATA, &answer.headers);
    curl->curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl->curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    static const uint8_t nothing = 0;
    const uint8_t* body = rq.body && !rq.body->empty() ? rq.body->data() : &nothing;
    const curl_off_t body_size = rq.body ? static_cast<curl_off_t>(rq.body->size()) : 0;
    if (rq.method == "GET") {
        curl->curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (rq.method == "HEAD") {
        curl->curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // POST as libcurl's own, so that a redirect turns it into a GET the
        // way clients do; any other method is named as it is.
        if (rq.method != "POST") curl->curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
        if (rq.body || rq.method == "POST") {
            curl->curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
            curl->curl_easy_setopt(e, CURLOPT_POSTFIELDS, body);
        }
    }

    for (const auto& [name, value] : rq.headers) {
        // The body's framing is libcurl's alone.
        if (same_name(name, "Content-Length") || same_name(name, "Transfer-Encoding")) continue;
        // "Name;" is libcurl's spelling of a header with an empty value.
        if (!h.add_header(value.empty() ? name + ";" : name + ": " + value)) return answer;
    }
    for (const char* own : {"Accept", "Expect", "Content-Type"}) {
        bool named = false;
        for (const auto& header : rq.headers) named = named || same_name(header.first, own);
        // "Name:" takes out a header libcurl would add by itself.
        if (!named && !h.add_header(std::string(own) + ":")) return answer;
    }
    curl->curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);

    if (curl->curl_easy_perform(e) != CURLE_OK) {
        answer.outcome = sink.too_large ? Outcome::TooLarge : Outcome::Failed;
        return answer;
    }
    if (!sink.join(answer.body)) {
        answer.outcome = Outcome::TooLarge;
        return answer;
    }
    long status = 0;
    curl->curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int32_t>(status);
    answer.outcome = Outcome::Answered;
    return answer;
}

}  // namespace qel::http
