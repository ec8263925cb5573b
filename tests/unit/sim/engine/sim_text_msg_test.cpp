// The simulated engine's TextMsg user message, driven through the engine's slots as a sender
// does: look-ups by full name, short name and id, the metadata, the registration variants, and
// what each client is recorded as having got.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/single_recipient_filter.h"
#include "sdk/engine_server.h"
#include "sdk/network_messages.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim/mask_recipient_filter.h"

namespace vorelix::sim::engine {
namespace {

using google::protobuf::Message;
namespace messages_slot = sdk::network_messages_slot;
namespace message_slot = sdk::network_message_slot;

using vorelix::testing::kMaskFilterTable;
using vorelix::testing::MaskFilter;

class SimTextMsgTest : public ::testing::Test {
  protected:
    void* Messages() { return engine_.Interface("NetworkMessagesVersion001"); }
    void* ByName(const char* name) {
        return sdk::CallVirtual<void*>(Messages(), messages_slot::kFindNetworkMessage, name);
    }
    void* ByShortName(const char* name) {
        return sdk::CallVirtual<void*>(Messages(), messages_slot::kFindNetworkMessagePartial, name);
    }
    void* ById(std::int32_t id) {
        return sdk::CallVirtual<void*>(Messages(), messages_slot::kFindNetworkMessageById, id);
    }
    static const sdk::NetMessageMetadata* Metadata(void* descriptor) {
        return sdk::CallVirtual<const sdk::NetMessageMetadata*>(
            descriptor, message_slot::kGetNetMessageMetadata);
    }

    // Allocates from `descriptor`, writes `dest` (when given) and `params` by reflection, posts
    // to `recipients` and releases, as a sender does.
    void Post(void* descriptor, std::uint64_t recipients, std::optional<std::uint32_t> dest,
              const std::vector<std::string>& params) {
        void* instance = sdk::CallVirtual<void*>(descriptor, message_slot::kAllocateMessage);
        ASSERT_NE(instance, nullptr);
        auto& message = *static_cast<Message*>(instance);
        const google::protobuf::Descriptor& type = *message.GetDescriptor();
        if (dest) {
            message.GetReflection()->SetUInt32(&message, type.FindFieldByName("dest"), *dest);
        }
        for (const std::string& param : params) {
            message.GetReflection()->AddString(&message, type.FindFieldByName("param"), param);
        }
        MaskFilter filter{kMaskFilterTable, recipients};
        sdk::CallVirtual<void>(engine_.Interface("GameEventSystemServerV001"),
                               sdk::game_event_system_slot::kPostEventAbstract, -1, false,
                               static_cast<void*>(&filter), descriptor, instance, std::uint64_t{0});
        sdk::CallVirtual<void>(Messages(), messages_slot::kDeallocateMessage, descriptor, instance);
    }

    SimEngine engine_;
};

TEST_F(SimTextMsgTest, TextMsgIsOneDescriptorByFullNameShortNameAndId) {
    void* text_msg = ById(124);
    ASSERT_NE(text_msg, nullptr);
    struct Case {
        const char* name;
        bool shortName;
        void* expected;
    };
    const Case cases[] = {
        {"CUserMessageTextMsg", false, text_msg},
        {"TextMsg", true, text_msg},
        {"CMsgClearWorldDecalsEvent", false, ById(202)},
        {"CMsgClearEntityDecalsEvent", false, ById(203)},
        // Each look-up compares only its own kind of name, and whole names.
        {"TextMsg", false, nullptr},
        {"CUserMessageTextMsg", true, nullptr},
        {"CUserMessageTextMs", false, nullptr},
        {"textmsg", true, nullptr},
        {"", true, nullptr},
        {nullptr, false, nullptr},
        {nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") +
                     (c.shortName ? " by short name" : " by full name"));
        EXPECT_EQ(c.shortName ? ByShortName(c.name) : ByName(c.name), c.expected);
    }
    const sdk::NetMessageMetadata* metadata = Metadata(text_msg);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->messageId, sdk::user_message_id::kTextMsg);
    ASSERT_NE(Metadata(ById(203)), nullptr);
    EXPECT_EQ(Metadata(ById(203))->messageId, 203);
}

TEST_F(SimTextMsgTest, MetadataFollowsTheSetupOfItsDescriptor) {
    void* text_msg = ById(124);
    engine_.NetworkMessages().Setup(124).infoId = 0x10000 + 7;
    ASSERT_NE(Metadata(text_msg), nullptr);
    EXPECT_EQ(Metadata(text_msg)->messageId, 7) << "the id is 16 bits wide";
    engine_.NetworkMessages().Setup(124).hasInfo = false;
    EXPECT_EQ(Metadata(text_msg), nullptr);
    EXPECT_EQ(
        sdk::CallVirtual<const sdk::NetMessageInfo*>(text_msg, message_slot::kGetNetMessageInfo),
        nullptr);
}

TEST(SimTextMsgRegistrationTest, EachVariantAnswersTheLookUpsAsTheEngineWould) {
    struct Case {
        SimTextMsgRegistration how;
        const char* label;
        bool byFullName;
        bool byShortName;
        std::uint16_t metadataId;
    };
    const Case cases[] = {
        {SimTextMsgRegistration::kRegistered, "registered", true, true, 124},
        {SimTextMsgRegistration::kMissing, "missing", false, false, 0},
        {SimTextMsgRegistration::kShortNameOnly, "short name only", false, true, 124},
        {SimTextMsgRegistration::kWrongId, "wrong id", true, true, 125},
        {SimTextMsgRegistration::kLate, "late, before the first frame", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SimEngineOptions options;
        options.textMsg = c.how;
        SimEngine engine(std::move(options));
        void* messages = engine.Interface("NetworkMessagesVersion001");
        void* full = sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessage,
                                             "CUserMessageTextMsg");
        void* partial =
            sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessagePartial, "TextMsg");
        EXPECT_EQ(full != nullptr, c.byFullName);
        EXPECT_EQ(partial != nullptr, c.byShortName);
        void* found = full != nullptr ? full : partial;
        if (found != nullptr) {
            ASSERT_NE(sdk::CallVirtual<const sdk::NetMessageMetadata*>(
                          found, message_slot::kGetNetMessageMetadata),
                      nullptr);
            EXPECT_EQ(sdk::CallVirtual<const sdk::NetMessageMetadata*>(
                          found, message_slot::kGetNetMessageMetadata)
                          ->messageId,
                      c.metadataId);
        }
        // The decal messages never change with TextMsg's registration.
        EXPECT_NE(sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessageById,
                                          std::int32_t{202}),
                  nullptr);
    }
}

