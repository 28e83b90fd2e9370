// Replays a fuzz target's inputs without libFuzzer: every file under the folders given (seed corpus,
// kept findings) goes once through LLVMFuzzerTestOneInput, in name order. A crash or an abort fails
// the run; so does an empty corpus, which would replay nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

namespace {

std::vector<std::filesystem::path> entrees(const std::filesystem::path& dossier) {
    std::vector<std::filesystem::path> trouvees;
    std::error_code erreur;
    for (std::filesystem::recursive_directory_iterator it(dossier, erreur), fin; !erreur && it != fin;
         it.increment(erreur)) {
        if (it->is_regular_file(erreur)) trouvees.push_back(it->path());
    }
    std::sort(trouvees.begin(), trouvees.end());
    return trouvees;
}

}  // namespace

// Usage: rejeu_<cible> <graines> [trouvailles...]; a findings folder may not exist yet.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage : %s <dossier de graines> [dossiers de trouvailles...]\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::size_t rejouees = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path dossier(argv[i]);
        const auto fichiers = entrees(dossier);
        if (i == 1 && fichiers.empty()) {
            std::fprintf(stderr, "corpus vide ou introuvable : %s\n", argv[i]);
            return 1;
        }
        for (const auto& chemin : fichiers) {
            std::ifstream flux(chemin, std::ios::binary);
            if (!flux) {
                std::fprintf(stderr, "lecture impossible : %s\n", chemin.string().c_str());
                return 1;
            }
            const std::vector<char> octets{std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size());
            ++rejouees;
        }
    }
    std::printf("%zu entrées rejouées\n", rejouees);
    return 0;
}
