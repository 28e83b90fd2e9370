#pragma once
// For property tests of the strategies' engines: an Expert Advisor reduced to what makes orders go
// wrong, on a manual clock. One command slot that the EA takes only `delai_commande` after a command
// landed in it; a status that shows the positions as they were `retard_status` ago; positions opened
// and closed by the commands taken; a trade server that refuses every n-th opening it takes (no position
// appears). The engine's side is the run's writer: a command other than a
// CLOSE_ALL waits behind a CLOSE_ALL still in the slot, any other command is replaced by the next one.
//
// It records the most positions held and the CLOSE_ALLs taken, and checks that the engine gives nothing
// but CLOSE_ALL while its own CLOSE_ALL is pending.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

namespace banc_essai {

struct CommandeModele {
    enum class Genre { ouverture, fermeture_totale, autre };
    Genre genre = Genre::autre;
    std::int64_t positions = 1;  // opened by an `ouverture`
};

class EaModele {
public:
    using Duree = std::chrono::milliseconds;

    // `refus_un_sur`: every n-th opening taken is refused (0: none).
    EaModele(Duree retard_status, Duree delai_commande, std::uint32_t refus_un_sur = 0)
        : retard_(retard_status), delai_(delai_commande), refus_un_sur_(refus_un_sur) {}
    // A command delay of up to 2 s and, drawn from `alea`, one EA of three kinds: a status lag of up to
    // 2.5 s; fills shown 7 s after the take; fills shown 12 s after it with one opening in three refused.
    static EaModele au_hasard(std::mt19937_64& alea);

    // The engine's writer hands a command over at `maintenant`.
    void envoyer(CommandeModele commande, Duree maintenant);
    // The same for an order of the engine under test: false (and nothing sent) when it is anything but
    // a CLOSE_ALL given while the engine's own CLOSE_ALL is pending, no flat status read since.
    bool ordre_du_moteur(CommandeModele commande, Duree maintenant);
    // The positions of the status the engine reads at `maintenant`; a flat one ends its pending close.
    std::int64_t lire_status(Duree maintenant);
    // The EA's timer at `maintenant`: takes the command once it has waited its delay.
    void avancer(Duree maintenant);
    // The positions the status written at `maintenant` shows.
    std::int64_t positions_vues(Duree maintenant) const;

    std::int64_t positions() const { return positions_; }
    std::int64_t positions_max() const { return max_; }
    std::size_t fermetures_prises() const { return fermetures_prises_; }
    std::size_t refus() const { return refus_; }
    bool slot_libre() const { return !slot_ && attente_.empty(); }

private:
    struct Poste {
        CommandeModele commande;
        Duree arrivee;
    };
    void executer(const CommandeModele& commande, Duree maintenant);

    Duree retard_;
    Duree delai_;
    std::uint32_t refus_un_sur_ = 0;
    std::uint32_t ouvertures_prises_ = 0;
    std::size_t refus_ = 0;
    std::optional<Poste> slot_;
    std::deque<CommandeModele> attente_;  // behind a CLOSE_ALL in the slot
    std::int64_t positions_ = 0;
    std::int64_t max_ = 0;
    std::size_t fermetures_prises_ = 0;
    bool fermeture_du_moteur_ = false;
    std::deque<std::pair<Duree, std::int64_t>> historique_{{Duree::zero(), 0}};
};

}  // namespace banc_essai
