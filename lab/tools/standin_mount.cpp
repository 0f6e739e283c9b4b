#include "lab/tools/standin_mount.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace standin_mount {
namespace {

constexpr const char* kSocket = "/lab/mountd.sock";
constexpr int kAnswerWaitMs = 30000;

bool plain_word(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

std::optional<std::vector<std::string>> mount_request(int argc, char** argv) {
    std::string type;
    std::string options = "-";
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if ((word == "-t" || word == "-o") && i + 1 < argc)
            (word == "-t" ? type : options) = argv[++i];
        else if (word.starts_with('-'))
            return std::nullopt;
        else
            places.emplace_back(word);
    }
    if (type.empty() || places.size() != 2) return std::nullopt;
    return std::vector<std::string>{"mount", type, options, places[0], places[1]};
}

int connect_service() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

std::string read_answer(int fd) {
    std::string answer;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, kAnswerWaitMs) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
}

}  // namespace

std::optional<std::vector<std::string>> request_words(std::string_view tool, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!plain_word(argv[i])) return std::nullopt;
    if (tool == "mount") return mount_request(argc, argv);
    if (tool == "umount" && argc == 2 && argv[1][0] != '-')
        return std::vector<std::string>{"umount", argv[1]};
    return std::nullopt;
}

int ask(const std::vector<std::string>& words, const note_fn& note) {
    std::string request;
    for (const std::string& word : words) request += (request.empty() ? "" : " ") + word;
    const int fd = connect_service();
    if (fd < 0) {
        note("the lab's mount service does not answer");
        std::fputs("the lab's mount service does not answer\n", stderr);
        return 1;
    }
    request += '\n';
    const bool sent = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    const std::string answer = sent ? read_answer(fd) : "";
    ::close(fd);
    int status = 1;
    char text[512] = "";
    if (std::sscanf(answer.c_str(), "%d %511[^\n]", &status, text) < 1) status = 1;
    note(answer.empty() ? std::string("no answer from the lab's mount service")
                        : "the lab's mount service: " + answer);
    if (status != 0)
        std::fprintf(stderr, "%s\n", answer.empty() ? "no answer from the lab's mount service" : text);
    return status;
}

}  // namespace standin_mount
