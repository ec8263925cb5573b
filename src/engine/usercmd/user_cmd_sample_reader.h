#pragma once
// UserCmdSampleReader: the parts of a player's commands that a per-command sampler reads (the
// three button words, the view angles, the forward and left move and the sub-tick moves), or a
// per-command constraint (the view angles and the move), with each field looked up once per
// message type rather than once per read.
//
// The first read of a message type finds each field by name through UserCmd::FindField and checks
// its kind as UserCmd's accessors do, with their sentences. Later reads of the same type take the
// field by its index from the live type and check there, before any value is touched, that it
// still has the field number and kind it was found with (the name is not compared again: its text
// lies apart from the field and costs a memory access per field). Nothing kept from an earlier
// type is dereferenced, so a type built anew where an earlier one was is still read safely; it is
// looked up afresh unless its field at that index has the same number and kind. Within one read,
// the entries of a list share their type: their fields and reflection are checked and taken on
// the first entry and serve the others.
//
// One object per sampler or constraint; game thread only (like UserCmd); never throws.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_field_slot.h"

namespace google::protobuf {
class Descriptor;
class Reflection;
}  // namespace google::protobuf

namespace vorelix::movement {

namespace detail {
struct FieldKind;
}  // namespace detail

class UserCmdSampleReader {
  public:
    // Resets `out`'s button words, view angles, forward and left move and sub-tick moves (the
    // rest of `out` is not touched) and reads them from `command`, the snapshot's message. False
    // at the first field that cannot be read, with UserCmd's sentence for it; what was read before
    // stays. At most UserCmd::kMaxListEntries sub-tick moves are read; their list keeps its
    // storage from one command to the next.
    bool Read(const UserCmd::Message* command, BotReplayUserCmd& out, std::string& error) noexcept;
    // The whole command as UserCmd::ReadCommand reads it (`out` reset to its defaults first),
    // with the fields resolved as Read resolves them: Read's parts, then the rest of the base
    // message, the attack history indices and at most UserCmd::kMaxListEntries input-history
    // entries. False at the first field that cannot be read, with UserCmd's sentence; what was
    // read before stays.
    bool ReadCommand(const UserCmd::Message* command, BotReplayUserCmd& out,
                     std::string& error) noexcept;

    // The view angles and the forward and left move as UserCmd::ReadMove reads them (`move` reset
    // first), with the fields resolved as Read resolves them: what a per-command constraint reads.
    bool ReadMove(const UserCmd::Message* command, UserCmdMove& move, std::string& error) noexcept;

  private:
    using FieldSlot = UserCmdFieldSlot;
    // A message with its type and reflection, taken once for the fields read from it.
    struct MessageParts {
        const UserCmd::Message* message = nullptr;
        const google::protobuf::Descriptor* type = nullptr;
        const google::protobuf::Reflection* reflection = nullptr;
    };
    template <class T>
    using Getter = T (google::protobuf::Reflection::*)(const UserCmd::Message&,
                                                       const UserCmd::FieldDescriptor*) const;

    static MessageParts PartsOf(const UserCmd::Message& message) noexcept;
    // `message`, a value of the message field `field`: its type is the field's.
    static MessageParts PartsOf(const UserCmd::Message& message,
                                const UserCmd::FieldDescriptor& field) noexcept;
    // The field `name` of the message when it is of `kind`, through its slot
    // (detail::FieldOfSlot). Null with the lookup's sentence otherwise.
    static const UserCmd::FieldDescriptor* Field(FieldSlot& slot, const MessageParts& parts,
                                                 std::string_view name,
                                                 const detail::FieldKind& kind,
                                                 std::string& error) noexcept;
    // A non-repeated message field (the default instance when unset), with its type and
    // reflection, into `nested`.
    static bool Nested(FieldSlot& slot, const MessageParts& parts, std::string_view name,
                       MessageParts& nested, std::string& error) noexcept;
    // A scalar field of `kind` read with `get`; `value` is unchanged on failure.
    template <class T>
    static bool Get(FieldSlot& slot, const MessageParts& parts, std::string_view name,
                    const detail::FieldKind& kind, Getter<T> get, T& value,
                    std::string& error) noexcept;
    // Read's work: `top` and `base` are the command's message and its base message once found.
    bool ReadSampled(const UserCmd::Message* command, MessageParts& top, MessageParts& base,
                     BotReplayUserCmd& out, std::string& error) noexcept;
    // "subtick_moves" of the "base" message as UserCmd::ReadSubtickMoves reads it.
    bool ReadSubtickMoves(const MessageParts& base, std::vector<UserCmdSubtickMove>& moves,
                          std::string& error) noexcept;
    // "input_history" of the top message as UserCmd::ReadInputHistory reads it.
    bool ReadInputHistory(const MessageParts& command,
                          std::vector<UserCmdInputHistoryEntry>& entries,
                          std::string& error) noexcept;
    // A vector message field of a list's entries, with its "x", "y" and "z", resolved on the
    // list's first entry for every entry of that read.
    struct ResolvedVector {
        const UserCmd::FieldDescriptor* field = nullptr;
        const google::protobuf::Reflection* reflection = nullptr;
        std::array<const UserCmd::FieldDescriptor*, 3> axes{};
    };
    // The vector message field `name` of `parts` (an entry of a list) into `vector`.
    bool ResolveVector(FieldSlot& slot, const MessageParts& parts, std::string_view name,
                       ResolvedVector& vector, std::string& error) noexcept;
    // The "x", "y" and "z" of `vector` in `message`, an entry of the list it was resolved on.
    static void ReadVector(const google::protobuf::Reflection& reflection,
                           const UserCmd::Message& message, const ResolvedVector& vector,
                           std::array<float, 3>& value) noexcept;

    FieldSlot base_;
    FieldSlot buttons_;
    FieldSlot view_;
    std::array<FieldSlot, 3> words_;
    std::array<FieldSlot, 3> angles_;
    FieldSlot forwardMove_;
    FieldSlot leftMove_;
    FieldSlot subtickMoves_;
    // button, pressed, when, analog_forward_delta, analog_left_delta, pitch_delta, yaw_delta.
    std::array<FieldSlot, 7> move_;
    // The whole command's other fields: of the base message upmove, impulse, random_seed,
    // mousedx, mousedy, consumed_server_angle_changes and cmd_flags; of the top message the two
    // attack history indices and the input history with its entries' view angles, shoot
    // position, their x, y and z, and the two tick fractions.
    std::array<FieldSlot, 7> rest_;
    std::array<FieldSlot, 2> attackIndices_;
    FieldSlot inputHistory_;
    std::array<FieldSlot, 2> historyVectors_;
    std::array<FieldSlot, 3> historyAxes_;
    std::array<FieldSlot, 2> historyFractions_;
};

}  // namespace vorelix::movement
