// Nearest code names (see the header).
#include "icvconv_names.h"

#include "icvconv_escape.h"

#include "family_list.h"

#include <icv/icvhost.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace icvconv {
namespace {

// Case and punctuation say nothing: "Shift_JIS", "shift-jis" and "SHIFTJIS"
// are one name to a user.
std::string folded(const std::string &s) {
    std::string f;
    for (const char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
}

size_t distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Every name a user may type, with the code it stands for.
std::vector<std::pair<std::string, std::string>> all_names() {
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto &c : icv::family::kCodes)
        names.emplace_back(c.name, c.name);
    for (const auto &a : icv::family::kAliases)
        names.emplace_back(a.alias, a.name);
    icv_host_list(
        nullptr,
        [](const char *from, const char *to, void *ctx) {
            auto *n = static_cast<std::vector<std::pair<std::string, std::string>> *>(ctx);
            for (const char *c : {from, to})
                if (std::none_of(n->begin(), n->end(), [c](const auto &p) { return p.first == c; }))
                    n->emplace_back(c, c);
            return 0;
        },
        &names);
    return names;
}

} // namespace

bool known_code(const std::string &name) {
    const auto names = all_names();
    return std::any_of(names.begin(), names.end(), [&name](const auto &p) {
        return strcasecmp(p.first.c_str(), name.c_str()) == 0;
    });
}

std::vector<std::string> nearest_codes(const std::string &name) {
    const std::string f = folded(name);
    // One edit in three characters, at least one: near enough to be a slip.
    const size_t limit = std::max<size_t>(1, f.size() / 3);
    const auto names = all_names();
    size_t best = limit + 1;
    for (const auto &p : names)
        best = std::min(best, distance(f, folded(p.first)));
    std::vector<std::string> near;
    const auto add = [&near](const std::string &s) {
        if (std::find(near.begin(), near.end(), s) == near.end()) near.push_back(s);
    };
    if (best > limit) return near;
    // The names first, then the codes the aliases among them stand for.
    for (const auto &p : names)
        if (distance(f, folded(p.first)) == best) add(p.first);
    for (const auto &p : names)
        if (distance(f, folded(p.first)) == best) add(p.second);
    return near;
}

std::string unknown_code_message(const std::string &name) {
    const std::vector<std::string> near = nearest_codes(name);
    std::string s = "unknown code " + quoted(name);
    if (near.empty()) return s + " (icvconv -l lists the codes)";
    s += "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i)
        s += (i > 0 ? ", " : "") + near[i];
    return s + "? (icvconv -l lists them)";
}

} // namespace icvconv
