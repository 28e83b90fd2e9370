#pragma once
// Child processes for the POSIX facilities (launcher, key injection): started with posix_spawnp and
// an argument vector, never through a shell.

#include <chrono>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace plateforme::posix {

// Starts argv[0] (looked up on PATH) with its three standard streams on /dev/null (it never writes
// into our console nor holds our pipes), no other descriptor, default signal handling and its own session. Returns its pid, or
// the reason posix_spawnp gave (ENOENT: no such program).
std::expected<int, std::error_code> demarrer_processus(const std::vector<std::string>& argv);

// Reaps the process on a background thread, so that it leaves no zombie; nothing waits for it.
void recolter_en_arriere_plan(int pid);

// Waits for the process to end, at most `limite`, and returns its exit status (128 + signal number
// when a signal ended it). Past the limit the process is killed, reaped, and an error returned.
std::expected<int, std::string> attendre_processus(int pid, std::chrono::milliseconds limite);

}  // namespace plateforme::posix
