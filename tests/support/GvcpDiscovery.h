// SPDX-License-Identifier: MIT
#pragma once
// Whether a GigE Vision device answers at an address: one DISCOVERY command sent to the address
// (never broadcast) every 100 ms until an answer comes or the bound passes. POSIX only; for the
// Aravis tests and the demo host, which start fake cameras in a private network namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

inline bool GvcpAnswers(const std::string& address, std::chrono::milliseconds bound) {
    constexpr uint16_t kGvcpPort = 3956;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    const uint8_t discovery[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        ::sendto(fd, discovery, sizeof discovery, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            uint8_t answer[600];
            answered = ::recv(fd, answer, sizeof answer, 0) >= 8;
        }
    }
    ::close(fd);
    return answered;
}
