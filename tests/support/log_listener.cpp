#include "support/log_listener.h"

#include "support/clock.h"

#include <cstring>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

LogListener::LogListener() : path_(dir_.file("log")) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path_.size() >= sizeof address.sun_path) {
        throw std::runtime_error("no socket for the log");
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (bind(fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind the log's socket");
    }
}

LogListener::~LogListener() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::vector<std::string> LogListener::texts(std::size_t count, int timeout_ms) {
    static const std::regex header("<85>[A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                                   "morvane\\[[0-9]+\\]: (.*)");
    long long deadline = clock_ms() + timeout_ms;
    for (;;) {
        char buffer[4096];
        ssize_t length;
        while ((length = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
            std::string datagram(buffer, static_cast<std::size_t>(length));
            std::smatch match;
            texts_.push_back(std::regex_match(datagram, match, header) ? match[1].str() : datagram);
        }
        long long left = deadline - clock_ms();
        if (texts_.size() >= count || left <= 0) {
            return texts_;
        }
        struct pollfd descriptor = {fd_, POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left));
    }
}
