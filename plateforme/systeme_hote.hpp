#pragma once
// What the tests need to know of the system they run on.

namespace plateforme {

// True when the Windows programs run under wine: some of its facilities are stubs (no first-instance flag
// on named pipes, no real audio device or desktop), so the tests that need them are skipped there.
bool sous_wine();

}  // namespace plateforme
