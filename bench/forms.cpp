#include "forms.h"

namespace bench {

namespace {

// glibc's EUC-JP-MS and CP932 carry the vendor rows the family has (NEC row
// 13, IBM extensions, user-defined area); plain EUC-JP lacks them.
const FormInfo kForms[] = {
    {Form::Utf8, "UTF-8", 1, true, Form::Utf8, "UTF-8", "UTF-8"},
    {Form::Utf32le, "UTF-32LE", 4, true, Form::Utf32le, "UTF-32LE", "UTF-32LE"},
    {Form::Utf32be, "UTF-32BE", 4, true, Form::Utf32be, "UTF-32BE", "UTF-32BE"},
    {Form::Utf32, "UTF-32", 4, true, Form::Utf32, "UTF-32", "UTF-32"},
    {Form::WcharEuc, "wchar_t-eucJP", 4, false, Form::Euc, "EUC-JP-MS", "euc-jp"},
    {Form::WcharPck, "wchar_t-PCK", 4, false, Form::Pck, "CP932", "windows-31j"},
    {Form::Euc, "eucJP", 1, false, Form::Euc, "EUC-JP-MS", "euc-jp"},
    {Form::Pck, "PCK", 1, false, Form::Pck, "CP932", "windows-31j"},
    {Form::Iso2022jp, "ISO-2022-JP", 1, false, Form::Iso2022jp, "ISO-2022-JP",
     "ISO_2022,locale=ja,version=0"},
};

} // namespace

const FormInfo &info(Form f) { return kForms[static_cast<int>(f)]; }

std::string Pair::name() const { return std::string(info(from).name) + "_TO_" + info(to).name; }

std::vector<Pair> family_pairs() {
    const Form unicode_in[] = {Form::Utf8, Form::Utf32le, Form::Utf32be, Form::Utf32};
    const Form japanese[] = {Form::WcharEuc, Form::WcharPck, Form::Euc, Form::Pck, Form::Iso2022jp};
    const Form unicode_out[] = {Form::Utf8, Form::Utf32le};
    std::vector<Pair> pairs;
    for (Form from : unicode_in)
        for (Form to : japanese)
            pairs.push_back({from, to});
    for (Form from : japanese)
        for (Form to : unicode_out)
            pairs.push_back({from, to});
    for (Form from : japanese)
        for (Form to : japanese)
            if (from != to) pairs.push_back({from, to});
    return pairs;
}

} // namespace bench
