// The probe's protocols against small servers of the test's own on the loopback interface.
#include "speedtest/bwprobe/bwprobe_net.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "common/sys/resolver_testing.h"

namespace {

// Accepts connections on 127.0.0.1 and hands each to the handler on a thread of its own.
class loopback_server {
  public:
    // The socket is bound and listening before the acceptor thread starts, so a client may connect
    // as soon as the constructor returns.
    explicit loopback_server(std::function<void(int)> handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one and tests do not
        // collide over a fixed number; getsockname then reads back which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~loopback_server() {
        // The shutdown makes the blocked accept fail, which ends accept_loop; closing the
        // descriptor alone may leave that thread waiting, and the join below would hang.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        // The acceptor goes first: once it has ended, nothing adds to connections_ while the loop
        // walks it. Each join then waits for its handler to return, so a handler must stop when
        // its client closes.
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
    }
    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    void accept_loop() {
        for (;;) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            connections_.emplace_back([this, client] {
                handler_(client);
                close(client);
            });
        }
    }
    std::function<void(int)> handler_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

// Reads one '\n'-ended request; "" when the peer closed.
std::string read_line(int fd) {
    // Reading one byte at a time leaves whatever follows the newline in the socket for the next
    // call, so no buffer has to be kept between calls. A peer that closes in mid-line yields the
    // partial text, and the call after that yields "".
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') return line;
    }
    return line;
}

void send_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // send may take only part of the text, so the loop sends the remainder. MSG_NOSIGNAL turns
        // a client that has already gone into an error return, where SIGPIPE would end the whole
        // test program.
        ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        text.remove_prefix(static_cast<size_t>(sent));
    }
}

// A port nothing listens on.
uint16_t closed_port() {
    // The port number is copied out before the destructor closes the socket, so a connection to it
    // is refused at once and the tests need not wait for a timeout.
    loopback_server gone([](int) {});
    return gone.port();
}

// Answers every GET with `body` and a 200, after `delay`.
std::function<void(int)> http_answer(std::string body, std::chrono::milliseconds delay = {}) {
    return [body, delay](int fd) {
        // The loop serves further requests on the same connection, as HTTP/1.1 keeps it open by
        // default. A request ends at the blank line "\r\n"; an empty string means the client
        // closed, and ends the handler.
        for (;;) {
            std::string request;
            for (std::string line = read_line(fd); line != "\r\n"; line = read_line(fd)) {
                if (line.empty()) return;
                request += line;
            }
            std::this_thread::sleep_for(delay);
            send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    };
}

class BwprobeNet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
    static void TearDownTestSuite() { curl_global_cleanup(); }
    // Shorter limits than the defaults, so that a test that runs into one ends in a second or two
    // rather than ten or sixty.
    probe_limits quick() {
        probe_limits limits;
        limits.config_ms = 2000;
        limits.connect_ms = 2000;
        limits.socket_wait_ms = 2000;
        limits.ping_wait_ms = 2000;
        limits.http_sample_ms = 2000;
        limits.stall_ms = 1000;
        return limits;
    }
    sys::testing::fake_resolver names;
};

// A server that takes the request and never answers fails the fetch by the limit instead of holding it.
TEST_F(BwprobeNet, TheConfigurationFetchGivesUpOnAServerThatNeverAnswers) {
    loopback_server answering(http_answer("threadnum = \"1\"\n"));
    EXPECT_EQ(fetch_document("http://" + answering.address() + "/api/embed/quorvel/config2.php", quick()),
              "threadnum = \"1\"\n");
    // The handler drains the request and sends nothing until the client gives up and closes, which
    // also lets the server's destructor join it.
    loopback_server silent([](int fd) {
        char c;
        while (recv(fd, &c, 1, 0) == 1) {
        }
    });
    EXPECT_EQ(fetch_document("http://" + silent.address() + "/api/embed/quorvel/config2.php", quick()),
              std::nullopt);
}

TEST_F(BwprobeNet, PingLatencyIsTheMeanIntervalOfTheServersStamps) {
    // Declared before the server, hence destroyed after it: the handler thread writes here until
    // the server's destructor has joined it.
    std::mutex lock;
    std::vector<std::string> requests;
    loopback_server server([&](int fd) {
        const char* stamps[] = {"PONG 1000\n", "PONG 1010\n", "PONG 1030\n"};
        size_t next = 0;
        for (std::string line = read_line(fd); !line.empty(); line = read_line(fd)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                requests.push_back(line);
            }
            if (line == "HI\n")
                send_all(fd, "HELLO 2.5\n");
            else if (next < 3)
                send_all(fd, stamps[next++]);
        }
    });
    speedtest_server host{"st.isp.lab", "127.0.0.1", server.port(), server_type::host, kPresetLatency};
    speedtest_config config;
    config.latencytestlength = 3;
    // The stamps 1000, 1010 and 1030 give intervals of 10 and 20, mean 15. Three replies make two
    // intervals, and since the numbers come from the server's text the result does not depend on
    // real timing.
    EXPECT_EQ(ping_test(host, config, quick()), 15);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(requests,
              (std::vector<std::string>{"HI\n", "PING 1000000\n", "PING 1000000\n", "PING 1000000\n"}));
}

