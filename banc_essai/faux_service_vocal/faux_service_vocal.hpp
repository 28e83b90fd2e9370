#pragma once
// A scripted live voice service: a WebSocket server over TLS on loopback (certificate made at start
// by a test authority that clients are given), that plays one scenario per accepted connection and
// records every opening handshake and every frame it receives.
//
// A scenario decides the answer to the opening handshake (accept, or refuse with an HTTP status as
// the real service does with 429 and 403) and what the service sends once the client's setup
// arrives (by default the acknowledgement). Tests then play more frames on an open connection with
// `jouer`. Like the real service, server messages may go out in binary frames holding JSON.
//
// Threads: the service runs on its own thread; every method is callable from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace banc_essai {

struct ActionService {
    enum class Genre { texte, binaire, fermeture, fermeture_sans_code, coupure };
    Genre genre = Genre::texte;
    std::string contenu;     // the frame's payload, or the close frame's reason
    std::uint16_t code = 0;  // the close frame's code

    static ActionService texte(std::string json);
    static ActionService binaire(std::string json);
    static ActionService fermeture(std::uint16_t code, std::string raison);
    static ActionService fermeture_sans_code();  // a close frame without payload
    static ActionService coupure();              // TCP closed without a close frame
};

struct ScenarioConnexion {
    unsigned statut_poignee = 101;  // any other status refuses the opening handshake with it
    std::string corps_refus;
    std::vector<ActionService> apres_setup = {ActionService::texte(R"({"setupComplete":{}})")};
    // false: reads nothing more (as `cesser_de_lire` at the setup), so a close frame gets no reply.
    bool lire_apres_setup = true;
    // SO_RCVBUF of the accepted socket: small, a service that no longer reads stalls the client's
    // writes after little data.
    std::optional<int> tampon_reception;
    bool muet = false;             // accepts the TCP connection, then never answers (no TLS handshake)
    // After the upgrade, records every frame as it arrives, the pieces of a fragmented message apart
    // (`TrameRecue::Genre::suite`, `fin`), and sends nothing.
    bool trames_brutes = false;
};

struct PoigneeRecue {
    std::size_t connexion = 0;  // 0 for the first connection accepted
    std::string chemin;         // the target's path
    std::string cle;            // the value of the query's `key`
    unsigned statut = 0;        // what the service answered
};

struct TrameRecue {
    enum class Genre { texte, binaire, fermeture, suite };  // suite: a continuation frame (raw frames only)
    std::size_t connexion = 0;
    Genre genre = Genre::texte;
    std::string contenu;                // payload, or the close frame's reason
    std::optional<std::uint16_t> code;  // close frames: the code, when the frame has one
    bool fin = true;                    // raw frames: the last frame of its message
};

class FauxServiceVocal {
public:
    // Listens on 127.0.0.1 on a free port; the certificate names "localhost".
    static std::expected<std::unique_ptr<FauxServiceVocal>, std::string> demarrer();
    ~FauxServiceVocal();
    FauxServiceVocal(const FauxServiceVocal&) = delete;
    FauxServiceVocal& operator=(const FauxServiceVocal&) = delete;

    std::string hote() const { return "localhost"; }
    std::string port() const;
    const std::string& autorite_pem() const;

    // Scenarios for the next connections, in order; past them every connection plays the default.
    void ajouter_scenario(ScenarioConnexion scenario);
    // Sends on connection `connexion`, in order after what it already sends; false when that
    // connection is not open.
    bool jouer(std::size_t connexion, std::vector<ActionService> actions);

    // Connection `connexion` reads at most one more message, then nothing: what the client sends
    // piles up in the socket buffers until its writes block, as on a stalled network. The service
    // still sees the connection end when the client resets it. False when that connection is not open.
    bool cesser_de_lire(std::size_t connexion);

    std::vector<PoigneeRecue> poignees() const;
    std::vector<TrameRecue> trames() const;
    // Whether connection `connexion` has ended (the client closed or reset it, or it failed), waiting
    // at most `delai` for it.
    bool attendre_fin_connexion(std::size_t connexion, std::chrono::milliseconds delai = std::chrono::seconds(10)) const;

    // Block until the condition holds on what was recorded, or `delai` has passed; true if it holds.
    using Condition = std::function<bool(const std::vector<PoigneeRecue>&, const std::vector<TrameRecue>&)>;
    bool attendre(const Condition& condition, std::chrono::milliseconds delai = std::chrono::seconds(10)) const;
    // The first frame (in arrival order) that matches, waiting for it.
    std::optional<TrameRecue> attendre_trame(const std::function<bool(const TrameRecue&)>& critere,
                                             std::chrono::milliseconds delai = std::chrono::seconds(10)) const;

    struct Etat;

private:
    explicit FauxServiceVocal(std::unique_ptr<Etat> etat);
    std::unique_ptr<Etat> etat_;
};

// Server messages as the real service writes them.
namespace message_service {

std::string setup_complete();
// One inlineData part ("audio/pcm;rate=24000"), then a text part when `texte_apres` is given.
std::string audio_modele(const std::string& base64, const std::optional<std::string>& texte_apres = std::nullopt);
std::string textes_modele(const std::vector<std::string>& textes);  // one text part each
std::string tour_termine();                                         // with usageMetadata beside it
std::string interruption();
std::string appel_outil(const std::string& id, const std::string& nom, const std::string& args_json);
std::string erreur(int code, const std::string& message, const std::string& statut);

}  // namespace message_service

}  // namespace banc_essai
