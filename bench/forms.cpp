/*
 * Holds one table that ties each code of the family to the names glibc and ICU use for it, and
 * answers lookups from it. Lookups index the table by the code's enum value, so its rows must
 * stand in the family list's order; two compile-time checks enforce that. Module names are built
 * from the same rows.
 */
#include "forms.h"

#include <iterator>
#include <string_view>

namespace bench {

namespace {

// glibc's EUC-JP-MS and CP932 carry the vendor rows the family has (NEC row
// 13, IBM extensions, user-defined area); plain EUC-JP lacks them.
constexpr FormInfo kForms[] = {
    {Form::Utf8, "UTF-8", 1, true, Form::Utf8, "UTF-8", "UTF-8"},
    {Form::Utf32le, "UTF-32LE", 4, true, Form::Utf32le, "UTF-32LE", "UTF-32LE"},
    {Form::Utf32be, "UTF-32BE", 4, true, Form::Utf32be, "UTF-32BE", "UTF-32BE"},
    {Form::Utf32, "UTF-32", 4, true, Form::Utf32, "UTF-32", "UTF-32"},
    {Form::Utf16le, "UTF-16LE", 2, true, Form::Utf16le, "UTF-16LE", "UTF-16LE"},
    {Form::Utf16be, "UTF-16BE", 2, true, Form::Utf16be, "UTF-16BE", "UTF-16BE"},
    {Form::Utf16, "UTF-16", 2, true, Form::Utf16, "UTF-16", "UTF-16"},
    {Form::EucWchar, "wchar_t-eucJP", 4, false, Form::EucJp, "EUC-JP-MS", "euc-jp"},
    {Form::PckWchar, "wchar_t-PCK", 4, false, Form::Pck, "CP932", "windows-31j"},
    {Form::EucJp, "eucJP", 1, false, Form::EucJp, "EUC-JP-MS", "euc-jp"},
    {Form::Pck, "PCK", 1, false, Form::Pck, "CP932", "windows-31j"},
    {Form::Cp932, "CP932", 1, false, Form::Cp932, "CP932", "windows-31j"},
    {Form::Iso2022jp, "ISO-2022-JP", 1, false, Form::Iso2022jp, "ISO-2022-JP",
     "ISO_2022,locale=ja,version=0"},
};

// Equal lengths also keep the loop below within both arrays.
static_assert(std::size(kForms) == std::size(icv::family::kCodes),
              "a code of the family has no peer names");

// The peers' names for each code of the family's list, in its order.
constexpr bool rows_in_list_order() {
    // A row passes only if its enum value equals its index and its name matches the list's;
    // string_view makes that a comparison of text, not of pointers.
    for (std::size_t i = 0; i < std::size(kForms); ++i)
        if (static_cast<std::size_t>(kForms[i].form) != i ||
            std::string_view(kForms[i].name) != icv::family::kCodes[i].name)
            return false;
    return true;
}
static_assert(rows_in_list_order(), "the peer names are not in the family's order");

} // namespace

// The index is not range-checked, so f must be a listed code. The reference stays valid for the
// whole run.
const FormInfo &info(Form f) { return kForms[static_cast<int>(f)]; }

// Utf8 to EucJp gives "UTF-8_TO_eucJP", the name under which the module is loaded and looked up.
std::string Pair::name() const { return std::string(info(from).name) + "_TO_" + info(to).name; }

std::vector<Pair> family_pairs() {
    std::vector<Pair> pairs;
    for (const icv::family::Pair &p : icv::family::kPairs)
        pairs.push_back({p.from, p.to});
    return pairs;
}

} // namespace bench
