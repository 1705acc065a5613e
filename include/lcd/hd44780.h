// SPDX-License-Identifier: MIT
#ifndef HD44780_H
#define HD44780_H

// HD44780 instruction set, as the datasheet's instruction table gives it.
// Each instruction byte is its opcode bit ORed with its argument bits.
// The display driver and the simulated controller both use these names.
namespace hd44780 {

constexpr int CLEAR_DISPLAY = 0x01;   // fill DDRAM with blanks, address 0, I/D := 1
constexpr int RETURN_HOME   = 0x02;   // address 0, display shift undone

constexpr int ENTRY_MODE    = 0x04;   // Entry Mode Set
constexpr int ENTRY_INC     = 0x02;   //   I/D: address advances after each character
constexpr int ENTRY_SHIFT   = 0x01;   //   S: display shifts with each character

constexpr int DISPLAY_CTRL  = 0x08;   // Display On/Off Control
constexpr int DISPLAY_ON    = 0x04;   //   D
constexpr int CURSOR_ON     = 0x02;   //   C: underline cursor
constexpr int BLINK_ON      = 0x01;   //   B: blinking block at the cursor

constexpr int SHIFT         = 0x10;   // Cursor or Display Shift
constexpr int SHIFT_DISPLAY = 0x08;   //   S/C: shift the display, not the cursor
constexpr int SHIFT_RIGHT   = 0x04;   //   R/L

constexpr int FUNCTION_SET  = 0x20;   // Function Set
constexpr int DATA_8BIT     = 0x10;   //   DL: 8-bit interface
constexpr int TWO_LINES     = 0x08;   //   N: two display lines
constexpr int FONT_5X10     = 0x04;   //   F: 5x10 dots

constexpr int SET_CGRAM     = 0x40;   // Set CGRAM Address, 6-bit address
constexpr int SET_DDRAM     = 0x80;   // Set DDRAM Address, 7-bit address

// Read Busy Flag and Address (RS low, R/W high).
constexpr int BUSY_FLAG       = 0x80;   // BF: DB7, an instruction is still executing
constexpr int ADDRESS_COUNTER = 0x7F;   // AC: DB6 to DB0

// Display data RAM in two-line mode: each line holds ROW_CELLS cells, of
// which a 16-column module shows 16 at a time through the display shift.
constexpr int ROW_CELLS     = 40;
// DDRAM address of the first cell of the second line in two-line mode.
constexpr int LINE2_ADDRESS = 0x40;

// The character generator ROM that a controller is made with: A00, the
// Japanese standard font, or A02, the European standard font.
enum class RomCode { A00, A02 };

}  // namespace hd44780

#endif
