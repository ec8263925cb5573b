#pragma once
// The menu keys a player presses through the movement keys of the game: the user-command
// observer hands each command's held-button word here, with the pawn's movement-services object
// as the key. When a slot of the menu input table is bound to that key for the table's current
// generation, the buttons pressed since that slot's last command become menu keys:
//
//   button         0x800000000  0x2000    0x20     0x200000000  0x4
//   menu key       next (1)     previous  select   menu (8)     back (16)
//                               (2)       (4)
//
// A button held over many commands is one key; releasing and pressing again is another. Keys
// are ORed into the slot's pending byte for the game frame's menu input drain and the slot's bit
// is set in the pending mask; a key already pending counts as merged, not new.
//
// Any thread (where the game simulates commands): every field of the table it touches is
// changed with one atomic operation (exchange, OR, add), so the drain on the game thread sees
// whole values. Allocates nothing, never throws.

#include <cstdint>

#include "ui/menu_input_router.h"

namespace vorelix::plugin {

// The held buttons that mean a menu key, and the menu key bits.
inline constexpr std::uint64_t kMenuButtonMask = 0xa00002024;
inline constexpr std::uint8_t kMenuKeyNext = 1;
inline constexpr std::uint8_t kMenuKeyPrevious = 2;
inline constexpr std::uint8_t kMenuKeySelect = 4;
inline constexpr std::uint8_t kMenuKeyMenu = 8;
inline constexpr std::uint8_t kMenuKeyBack = 16;

// The menu keys of `edges` (buttons newly pressed).
std::uint8_t MenuKeysOf(std::uint64_t edges) noexcept;

// One command of the pawn `key` holding `buttons`: counts it as observed when some slot is
// bound to `key`, and records its key edges in the first bound slot (lowest first) that holds
// `key` with the table's generation. Nothing happens for a key that no slot holds.
void RecordMenuKeyEdges(ui::MenuInputRouter& router, std::uint64_t key,
                        std::uint64_t buttons) noexcept;

}  // namespace vorelix::plugin
