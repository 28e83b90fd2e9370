#pragma once
// For the child-process tests, which start this very test program as the child: its own path and the
// arguments it was started with, as the system gives them.

#include <filesystem>
#include <string>
#include <vector>

namespace test_processus {

std::filesystem::path programme_du_test();
// argv[1..], UTF-8.
std::vector<std::string> arguments_recus();

}  // namespace test_processus
