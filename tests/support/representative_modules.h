// The representative set of the family's modules
// (representative_modules.txt) that the sanitized stage runs the
// family-wide end-to-end suites over, with ICV_TEST_REPRESENTATIVE=1.
#pragma once

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#ifndef ICV_REPRESENTATIVE_MODULES
#error "ICV_REPRESENTATIVE_MODULES must name representative_modules.txt"
#endif

namespace icvtest {

// The names listed, without comments and blank lines.
inline const std::set<std::string> &representative_modules() {
    static const std::set<std::string> names = [] {
        std::ifstream in(ICV_REPRESENTATIVE_MODULES);
        if (!in) throw std::runtime_error("cannot read " ICV_REPRESENTATIVE_MODULES);
        std::set<std::string> s;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') s.insert(line);
        return s;
    }();
    return names;
}

inline bool representative_only() {
    const char *v = std::getenv("ICV_TEST_REPRESENTATIVE");
    return v != nullptr && std::string(v) == "1";
}

// Whether a family-wide suite takes the module FROM_TO_TO in this run.
inline bool module_taken(const std::string &name) {
    return !representative_only() || representative_modules().count(name) != 0;
}

} // namespace icvtest
