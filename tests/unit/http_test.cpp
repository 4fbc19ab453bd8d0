// The HTTP layer under url! when a request is cut short from this side:
// Ctrl-C at the console ends a request whose server keeps it waiting. What
// a script sees of requests and answers is tested against a local server
// in tests/http/.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/http.hpp"
#include "platform/terminal.hpp"

namespace {

using namespace qel;

// A server on 127.0.0.1 for one request: it reads the request, then keeps
// the client waiting until it is released, and only then answers.
struct LateServer {
    int listener = -1;
    int port = 0;
    std::atomic<bool> released{false};
    std::thread thread;

    LateServer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) return;
            char request[4096];
            (void)!::read(c, request, sizeof request);
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nlate";
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        });
    }
    ~LateServer() {
        released = true;
        // A client that never came: the accept ends with the listener.
        ::shutdown(listener, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        ::close(listener);
    }
};

// With Ctrl-C asked for, the request fails at once, long before the
// server answers (two seconds later, which a request that went on
// waiting would take as its answer).
TEST(Http, CtrlCEndsARequestThatWaits) {
    LateServer server;
    ASSERT_GT(server.port, 0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        server.released = true;
    });
    http::Request rq;
    rq.method = "GET";
    rq.url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    terminal::interrupt_flag = true;
    const http::Response got = http::request(rq);
    terminal::interrupt_flag = false;
    release.join();
    EXPECT_EQ(got.outcome, http::Outcome::Failed);
    EXPECT_NE(std::string(got.body.begin(), got.body.end()), "late");
}

}  // namespace
