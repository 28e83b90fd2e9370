// kavor_ia: the voice assistant host. Serves the desktop interface on its local pipe until the pipe
// cannot be created.

#include <cstdio>

#include "commun/execution/runtime.hpp"
#include "hote/demarrer_hote.hpp"

int main() {
    auto runtime = commun::execution::Runtime::creer();
    if (!runtime) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", runtime.error().c_str());
        return 1;
    }
    const int statut = (*runtime)->bloquer_sur(hote::demarrer_hote((*runtime)->pool()));
    runtime->reset();
    return statut;
}
