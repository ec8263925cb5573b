#include "desk_process.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vorelix::os::tests {
namespace {

bool ReadPort(const char* name, std::uint16_t& port, std::string& error) {
    const char* text = std::getenv(name);
    const std::string_view value = text == nullptr ? std::string_view() : text;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || port == 0) {
        error = std::string(name) + " does not name a port; run this program with run_with_desk.sh";
        return false;
    }
    return true;
}

bool ReadPath(const char* name, std::string& path, std::string& error) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        error = std::string(name) + " is not set; run this program with run_with_desk.sh";
        return false;
    }
    path = text;
    return true;
}

}  // namespace

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

RefusingPort::RefusingPort() : socket_(INVALID_SOCKET) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (socket_ != INVALID_SOCKET &&
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (socket_ != INVALID_SOCKET) {
        ::closesocket(socket_);
    }
    if (started_) {
        WSACleanup();
    }
}

bool DeskProcess::FromEnvironment(DeskProcess& out, std::string& error) {
    return ReadPort("VORELIX_DESK_PORT", out.port_, error) &&
           ReadPort("VORELIX_REFUSING_DESK_PORT", out.refusingPort_, error) &&
           ReadPath("VORELIX_DESK_COMMANDS", out.commands_, error) &&
           ReadPath("VORELIX_DESK_OUTPUT", out.output_, error);
}

bool DeskProcess::Command(std::string_view line) const {
    // One write per command: the desk reads lines, and the pipe keeps a short write whole.
    std::ofstream pipe(commands_, std::ios::app | std::ios::binary);
    pipe << line << '\n';
    pipe.flush();
    return static_cast<bool>(pipe);
}

std::vector<std::string> DeskProcess::Lines() const {
    std::ifstream file(output_, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // A last line without its newline is still being written.
    while (std::getline(file, line) && !file.eof()) {
        lines.push_back(line);
    }
    return lines;
}

long DeskProcess::WaitForLine(const std::function<bool(std::string_view)>& match, std::size_t from,
                              std::chrono::milliseconds limit) const {
    // Another process writes the file: there is nothing to wait on but the file itself.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<std::string> lines = Lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (match(lines[i])) {
                return static_cast<long>(i);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vorelix::os::tests
