#include "link_test_support.h"

namespace vorelix::os::tests {

std::vector<std::string> Texts(const std::vector<sim::desk::DeskEvent>& events) {
    std::vector<std::string> texts;
    for (const auto& e : events) {
        if (e.kind == sim::desk::DeskEventKind::kText) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

const sim::desk::DeskEvent* FindEvent(const std::vector<sim::desk::DeskEvent>& events,
                                      sim::desk::DeskEventKind kind) {
    for (const auto& e : events) {
        if (e.kind == kind) {
            return &e;
        }
    }
    return nullptr;
}

void WebSocketLinkTest::StartDesk(const std::filesystem::path& chain,
                                  const std::filesystem::path& key) {
    sim::desk::DeskSettings settings;
    settings.expectedToken = kToken;
    settings.certificateChainFile = chain;
    settings.privateKeyFile = key;
    settings.output = [this](std::string_view line) {
        std::lock_guard lock(linesMutex_);
        lines_.emplace_back(line);
    };
    desk_ = std::make_unique<sim::desk::DeskServer>(settings);
    std::string error;
    ASSERT_TRUE(desk_->Start(error)) << error;
}

Dialed WebSocketLinkTest::DialDesk(DialOptions options) {
    Dialed d = Dial(desk_->Port(), options);
    if (d.stage.empty()) {
        EXPECT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kConnected, ++accepted_));
    }
    return d;
}

std::vector<std::string> WebSocketLinkTest::Lines() {
    std::lock_guard lock(linesMutex_);
    return lines_;
}

}  // namespace vorelix::os::tests
