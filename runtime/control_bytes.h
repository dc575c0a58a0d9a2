// The control bytes that the program's channels, its terminal side and its
// reading rules give a meaning of their own.
#pragma once

namespace dicionario::control {

inline constexpr unsigned char backspace = 0x08;
inline constexpr unsigned char tab = 0x09;
inline constexpr unsigned char line_feed = 0x0A;
inline constexpr unsigned char carriage_return = 0x0D;
inline constexpr unsigned char escape = 0x1B;
inline constexpr unsigned char delete_byte = 0x7F;  // sent by the Backspace key of most terminals

}  // namespace dicionario::control
