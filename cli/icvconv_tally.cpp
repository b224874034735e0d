// The tally's wording.
#include "icvconv_tally.h"

#include <icv/icv_module.h>

#include <cstdio>

namespace icvconv {

namespace {

// Only a count of exactly 1 takes the singular, so 0 reads as plural. Callers that append a fate
// end both phrases with a space.
std::string counted(uint64_t n, const std::string &one, const std::string &many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The count does not tell a transliterated character from one that had
// none and went on to the other policy, so the wording names both.
const char *unmapped_fate(int flags) {
    const bool translit = (flags & BHV_NONID_TRANSLIT) != 0;
    // The first policy bit found decides the wording, in the order discard, hex, escapes. With
    // none of them set the text falls back to replaced.
    if ((flags & BHV_NONID_DISCARD) != 0) return translit ? "transliterated or dropped" : "dropped";
    if ((flags & BHV_NONID_HEX) != 0)
        return translit ? "transliterated or written as hex" : "written as hex";
    if ((flags & BHV_NONID_ESCAPES) != 0) return translit ? "transliterated or escaped" : "escaped";
    return translit ? "transliterated or replaced" : "replaced";
}

// Discard wins over hex when both bits are set; neither bit means replaced.
const char *illegal_fate(int flags) {
    if ((flags & BHV_ILSEQ_DISCARD) != 0) return "dropped";
    if ((flags & BHV_ILSEQ_HEX) != 0) return "written as hex";
    return "replaced";
}

} // namespace

std::string stats_line(const Tally &t, const Form &from, int flags) {
    // The total leaves out marks, so an input that only lost its mark gives "0 non-identical
    // conversions; 1 byte-order mark dropped".
    std::string s = counted(t.total(), "non-identical conversion", "non-identical conversions");
    std::string parts;
    const auto add = [&parts](const std::string &part) {
        parts += (parts.empty() ? "" : ", ") + part;
    };
    if (t.unmapped > 0)
        add(counted(t.unmapped, "character without a mapping ", "characters without a mapping ") +
            unmapped_fate(flags));
    if (t.illegal > 0)
        add(counted(t.illegal, from.in_units() ? "illegal unit " : "illegal sequence ",
                    from.in_units() ? "illegal units " : "illegal sequences ") +
            illegal_fate(flags));
    // No fate is looked up from the flags here, since this count holds only ends that a policy
    // replaced.
    if (t.incomplete > 0)
        add(counted(t.incomplete, "incomplete character at the end replaced",
                    "incomplete characters at the end replaced"));
    if (!parts.empty()) s += ": " + parts;
    // A mark dropped is a signature read, not a character lost.
    if (t.marks > 0)
        s += "; " + counted(t.marks, "byte-order mark dropped", "byte-order marks dropped");
    return s;
}

std::string unmapped_warning(const Tally &t) {
    std::string s = counted(t.unmapped, "character without a mapping was replaced",
                            "characters without a mapping were replaced");
    // Without a located character the sentence goes straight to the closing hint.
    if (t.first_found) {
        s += ", the first ";
        // A negative code point, the default, means none is known, so the input bytes are shown
        // instead.
        if (t.first_code_point >= 0) {
            char cp[24];
            // Pads to at least four digits: 0x41 gives U+0041, 0x1F600 gives U+1F600. Even 16
            // digits would fit in the 24 bytes.
            std::snprintf(cp, sizeof cp, "U+%04lX", static_cast<unsigned long>(t.first_code_point));
            s += cp;
        } else {
            s += "(bytes " + t.first_bytes + ")";
        }
        s += " at byte offset " + std::to_string(t.first_offset) + " of " + t.first_file;
    }
    return s + " (--unmapped=question accepts this)";
}

} // namespace icvconv
