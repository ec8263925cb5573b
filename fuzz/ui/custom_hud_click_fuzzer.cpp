// Any bytes a client sends as a custom HUD click: the first byte picks the route (message 390
// parsed from the rest; message 72 carrying the rest as msg_data with msg_type 390 or another;
// or the rest parsed as a whole message 72). Reading the message by reflection must agree with
// the generated classes: a direct click gives its fields, a wrapped one gives the fields of the
// payload when it parses and "unparsable" when it does not, any other message is no click.
// Every button text a click carries then goes through the equipment panel's click filter (the
// pure part of its click handler): a weapon button parses only from its prefix and canonical
// index below its table's row count, and nothing else passes but the close and tab buttons.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "custom_hud.pb.h"
#include "training/services/training_equipment_click.h"
#include "ui/custom_hud_click.h"

namespace {

using vorelix::training::EquipmentSlotKind;
using vorelix::training::EquipmentWeaponClick;
using vorelix::ui::ClickMessageKind;
using vorelix::ui::RoutedClickMessage;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The equipment panel's filter on any button text.
void CheckEquipmentClick(std::string_view button) {
    namespace training = vorelix::training;
    const std::optional<EquipmentWeaponClick> weapon = training::ParseEquipmentClickId(button);
    const bool fixed = button == training::kEquipmentCloseClick ||
                       button == training::kEquipmentWeaponsTabClick ||
                       button == training::kEquipmentKnivesTabClick;
    Check(training::IsEquipmentClickId(button) == (fixed || weapon.has_value()));
    if (!weapon) {
        return;
    }
    std::string_view prefix = training::kEquipmentPrimaryPrefix;
    std::span<const training::WeaponCatalogRow> table = training::kPrimaryWeaponRows;
    if (weapon->kind == EquipmentSlotKind::kSecondary) {
        prefix = training::kEquipmentSecondaryPrefix;
        table = training::kSecondaryWeaponRows;
    } else if (weapon->kind == EquipmentSlotKind::kKnife) {
        prefix = training::kEquipmentKnifePrefix;
        table = training::kKnifeWeaponRows;
    }
    Check(weapon->index < table.size());
    Check(weapon->row == table[weapon->index]);
    Check(button == std::string(prefix) + std::to_string(weapon->index));
}

void CheckFields(const RoutedClickMessage& routed, const CCSUsrMsg_CustomHudClicked& click) {
    Check(routed.fields.packed == click.custom_hud_layout());
    Check(routed.fields.button == click.button_id());
    CheckEquipmentClick(routed.fields.button);
}

// `wrapper` routed as message 72 against its payload parsed by the generated class.
void CheckWrapped(const CSVCMsg_UserMessage& wrapper) {
    std::unique_ptr<google::protobuf::Message> fresh;
    std::string scratch;
    const RoutedClickMessage routed = vorelix::ui::ReadClickMessage(72, wrapper, fresh, scratch);
    if (wrapper.msg_type() != 390) {
        Check(routed.kind == ClickMessageKind::kNone);
        return;
    }
    CCSUsrMsg_CustomHudClicked expected;
    if (!expected.ParseFromString(wrapper.msg_data())) {
        Check(routed.kind == ClickMessageKind::kUnparsable);
        return;
    }
    Check(routed.kind == ClickMessageKind::kWrapped);
    CheckFields(routed, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            CCSUsrMsg_CustomHudClicked click;
            if (!click.ParseFromString(bytes)) {
                return 0;
            }
            std::unique_ptr<google::protobuf::Message> fresh;
            std::string scratch;
            const RoutedClickMessage routed =
                vorelix::ui::ReadClickMessage(390, click, fresh, scratch);
            Check(routed.kind == ClickMessageKind::kDirect);
            CheckFields(routed, click);
            // Under another id the same message is no click.
            Check(vorelix::ui::ReadClickMessage(72, click, fresh, scratch).kind ==
                  ClickMessageKind::kNone);
            break;
        }
        case 1:
        case 2: {
            CSVCMsg_UserMessage wrapper;
            wrapper.set_msg_type(data[0] % 4 == 1 ? 390 : 389);
            wrapper.set_msg_data(bytes);
            CheckWrapped(wrapper);
            break;
        }
        default: {
            CSVCMsg_UserMessage wrapper;
            if (wrapper.ParseFromString(bytes)) {
                CheckWrapped(wrapper);
            }
            break;
        }
    }
    return 0;
}
