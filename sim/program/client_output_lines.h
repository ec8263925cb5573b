#pragma once
// ClientOutputLines: what the game's clients were shown, as vorelix_sim's "[sim]" lines, read
// from the simulator's own records (so it needs nothing of the plug-in):
// - "[sim] chat slot=N: TEXT" for each line the game's say ran for ("teamchat" for say_team;
//   slot -1 is the console); a line the plug-in suppressed never reached the game's say;
// - "[sim] hud slot=N dest=D: TEXT" for each TextMsg a client got (TEXT its first param);
// - "[sim] decals slot=N kind=world|entity" for each decal clean-up message a client got
//   (202 "CMsgClearWorldDecalsEvent", 203 "CMsgClearEntityDecalsEvent");
// - "[sim] center slot=N: HTML" when the HTML of a client's centre panel (the
//   "show_survival_respawn_status" event handed to the slot's per-player listener, its
//   "loc_token") differs from the one it shows, and "[sim] center slot=N: none" when a whole
//   frame passed without the panel being sent again (a panel stays up only while it is re-sent
//   every frame).
// The text of players and of the plug-in is printed in its console-safe form (EscapedText).
// Those are the raw forms, which tests read; a Form may ask for the forms a person reads
// instead: each centre panel as the lines CenterPanelText makes of it ("[sim] center slot=N: "
// before each), and chat and HUD text with its colour bytes named (ChatText).
//
// Poll prints what was recorded since the last Poll; EndFrame, called once a frame has run,
// polls and then ends the panels that frame did not send. Records from before construction are
// not printed; a record list the engine cleared is read again from its start. Calls are
// serialised by the caller (the script's thread, or the frame thread while the script's thread
// waits for it).
//
// Printed records stay in the engine unless this is told to forget them (kForget): then the
// engine forgets each record once it is printed (a client event that is no panel once it is
// read), those from before construction excepted, so that a server that runs long (seven panels
// re-sent every frame are kilobytes a frame) keeps its memory flat. Only a watcher whose engine
// nobody reads afterwards forgets, and one at most per engine: another watcher would miss the
// records it forgot.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/engine/sim_engine.h"

namespace vorelix::sim::program {

// How ClientOutputLines prints the clients' texts; the default is the raw form of each.
struct ClientTextForm {
    bool panelsAsText = false;  // centre panels as text lines, not as their HTML
    bool colourNames = false;   // chat and HUD colour bytes as "{green}", not as "\x04"
};

class ClientOutputLines {
  public:
    // The event that carries a client's centre panel, and the key of its HTML.
    static constexpr std::string_view kPanelEvent = "show_survival_respawn_status";
    static constexpr std::string_view kPanelKey = "loc_token";

    using PrintFn = std::function<void(std::string_view text)>;

    // What becomes of a record in the engine once it is printed.
    enum class AfterPrinting { kKeep, kForget };

    using Form = ClientTextForm;

    // Watches `engine`'s records from now on; `print` gets whole lines. The engine must outlive
    // this.
    ClientOutputLines(engine::SimEngine& engine, PrintFn print,
                      AfterPrinting after_printing = AfterPrinting::kKeep, Form form = {});
    ClientOutputLines(const ClientOutputLines&) = delete;
    ClientOutputLines& operator=(const ClientOutputLines&) = delete;

    void Poll();
    void EndFrame();

  private:
    struct Panel {
        std::optional<std::string> html;  // what the client shows; none: no panel
        bool sentThisFrame = false;
    };

    void PollChat(std::string& text);
    void PollTextMessages(std::string& text);
    void PollDecals(std::string& text);
    void PollPanels(std::string& text);
    std::string ClientText(std::string_view text) const;
    void AppendPanel(std::int32_t slot, std::string_view html, std::string& text) const;

    engine::SimEngine& engine_;
    PrintFn print_;
    AfterPrinting afterPrinting_;
    Form form_;
    // Marks of the bounded records.
    std::uint64_t chatSeen_ = 0;
    std::uint64_t textMessagesSeen_ = 0;
    std::uint64_t postsSeen_ = 0;
    std::uint64_t clientEventsSeen_ = 0;
    std::array<Panel, server::SimGameEvents::kPlayerSlots> panels_{};
};

}  // namespace vorelix::sim::program
