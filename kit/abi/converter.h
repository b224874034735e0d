// A module of the family put together from two codes' forms, and the two
// entry points that differ between modules.
#ifndef ICV_KIT_CONVERTER_H
#define ICV_KIT_CONVERTER_H

#include "core/binding.h"
#include "core/conversion_loop.h"
#include "forms/forms.h"
#include "forms/transliterate.h"
#include "kernels/fast_run.h"
#include "kernels/transcode_run.h"

namespace tov {

// The converter of a module: the input code's reader and reset, a mapping
// through Unicode, the output code's writer.
template <class From, class To>
struct Pair {
    using In = typename From::template Reader<Bound, Bound>;
    using Map = typename Through<typename From::ToUnicode, typename To::FromUnicode>::type;
    using Out = typename To::Writer;
    static void reset(icv_state_t *cd) { From::reset(cd); }
    static constexpr bool kHistory = From::kHistory;

    // What the loop's policies need beyond the mapping: the character a
    // code stands for, and its transliteration into the output code.
    using Translit =
        Transliterator<In, typename From::ToUnicode, typename To::FromUnicode, Out, From::kHistory>;
    static constexpr std::uint32_t code_point(std::uint32_t code) {
        return From::ToUnicode::map(code);
    }
    static Status transliterate(Cursor &c, icv_state_t *cd, std::uint32_t cp) {
        return Translit::transliterate(c, cd, cp);
    }
    static bool holds(std::int32_t shift) { return held_kana(shift) != 0; }
    static Status release_held(Cursor &c, icv_state_t *cd) { return Translit::release_held(c, cd); }
};

// The module's conversion call: the loop with the fast road before each
// unit (between two Unicode forms, a transcoding kernel).  A build with TOV_PLAIN_ROAD_ONLY (the differential tests' copy of
// every module) runs the plain road alone.
template <class Conv>
std::size_t convert_module(icv_state_t *cd, char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
#if defined(TOV_PLAIN_ROAD_ONLY)
    return convert<Conv>(cd, inbuf, inbytesleft, outbuf, outbytesleft);
#else
    if constexpr (Transcodes<Conv>)
        return convert<Conv>(
            cd, inbuf, inbytesleft, outbuf, outbytesleft,
            [](const icv_state_t *checked) { return TranscodeRun<Conv>(checked); });
    else
        return convert<Conv>(cd, inbuf, inbytesleft, outbuf, outbytesleft,
                             [](const icv_state_t *checked) { return FastRun<Conv>(checked); });
#endif
}

} // namespace tov

// The two entry points that differ between modules, for one converter, and
// the substitute its writer puts out for the exported policy.
#define TOV_MODULE_ENTRY_POINTS(ConverterType)                                                     \
    namespace {                                                                                    \
    using TovModuleConverter = ConverterType;                                                      \
    }                                                                                              \
    tov::Status tov::module_substitute(tov::Cursor &c, icv_state_t *cd) {                          \
        return ::TovModuleConverter::Out::put_unmapped(c, cd);                                     \
    }                                                                                              \
    extern "C" {                                                                                   \
    TOV_EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {                            \
        (void)reserved;                                                                            \
        return tov::open_converter<ConverterType>(flags);                                          \
    }                                                                                              \
    TOV_EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft,               \
                                 char **outbuf, size_t *outbytesleft) {                            \
        return tov::convert_module<ConverterType>(cd, inbuf, inbytesleft, outbuf, outbytesleft);   \
    }                                                                                              \
    }

#endif // ICV_KIT_CONVERTER_H
