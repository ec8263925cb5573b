#pragma once
// A server on 127.0.0.1 that answers every WebSocket upgrade request with a fixed response head
// and then streams filler bytes for as long as the client reads them: the peer that would make
// an unbounded client buffer without end. Each connection is served on the peer's own thread
// and given up once the client stops reading or closes; the streaming is capped, and accepts
// time out, so the peer stops by itself whatever the client does. Plain POSIX sockets, so that
// nothing in it shares code with the client under test.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace vorelix::os::tests {

class HostileUpgradePeer {
  public:
    // Serves up to `connections` connections: writes `head`, then `filler` over and over until
    // `streamLimit` bytes in all were written or the client stops taking them.
    HostileUpgradePeer(std::string head, std::string filler, std::size_t stream_limit,
                       int connections = 1)
        : head_(std::move(head)), filler_(std::move(filler)), streamLimit_(stream_limit) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections && Serve(); ++i) {
            }
        });
    }
    ~HostileUpgradePeer() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    HostileUpgradePeer(const HostileUpgradePeer&) = delete;
    HostileUpgradePeer& operator=(const HostileUpgradePeer&) = delete;

    std::uint16_t Port() const noexcept { return port_; }  // 0: the peer could not listen
    // Bytes written to all connections so far, response heads included.
    std::uint64_t BytesWritten() const noexcept { return written_.load(); }

  private:
    // One connection; false when none came within the accept time-out or the peer is stopping.
    // The time-out only ends a peer that its test forgot: a slow client on a loaded machine may
    // take many seconds between its attempts, and the destructor ends the wait at once.
    bool Serve() {
        constexpr int kAcceptSlices = 2400;  // of 100 ms: four minutes
        pollfd waiting{listener_, POLLIN, 0};
        for (int slice = 0; slice < kAcceptSlices && !stop_.load(); ++slice) {
            if (::poll(&waiting, 1, 100) > 0) {
                break;
            }
        }
        if (stop_.load() || (waiting.revents & POLLIN) == 0) {
            return false;
        }
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return false;
        }
        // A client that stops reading (or a peer told to stop) ends the stream within a second.
        const timeval timeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ReadRequestHead(fd);
        if (Write(fd, head_) && !filler_.empty()) {
            while (written_.load() < streamLimit_ && !stop_.load() && Write(fd, filler_)) {
            }
        }
        ::close(fd);
        return true;
    }

    static void ReadRequestHead(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool Write(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(sent);
            written_.fetch_add(static_cast<std::uint64_t>(sent));
        }
        return true;
    }

    std::string head_;
    std::string filler_;
    std::size_t streamLimit_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace vorelix::os::tests