TEST(SimTextMsgRegistrationTest, LateRegistrationHappensAtTheFirstFrameAndStays) {
    SimEngineOptions options;
    options.textMsg = SimTextMsgRegistration::kLate;
    SimEngine engine(std::move(options));
    void* messages = engine.Interface("NetworkMessagesVersion001");
    const auto by_name = [&] {
        return sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessage,
                                       "CUserMessageTextMsg");
    };
    EXPECT_EQ(by_name(), nullptr);
    EXPECT_EQ(sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessageById,
                                      std::int32_t{124}),
              nullptr);
    EXPECT_EQ(by_name(), nullptr) << "asking again does not register it";
    engine.Server().RunFrame();
    void* found = by_name();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(
        sdk::CallVirtual<void*>(messages, messages_slot::kFindNetworkMessagePartial, "TextMsg"),
        found);
    EXPECT_EQ(sdk::CallVirtual<const sdk::NetMessageMetadata*>(found,
                                                               message_slot::kGetNetMessageMetadata)
                  ->messageId,
              124);
    engine.Server().RunFrame();
    EXPECT_EQ(by_name(), found);
}

TEST_F(SimTextMsgTest, EveryRecipientGetsTheDestAndFirstParamOfEachPost) {
    void* text_msg = ById(124);
    Post(text_msg, (std::uint64_t{1} << 63) | (std::uint64_t{1} << 5) | 1U, 3, {"hello"});
    Post(text_msg, std::uint64_t{1} << 7, 4, {"first", "second"});
    Post(text_msg, std::uint64_t{1} << 2, std::nullopt, {});
    Post(text_msg, 0, 2, {"nobody"});
    Post(ById(202), std::uint64_t{1} << 9, std::nullopt, {});

    struct Expected {
        std::int32_t slot;
        std::uint32_t dest;
        std::string text;
        std::size_t params;
    };
    const Expected expected[] = {
        {0, 3, "hello", 1}, {5, 3, "hello", 1}, {63, 3, "hello", 1},
        {7, 4, "first", 2}, {2, 0, "", 0},
    };
    const std::vector<SimTextMessage>& got = engine_.NetworkMessages().TextMessages();
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].slot, expected[i].slot);
        EXPECT_EQ(got[i].dest, expected[i].dest);
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].params, expected[i].params);
    }
    EXPECT_EQ(engine_.NetworkMessages().Posts().size(), 5U);
    EXPECT_EQ(engine_.NetworkMessages().Posts().front().messageId, 124);
    EXPECT_EQ(engine_.NetworkMessages().LiveInstances(), 0U);
    EXPECT_EQ(engine_.NetworkMessages().StrayReleases(), 0U);
}

TEST_F(SimTextMsgTest, TextMsgAllocatesItsOwnMessageWhateverTheSchemaSetup) {
    engine_.NetworkMessages().Setup(124).schema = SimMessageSchema::kOtherMessage;
    void* instance = sdk::CallVirtual<void*>(ById(124), message_slot::kAllocateMessage);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(static_cast<Message*>(instance)->GetDescriptor()->full_name(), "CUserMessageTextMsg");
    sdk::CallVirtual<void>(Messages(), messages_slot::kDeallocateMessage, ById(124), instance);
    EXPECT_EQ(engine_.NetworkMessages().LiveInstances(), 0U);
}

TEST_F(SimTextMsgTest, OnePlayerFilterReachesOnlyItsSlot) {
    void* text_msg = ById(124);
    void* instance = sdk::CallVirtual<void*>(text_msg, message_slot::kAllocateMessage);
    ASSERT_NE(instance, nullptr);
    auto& message = *static_cast<Message*>(instance);
    const google::protobuf::Descriptor& type = *message.GetDescriptor();
    message.GetReflection()->SetUInt32(&message, type.FindFieldByName("dest"), 3);
    message.GetReflection()->AddString(&message, type.FindFieldByName("param"), "ready");
    vorelix::engine::SingleRecipientFilter filter(12);
    sdk::CallVirtual<void>(engine_.Interface("GameEventSystemServerV001"),
                           sdk::game_event_system_slot::kPostEventAbstract, -1, false,
                           filter.AsEngineFilter(), text_msg, instance, std::uint64_t{0});
    sdk::CallVirtual<void>(Messages(), messages_slot::kDeallocateMessage, text_msg, instance);
    const std::vector<SimTextMessage>& got = engine_.NetworkMessages().TextMessages();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].slot, 12);
    EXPECT_EQ(got[0].dest, 3U);
    EXPECT_EQ(got[0].text, "ready");
}

}  // namespace
}  // namespace vorelix::sim::engine
