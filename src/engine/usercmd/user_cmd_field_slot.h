#pragma once
// UserCmdFieldSlot: where a field of the user-command messages was last found (its message type,
// its index there and its field number). The reader and the writer that touch the same fields
// command after command keep one per field, so that each field is looked up by name once per
// message type rather than once per access; detail::FieldOfSlot (user_cmd_detail.h) is the one
// lookup through a slot. Nothing kept is dereferenced: a slot serves only a live type at its
// address whose field at the slot's index still has the slot's number and the kind asked for,
// so a type built anew where an earlier one was is looked up afresh unless that field is the
// same.

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace vorelix::movement {

struct UserCmdFieldSlot {
    const google::protobuf::Descriptor* type = nullptr;
    int index = -1;
    int number = 0;
};

namespace detail {
// A message with its type and reflection, as the slot writers resolve their fields against it
// (user_cmd_detail.h).
template <class M>
struct MessageTarget;
using WriteTarget = MessageTarget<google::protobuf::Message>;
}  // namespace detail

}  // namespace vorelix::movement
