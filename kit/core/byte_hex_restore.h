// Hex text in byte input: "IL--XX" restored under BHV_ILSEQ_UNHEX, "NI--XX"
// under BHV_NONID_UNHEX, each only under its own flag.
#ifndef ICV_KIT_BYTE_HEX_RESTORE_H
#define ICV_KIT_BYTE_HEX_RESTORE_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/hex_text.h"

namespace tov {

// The byte named by the text whose first byte lies just before c.in, or -1.
// Looks only at the bytes c.inleft counts.
inline int byte_hex_byte(const Cursor &c, const icv_state_t *cd) {
    if (c.inleft < kHexTextChars - 1) return -1;
    const unsigned char *p = ubytes(c.in) - 1;
    const HexPrefix prefix = hex_prefix(p[0], p[1], p[2], p[3]);
    const bool wanted = (prefix == HexPrefix::il && (cd->flags & BHV_ILSEQ_UNHEX) != 0) ||
                        (prefix == HexPrefix::ni && (cd->flags & BHV_NONID_UNHEX) != 0);
    return wanted ? hex_byte(p[4], p[5]) : -1;
}

// done (restored, input past the text), skipped (no text) or too_big.
template <class Restore>
Status restore_byte_hex(Cursor &c, const icv_state_t *cd) {
    const int byte = byte_hex_byte(c, cd);
    if (byte < 0) return Status::skipped;
    const Status s = Restore::restored(c, static_cast<unsigned>(byte));
    if (failed(s)) return s;
    c.in += kHexTextChars - 1;
    c.inleft -= kHexTextChars - 1;
    return Status::done;
}

} // namespace tov

#endif // ICV_KIT_BYTE_HEX_RESTORE_H
