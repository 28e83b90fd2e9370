/*
 * Finds the running test's own program path and arguments through /proc, so that nothing has to be
 * passed down from main.
 */
#include <fstream>
#include <iterator>

#include "plateforme/tests/systeme/processus_test.hpp"

namespace test_processus {

std::filesystem::path programme_du_test() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::vector<std::string> arguments_recus() {
    std::ifstream flux("/proc/self/cmdline", std::ios::binary);
    const std::string brut((std::istreambuf_iterator<char>(flux)), {});
    std::vector<std::string> r;
    std::string courant;
    for (const char c : brut) {
        if (c == '\0') {
            r.push_back(std::move(courant));
            courant.clear();
        } else {
            courant += c;
        }
    }
    // The first piece is the program itself; the guard covers an empty read.
    if (!r.empty()) r.erase(r.begin());
    return r;
}

}  // namespace test_processus
