#pragma once
// SimCommandBuffer: the server's command buffer as the game runs it. Lines handed to the engine
// (IVEngineServer2 ServerCommand) wait here until the frame ends; then each runs in the order
// given and is announced as "[sim] server command: TEXT" (TEXT without its line ending):
// - "NAME VALUE" sets the game's variable NAME from VALUE in the variable's type (a VALUE in
//   one pair of double quotes loses them); the variables are only stored;
// - `mp_bot_ai_bt "PATH"` loads PATH through tier0's LoadKV3FromFile (on a worker thread, as
//   the game loads its files, so a hook on the export is in the way) and announces "[sim] bot
//   ai tree path=PATH result=true|false loader=LOADER"; an empty PATH clears the tree;
// - any other line goes to the game side's own handler (SimGameSide: level changes, bots added
//   and kicked).
//
// The game's own variables (the bot and match settings the training modules change, among them
// the float "sv_spawn_afk_bomb_drop_time") are added when the console is set, each in its type,
// and so are the game's commands those modules run ("mp_warmup_end", "mp_bot_ai_bt_clear_cache",
// "mp_bot_ai_bt"), whose dispatch hands their line to this buffer. One at a time; game thread
// only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cvar.h"

namespace vorelix::sim::server {

// A value in one pair of double quotes without them, as the console's tokenizer takes it (`""`
// is the empty value); any other value as it is.
std::string_view SimUnquotedValue(std::string_view value) noexcept;
// The variable's current value as text ("true"/"false", numbers, the string), or none for a
// type that has no text here.
std::optional<std::string> SimConVarText(const sdk::ConVarData& data);
// Sets every user slot of the variable from `text` in its type; false (nothing written) when
// the text does not convert or the type takes no text here.
bool SimSetConVarText(sdk::ConVarData& data, std::string_view text);
// The type's name ("int32", "string", ...).
std::string_view SimConVarTypeName(sdk::ConVarType type) noexcept;

class SimCommandBuffer {
  public:
    // What the buffer reaches of the engine's console and tier0 (SimEngine sets it).
    struct Console {
        // The game's own look-up: every variable there is, one that refuses the plug-in too.
        std::function<sdk::ConVarData*(std::string_view name)> variable;
        std::function<bool(std::string_view name, sdk::ConVarType type, std::string_view text)>
            addVariable;
        // Adds the game's command NAME; a dispatch of it runs `run` with the whole line.
        std::function<bool(std::string_view name, std::function<void(std::string_view line)> run)>
            addCommand;
        // tier0's LoadKV3FromFile on `path`: the result and the loader's name.
        std::function<bool(const std::string& path, std::string& loader)> loadKv3File;
    };

    // Adds the game's variables and commands through `console`.
    void SetConsole(Console console);
    // Prints each announcement (a whole line with its line feed); empty: nothing.
    void SetObserver(std::function<void(std::string_view text)> observer) {
        observer_ = std::move(observer);
    }

    void HandOver(std::string_view line) { pending_.emplace_back(line); }
    // Runs every line handed over until now; `game` runs the lines the buffer does not know
    // itself. A line handed over while they run waits for the next run.
    void Run(const std::function<void(std::string_view line)>& game);
    std::size_t Pending() const noexcept { return pending_.size(); }
    // The game's variable NAME as text (SimConVarText); none when the game has no such
    // variable or no console is set.
    std::optional<std::string> VariableText(std::string_view name) const;
    // The game's own change of its variable NAME (the bot quota kept by bot_add and kicks):
    // set from `text` in its type, without an announcement; false when the game has no such
    // variable or the text does not convert (SimSetConVarText).
    bool SetVariableText(std::string_view name, std::string_view text);

    // The behaviour tree loaded last ("" when none or cleared) and whether it loaded.
    const std::string& BotAiTree() const noexcept { return botAiTree_; }
    bool BotAiTreeLoaded() const noexcept { return botAiTreeLoaded_; }

  private:
    void Announce(const std::string& text) const;
    void LoadBotAiTree(std::string_view argument);

    Console console_;
    std::function<void(std::string_view text)> observer_;
    std::vector<std::string> pending_;
    std::string botAiTree_;
    bool botAiTreeLoaded_ = false;
};

}  // namespace vorelix::sim::server
