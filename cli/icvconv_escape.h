// Text from outside (file names, arguments, the characters of the input)
// made safe to show: control, bidirectional and invisible characters are
// written as escapes, so that nothing shown can move the cursor, reorder
// the line or start a line of its own.
#ifndef ICV_CLI_ICVCONV_ESCAPE_H
#define ICV_CLI_ICVCONV_ESCAPE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace icvconv {

// C0 and C1 controls, DEL, and the characters that change the direction or
// the shape of a line without a glyph of their own (U+200B-U+200F,
// U+2028-U+202E, U+2060-U+206F, U+FEFF, ...).
bool is_hidden(uint32_t cp);

// The escape for such a character: \n, \t, \r, \e, \xHH below U+0080 and
// \uXXXX above it.
std::string escape_code_point(uint32_t cp);

// s with every hidden character escaped and every byte that is not UTF-8
// written as \xHH.  Backslashes stay: the result is for the eye.
std::string escaped(std::string_view s);

// The same, but bytes that are no UTF-8 are left as they are: for text
// that is already escaped where it matters (the library's messages) and
// may quote such bytes.
std::string escaped_characters(std::string_view s);

// s in single quotes, escaped, with ' and \ escaped too: a file name
// inside a sentence.
std::string quoted(std::string_view s);

// A file name at the head of a message ("NAME: ..."): as it is when it is
// plain, otherwise quoted.
std::string name_for_prefix(std::string_view s);

} // namespace icvconv

#endif
