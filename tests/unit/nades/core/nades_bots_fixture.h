#pragma once
// NadesBotsSimTest: the data flow fixture for tests whose bots come and go. The settle deadline
// that every provisioning service shares belongs to the process, the clock to each test, so it
// is reset around each test. Step runs 16 ms of game time: the module's frame, the server's end
// of frame (where the bots asked for join, unless the server is held) and what the plug-in's
// client hooks do with the server's client calls (sessions begun and ended, the module told).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "players/player_identity.h"
#include "sim/server/server_call.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {

class NadesBotsSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
        NadesDataFlowSimTest::SetUp();
    }

    void TearDown() override {
        NadesDataFlowSimTest::TearDown();
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
    }

    void Step() {
        ASSERT_TRUE(clock_.Advance(16 * kMs));
        Frame();
        if (!holdServer_) {
            engine_->Server().RunFrame();
        }
        FollowClientCalls();
    }

    void FollowClientCalls() {
        const std::vector<sim::server::ServerCall> calls = engine_->Server().Calls();
        engine_->Server().ClearCalls();
        for (const sim::server::ServerCall& call : calls) {
            if (call.kind == sim::server::ServerCallKind::kClientPutInServer) {
                const bool bot = call.value == 1;
                const std::uint64_t session = players_.BeginSession(call.slot, call.steamId, bot);
                if (bot && onBotJoined_) {
                    onBotJoined_(players::PlayerRef{call.slot, session});
                }
                if (!bot || offerJoinedBots_) {
                    module_->OnClientPutInServer(players::PlayerIdentity{call.slot, -1, session},
                                                 bot ? 1 : 0);
                }
            } else if (call.kind == sim::server::ServerCallKind::kClientDisconnect) {
                const players::PlayerSession* session = players_.GetSession(call.slot);
                module_->OnClientDisconnected(
                    players::PlayerIdentity{call.slot, -1,
                                            session != nullptr ? session->sessionId : 0},
                    0);
                players_.EndSession(call.slot);
            }
        }
    }

    // Steps until `done` holds (at most 30 s of game time).
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1875 && !done(); ++i) {
            Step();
        }
        return done();
    }

    // The chat lines the trainee got since `mark`, colour bytes removed.
    Lines TraineeChat(std::size_t mark) const {
        Lines plain;
        for (std::string reply : ChatTo(trainee_, mark)) {
            std::erase_if(reply, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
            plain.push_back(std::move(reply));
        }
        return plain;
    }

    // The server commands handed to the buffer since `mark`, without their line feeds.
    Lines ServerCommands(std::size_t mark) const {
        Lines found;
        const std::vector<std::string>& all = engine_->Console().Commands();
        for (std::size_t i = mark; i < all.size(); ++i) {
            std::string line = all[i];
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            found.push_back(std::move(line));
        }
        return found;
    }

    players::PlayerRef trainee_;
    // True: the server's end of frame does not run, so the bots asked for wait.
    bool holdServer_ = false;
    // False: the module does not hear of a bot put in the server.
    bool offerJoinedBots_ = true;
    std::function<void(const players::PlayerRef&)> onBotJoined_;
};

}  // namespace vorelix::nades::data_flow
