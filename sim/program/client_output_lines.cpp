#include "sim/program/client_output_lines.h"

#include <utility>
#include <vector>

#include "sim/program/center_panel_text.h"
#include "sim/program/chat_text.h"
#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
ClientOutputLines::ClientOutputLines(engine::SimEngine& engine, PrintFn print,
                                     AfterPrinting after_printing, Form form)
    : engine_(engine),
      print_(std::move(print)),
      afterPrinting_(after_printing),
      form_(form),
      chatSeen_(engine.Chat().LineRecords().Mark()),
      textMessagesSeen_(engine.NetworkMessages().TextMessageRecords().Mark()),
      postsSeen_(engine.NetworkMessages().PostRecords().Mark()),
      clientEventsSeen_(engine.GameEvents().ClientEventRecords().Mark()) {}

void ClientOutputLines::Poll() {
    std::string text;
    PollChat(text);
    PollTextMessages(text);
    PollDecals(text);
    PollPanels(text);
    if (!text.empty()) {
        print_(text);
    }
}

void ClientOutputLines::EndFrame() {
    Poll();
    std::string text;
    for (std::size_t slot = 0; slot < panels_.size(); ++slot) {
        Panel& panel = panels_[slot];
        if (panel.html.has_value() && !panel.sentThisFrame) {
            panel.html.reset();
            text += "[sim] center slot=" + std::to_string(slot) + ": none\n";
        }
        panel.sentThisFrame = false;
    }
    if (!text.empty()) {
        print_(text);
    }
}

std::string ClientOutputLines::ClientText(std::string_view text) const {
    return form_.colourNames ? ChatText(text) : EscapedText(text);
}

void ClientOutputLines::AppendPanel(std::int32_t slot, std::string_view html,
                                    std::string& text) const {
    const std::string prefix = "[sim] center slot=" + std::to_string(slot) + ": ";
    if (!form_.panelsAsText) {
        text += prefix + EscapedText(html) + "\n";
        return;
    }
    for (const std::string& line : CenterPanelText(html)) {
        text += prefix + line + "\n";
    }
}

void ClientOutputLines::PollChat(std::string& text) {
    // A bounded record: a mark, not an index, stays right when the oldest records go.
    const server::BoundedRecords<engine::ChatLine>& lines = engine_.Chat().LineRecords();
    const std::uint64_t first = chatSeen_;
    chatSeen_ = lines.Mark();
    for (const engine::ChatLine& line : lines.Since(first)) {
        text += std::string(line.teamOnly ? "[sim] teamchat slot=" : "[sim] chat slot=") +
                std::to_string(line.slot) + ": " + ClientText(line.text) + "\n";
    }
    if (afterPrinting_ == AfterPrinting::kForget) {
        engine_.Chat().ForgetLinesSince(first);
        chatSeen_ = lines.Mark();
    }
}

void ClientOutputLines::PollTextMessages(std::string& text) {
    const server::BoundedRecords<engine::SimTextMessage>& messages =
        engine_.NetworkMessages().TextMessageRecords();
    const std::uint64_t first = textMessagesSeen_;
    textMessagesSeen_ = messages.Mark();
    for (const engine::SimTextMessage& message : messages.Since(first)) {
        text += "[sim] hud slot=" + std::to_string(message.slot) +
                " dest=" + std::to_string(message.dest) + ": " + ClientText(message.text) + "\n";
    }
    if (afterPrinting_ == AfterPrinting::kForget) {
        engine_.NetworkMessages().ForgetTextMessagesSince(first);
        textMessagesSeen_ = messages.Mark();
    }
}

void ClientOutputLines::PollDecals(std::string& text) {
    // Posts are a bounded record the engine drops from itself: nothing to forget here.
    const server::BoundedRecords<engine::SimPostedMessage>& posts =
        engine_.NetworkMessages().PostRecords();
    const std::uint64_t first = postsSeen_;
    postsSeen_ = posts.Mark();
    for (const engine::SimPostedMessage& post : posts.Since(first)) {
        const bool world = post.messageId == engine::SimNetworkMessages::kClearWorldDecals;
        if (!world && post.messageId != engine::SimNetworkMessages::kClearEntityDecals) {
            continue;
        }
        for (std::int32_t slot = 0; slot < 64; ++slot) {
            if ((post.recipients >> slot & 1U) != 0) {
                text += "[sim] decals slot=" + std::to_string(slot) +
                        (world ? " kind=world\n" : " kind=entity\n");
            }
        }
    }
}

void ClientOutputLines::PollPanels(std::string& text) {
    // A bounded record: a mark, not an index, stays right when the oldest records go.
    const server::BoundedRecords<server::RecordedGameEvent>& events =
        engine_.GameEvents().ClientEventRecords();
    const std::uint64_t first = clientEventsSeen_;
    clientEventsSeen_ = events.Mark();
    for (const server::RecordedGameEvent& event : events.Since(first)) {
        if (event.name != kPanelEvent || event.slot < 0 ||
            static_cast<std::size_t>(event.slot) >= panels_.size()) {
            continue;
        }
        // The game reads keys without regard to case, as its key hash does.
        std::string html;
        for (const auto& [key, value] : event.values) {
            if (server::SimGameEvents::KeyHash(key) == server::SimGameEvents::KeyHash(kPanelKey)) {
                html = value;
            }
        }
        Panel& panel = panels_[static_cast<std::size_t>(event.slot)];
        panel.sentThisFrame = true;
        if (panel.html != html) {
            AppendPanel(event.slot, html, text);
            panel.html = std::move(html);
        }
    }
    // The client events of other names go too: they are not printed, and nothing else reads them.
    if (afterPrinting_ == AfterPrinting::kForget) {
        engine_.GameEvents().ForgetClientEventsSince(first);
        clientEventsSeen_ = events.Mark();
    }
}

}  // namespace vorelix::sim::program
