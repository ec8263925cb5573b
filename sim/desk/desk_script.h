#pragma once
// The desk's command language, read from a script file or standard input, one command a line:
//
//   send <text>              send <text> as one text message
//   binary <text>            send <text> as one binary message
//   huge <bytes> [fragment]  send one text message of <bytes> bytes in fragments
//   close [status] [reason]  close the connection (status 1000 by default)
//   stop-reading             stop reading the connection
//   refuse <status>          refuse later upgrades with <status>; "refuse 0" accepts again
//   stall on|off             stall later connections (accept, never answer)
//   wait-connected [n]       wait until n upgrades (default 1) were accepted in all
//   wait-messages <n>        wait until n text messages were received in all
//   autoack on|off           answer each received "training-usage" envelope with its
//                            "training-usage-ack" (on the desk's thread, as the desktop
//                            application does), or stop answering
//   quit                     stop
//
// and one command for each message of the desktop application, each sending one envelope with
// the uuid "desk-N" (see desk_messages.h for their arguments and payloads): start-training,
// stop-training, get-training-availability, training-usage-ack,
// training-usage-account-boundary, set-locale, set-log-level, training-hotkey-action and
// execute-client-command.
//
// Blank lines and lines beginning with '#' are skipped. Problems are reported on the
// diagnostics stream, prefixed "desk: ", and the line's outcome is kFailed.

#include <chrono>
#include <iosfwd>
#include <string_view>

#include "sim/desk/desk_server.h"

namespace vorelix::sim::desk {

class DeskScript {
  public:
    enum class Outcome { kContinue, kQuit, kFailed };

    DeskScript(DeskServer& server, std::ostream& diagnostics,
               std::chrono::milliseconds wait_limit = std::chrono::minutes(5));

    Outcome Run(std::string_view line);

  private:
    DeskServer& server_;
    std::ostream& diagnostics_;
    std::chrono::milliseconds waitLimit_;
};

}  // namespace vorelix::sim::desk
