#pragma once
// Folder watcher: tells when entries of one folder are created, changed or removed.
//
// Contract (both systems):
// - `SurveillanceDossier::demarrer(dossier, rappel, executeur)` watches `dossier` non-recursively: changes
//   to its own entries are reported, changes inside its sub-folders are not. It fails with a French text
//   when the folder does not exist, is not a folder, or cannot be watched; `rappel` is then never called.
//   Changes are recorded from before it returns.
// - `rappel` is only ever called through `executeur` (a strand given is honoured: every call runs inside
//   it), never on a thread of the watcher's own: the watcher has none. Calls come one at a time, in the
//   order the system told the changes. Each gets an event (its kind and the full paths of the entries
//   concerned) or an error of the running watcher (events were lost, the folder itself went away). An
//   error marked `fin` is the last call: the folder went away (removed or moved: a folder made again
//   under its name is another folder) or changes can no longer be read. `rappel` must not block for long
//   and must not destroy the watcher.
// - Given entry names (`noms`), only the changes of entries so named are reported (ASCII letters
//   compared without case, as `meme_nom_entree` does); the others are dropped where they are read, before
//   any path is made or `rappel` is called. Errors are always reported. Empty: every entry.
// - Kinds: an entry that appears is `creation`; a finished write, changed attributes or times, and an
//   entry renamed into the folder (or within it, under its new name) are `modification` (POSIX tells a
//   write in place when its writer closes the file; Windows may also tell the writes before it);
//   an entry deleted or renamed away (under its old name) is `suppression`. One rewrite of a file may
//   give several events.
// - The destructor may run on any thread, the executor's included, and waits for nothing but a call of
//   `rappel` in progress on another thread: once it returns, `rappel` is no longer called and is
//   released, and changes already read and not yet handed over are dropped. The pending read ends on
//   the executor, which need not be running then: the watch's last resources go once it has run. The
//   watcher is destroyed before its execution context, or while it shuts down.

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace plateforme {

// Whether two entry names are the same, ASCII letters compared without case (an EA may write
// "KavorStatus.json"), every other character as it is.
template <class C>
constexpr bool meme_nom_entree(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size()) return false;
    const auto minuscule = [](C c) { return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscule(b[i])) return false;
    return true;
}

// The entry names a watcher reports (file names, no folder); empty: every entry.
using NomsEntrees = std::vector<std::filesystem::path>;

inline bool entree_nommee(const NomsEntrees& noms, std::basic_string_view<std::filesystem::path::value_type> entree) {
    return noms.empty() || std::any_of(noms.begin(), noms.end(), [&](const std::filesystem::path& nom) {
               return meme_nom_entree<std::filesystem::path::value_type>(entree, nom.native());
           });
}

enum class TypeEvenementDossier { creation, modification, suppression };

struct EvenementDossier {
    TypeEvenementDossier type;
    std::vector<std::filesystem::path> chemins;
};

struct ErreurSurveillance {
    std::string message;
    std::vector<std::filesystem::path> chemins;
    bool fin = false;  // nothing more is reported after it
};

using RappelSurveillance = std::function<void(std::expected<EvenementDossier, ErreurSurveillance>)>;

class SurveillanceDossier {
public:
    static std::expected<std::unique_ptr<SurveillanceDossier>, std::string> demarrer(
        const std::filesystem::path& dossier, RappelSurveillance rappel, boost::asio::any_io_executor executeur,
        NomsEntrees noms = {});
    ~SurveillanceDossier();
    SurveillanceDossier(const SurveillanceDossier&) = delete;
    SurveillanceDossier& operator=(const SurveillanceDossier&) = delete;

    const std::filesystem::path& dossier() const;

    struct Impl;

private:
    explicit SurveillanceDossier(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plateforme
