#pragma once
// What the tests need to know of the system they run on.

#include <cstddef>
#include <expected>
#include <string>

namespace plateforme {

// True when the Windows programs run under wine: some of its facilities are stubs (no first-instance flag
// on named pipes, no real audio device or desktop), so the tests that need them are skipped there.
bool sous_wine();

// Lets this process, and the processes it starts afterwards, hold at least `nombre` open descriptors
// (a test that opens hundreds of pipe connections): the soft limit is raised toward the hard one when
// it is lower. An error text when the hard limit is below `nombre`. Windows has no such limit on
// handles: nothing to do there.
std::expected<void, std::string> permettre_descripteurs(std::size_t nombre);

}  // namespace plateforme