TEST_F(BwprobeNet, UnreachablePingServerGivesMinusOne) {
    speedtest_server host{"st.isp.lab", "127.0.0.1", closed_port(), server_type::host, kPresetLatency};
    speedtest_config config;
    config.latencytestlength = 3;
    EXPECT_EQ(ping_test(host, config, quick()), -1);
}

TEST_F(BwprobeNet, FailedHttpSamplesCountFiveSecondsEach) {
    // The server's address carries its port, as the test's servers cannot have port 80.
    speedtest_server url{"http://st.isp.lab/st/upload.php", "127.0.0.1:" + std::to_string(closed_port()), 0,
                         server_type::url, kPresetLatency};
    speedtest_config config;
    config.latencytestlength = 3;
    // The port refuses each GET, and three samples of 5000 average to 5000. The figure is a fixed
    // charge, not the time waited, as quick() allows 2000 ms a sample.
    EXPECT_EQ(url_test(url, config, quick()), 5000u);
    config.latencytestlength = 0;
    EXPECT_EQ(url_test(url, config, quick()), kPresetLatency) << "nothing to average keeps the preset";
}

TEST_F(BwprobeNet, TheLowerLatencyServerWinsAndAnUnresolvedFirstStays) {
    loopback_server slow(http_answer("ok", std::chrono::milliseconds(300)));
    loopback_server fast(http_answer("ok"));
    names.add("slow.lab", slow.address());
    names.add("fast.lab", fast.address());
    speedtest_config config;
    config.latencytestlength = 2;
    std::vector<speedtest_server> servers{
        {"http://slow.lab/st/upload.php", "", 0, server_type::url, kPresetLatency},
        {"http://fast.lab/st/upload.php", "", 0, server_type::url, kPresetLatency},
    };
    EXPECT_EQ(choose_server(servers, config, quick()), 1u);
    // Each answer is held back 300 ms, so the mean of the samples cannot be lower.
    EXPECT_GE(servers[0].latency, 300u);
    EXPECT_LT(servers[1].latency, servers[0].latency);

    // First unresolvable (preset 1000), second measured worse: the first stays the choice.
    names.add("dead.lab", "127.0.0.1:" + std::to_string(closed_port()));
    std::vector<speedtest_server> second{
        {"http://nowhere.lab/st/upload.php", "", 0, server_type::url, kPresetLatency},
        {"http://dead.lab/st/upload.php", "", 0, server_type::url, kPresetLatency},
    };
    // Both samples on dead.lab fail, giving 5000, which does not beat the preset of 1000 that the
    // unmeasured first server still holds.
    EXPECT_EQ(choose_server(second, config, quick()), 0u);
    EXPECT_EQ(second[0].latency, kPresetLatency);
    EXPECT_EQ(second[1].latency, 5000u);
}

TEST_F(BwprobeNet, TcpDownloadThreadsSayHiThenAskEachPass) {
    std::mutex lock;
    std::vector<std::string> requests;
    loopback_server server([&](int fd) {
        for (std::string line = read_line(fd); !line.empty(); line = read_line(fd)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                requests.push_back(line);
            }
            if (line == "HI\n")
                send_all(fd, "HELLO\n");
            else if (line.rfind("DOWNLOAD ", 0) == 0)
                send_all(fd, std::string(std::stoul(line.substr(9)), 'x'));
        }
    });
    speedtest_server host{"st.isp.lab", "127.0.0.1", server.port(), server_type::host, kPresetLatency};
    speedtest_config config;
    config.threadnum = 2;
    config.testlength = 6;
    config.packetlength = 200000;
    EXPECT_GT(bwprobe_test(host, config, quick()), 0.0);
    std::lock_guard<std::mutex> hold(lock);
    // Each of the two threads greets once and makes 6 / 2 = 3 passes, hence two HI and six
    // DOWNLOAD requests.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "HI\n"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "DOWNLOAD 200000\n"), 6);
}

TEST_F(BwprobeNet, NoThreadMeasuresNothing) {
    speedtest_server host{"st.isp.lab", "127.0.0.1", closed_port(), server_type::host, kPresetLatency};
    speedtest_config config;
    config.testlength = 10;
    EXPECT_EQ(bwprobe_test(host, config, quick()), 0.0);
}

TEST_F(BwprobeNet, HttpDownloadsMeasureAndAStalledServerEndsThePass) {
    loopback_server image(http_answer(std::string(300000, 'j')));
    speedtest_config config;
    config.threadnum = 8;    // five threads
    config.testlength = 24;  // three passes each: 24 / 8
    speedtest_server url{"http://" + image.address() + "/st/upload.php", "", 0, server_type::url,
                         kPresetLatency};
    EXPECT_GT(bwprobe_test(url, config, quick()), 0.0);

    // Headers, a few bytes, then nothing: each pass fails after the stall limit instead of hanging.
    loopback_server stalled([](int fd) {
        // Takes just the request line; the loop below swallows the remaining headers and holds the
        // connection open until the client drops it.
        read_line(fd);
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc");
        char c;
        while (recv(fd, &c, 1, 0) == 1) {
        }
    });
    url.name = "http://" + stalled.address() + "/st/upload.php";
    config.threadnum = 1;
    config.testlength = 1;
    EXPECT_EQ(bwprobe_test(url, config, quick()), 0.0);
}

}  // namespace
