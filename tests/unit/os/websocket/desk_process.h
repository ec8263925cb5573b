#pragma once
// The Linux desk program (vorelix_desk) as the Windows link tests see it over loopback. The test
// program runs under wine, started by run_with_desk.sh, which first starts two desks and names
// them in the environment:
//   VORELIX_DESK_PORT           the desk that accepts the upgrade carrying kToken;
//   VORELIX_DESK_COMMANDS       the pipe its commands are read from (see desk_script.h);
//   VORELIX_DESK_OUTPUT         the file its lines go to ("[desk] " and each text it received);
//   VORELIX_REFUSING_DESK_PORT  a desk that refuses every upgrade with status 404.
// (kToken is websocket_dial.h's.) Commands act on the desk's newest connection: wait for a line
// that the connection sent before commanding the desk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::os::tests {

// True under wine, whose WinHTTP differs from Windows' in places; a case that meets such a place
// is skipped there and says why.
bool RunningUnderWine();

// A loopback port that refuses connections: bound, never listening, held until destroyed. Its
// port is 0 when it could not be made.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t Port() const noexcept { return port_; }

  private:
    bool started_ = false;
    std::uintptr_t socket_;  // a SOCKET
    std::uint16_t port_ = 0;
};

class DeskProcess {
  public:
    // The desks named by the environment; false with a sentence when it names none.
    static bool FromEnvironment(DeskProcess& out, std::string& error);

    std::uint16_t Port() const noexcept { return port_; }
    std::uint16_t RefusingPort() const noexcept { return refusingPort_; }

    // Writes one command line to the desk.
    bool Command(std::string_view line) const;
    // Lines the desk printed so far.
    std::vector<std::string> Lines() const;
    // Waits, up to `limit` against hangs, for a line at index `from` or later that satisfies
    // `match`; its index, or -1.
    long WaitForLine(const std::function<bool(std::string_view)>& match, std::size_t from = 0,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  private:
    std::uint16_t port_ = 0;
    std::uint16_t refusingPort_ = 0;
    std::string commands_;
    std::string output_;
};

}  // namespace vorelix::os::tests
