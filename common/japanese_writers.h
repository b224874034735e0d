// Writers of the Japanese output forms.  Each takes the code its mapping
// gives (an EUC16 code for the eucJP forms and ISO-2022-JP, a Shift_JIS
// code for the PCK forms) and writes the question mark for a character
// without a mapping, counting it once written.
#ifndef ICV_COMMON_JAPANESE_WRITERS_H
#define ICV_COMMON_JAPANESE_WRITERS_H

#include "bytes.h"
#include "cursor.h"
#include "output_forms.h"

#include "ucs2_to_euc16.h"

namespace tov {

inline constexpr std::uint32_t kQuestionMark = 0x3F;

// eucJP wide characters: one 4-byte eucwchar value per character.
struct EucwcharWriter {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t euc16) {
        return put_le32(c.out, c.outleft, euc16_to_eucwchar(euc16)) ? Status::done
                                                                    : Status::too_big;
    }
    static Status put_unmapped(Cursor &c, icv_state_t *) {
        if (!put_le32(c.out, c.outleft, kQuestionMark)) return Status::too_big;
        ++c.counted;
        return Status::done;
    }
};

} // namespace tov

#endif // ICV_COMMON_JAPANESE_WRITERS_H
