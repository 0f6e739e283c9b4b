#include "lab/tools/standin_mount.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kRequests = "/lab/mount/requests";
constexpr int kAnswerWaitMs = 30000;

// The words after the options; nothing when one holds a blank (the request is one line of words).
std::vector<std::string> operands(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "-t" || word == "-o") {
            ++i;
            continue;
        }
        if (word.empty() || word.find_first_of(" \t\n") != std::string_view::npos) return {};
        words.emplace_back(word);
    }
    return words;
}

// The request's line, or "" when the command is not of the form the service takes.
std::string request_line(std::string_view tool, int argc, char** argv) {
    std::vector<std::string> words = operands(argc, argv);
    std::string client = std::to_string(::getpid());
    if (tool == "mount" && words.size() == 2) return client + " mount " + words[0] + " " + words[1] + "\n";
    if (tool == "umount" && words.size() == 1) return client + " umount " + words[0] + "\n";
    return "";
}

int wait_for_answer(const std::string& reply) {
    int fd =
        ::open(reply.c_str(), O_RDWR | O_CLOEXEC);  // raw-call: the lab's own pipe; read-write never blocks
    if (fd < 0) return 1;
    pollfd p{fd, POLLIN, 0};
    char status = '1';
    if (::poll(&p, 1, kAnswerWaitMs) != 1 || ::read(fd, &status, 1) != 1) status = '1';
    ::close(fd);
    return status == '0' ? 0 : 1;
}

}  // namespace

int ask_mount_service(const char* name, int argc, char** argv) {
    std::string line = request_line(name, argc, argv);
    if (line.empty()) {
        std::fprintf(stderr, "%s: the lab's mount service takes SOURCE DIR or DIR only\n", name);
        return 1;
    }
    std::string reply = "/lab/mount/reply." + std::to_string(::getpid());
    ::unlink(reply.c_str());  // raw-call: the lab's own pipe
    if (::mkfifo(reply.c_str(), 0600) != 0) return 1;
    int requests = ::open(kRequests, O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // raw-call: the lab's own pipe
    bool sent =
        requests >= 0 && ::write(requests, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (requests >= 0) ::close(requests);
    int status = sent ? wait_for_answer(reply) : 1;
    ::unlink(reply.c_str());  // raw-call: the lab's own pipe
    if (!sent) std::fprintf(stderr, "%s: the lab's mount service is not there\n", name);
    if (sent && status != 0) std::fprintf(stderr, "%s: the lab's mount service refused or failed it\n", name);
    return status;
}
