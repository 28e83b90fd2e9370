/*
 * Runs a scripted WebSocket server over TLS on loopback, with coroutines on one service thread.
 * Each accepted socket takes a number and the next scenario, which decides whether it stays mute,
 * is refused over HTTP, has its frames read raw, or runs as a normal WebSocket with one coroutine
 * reading and another sending. Test threads queue actions through a channel per connection and
 * wait on the recorded handshakes and frames, sharing that state under one mutex. Scenarios must
 * be added before the client connects, because they are taken at accept time.
 */
#include "banc_essai/faux_service_vocal/faux_service_vocal.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "banc_essai/faux_service_vocal/certificats_test.hpp"
#include "commun/execution/canal.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/json/valeur.hpp"
#include "plateforme/etat_socket.hpp"

namespace banc_essai {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

ActionService ActionService::texte(std::string json) { return {Genre::texte, std::move(json), 0}; }
ActionService ActionService::binaire(std::string json) { return {Genre::binaire, std::move(json), 0}; }
// The reason travels in the content field, which holds the JSON for text and binary actions.
ActionService ActionService::fermeture(std::uint16_t code, std::string raison) {
    return {Genre::fermeture, std::move(raison), code};
}
ActionService ActionService::fermeture_sans_code() { return {Genre::fermeture_sans_code, {}, 0}; }
ActionService ActionService::coupure() { return {Genre::coupure, {}, 0}; }

namespace {

// Errors come back as the first tuple element instead of being thrown, so a dropped connection is
// an ordinary branch in the coroutines below.
constexpr auto en_tuple = net::as_tuple(net::use_awaitable);
using FluxServeur = websocket::stream<ssl::stream<tcp::socket>>;

// Copies share the same stream, timer and flag through their pointers, so a change made through
// the registry's copy reaches the coroutine serving the connection.
struct ConnexionOuverte {
    std::shared_ptr<FluxServeur> flux;
    commun::execution::Emetteur<ActionService> actions;
    std::shared_ptr<net::steady_timer> sans_fin;  // holds a connection that never answered
    std::shared_ptr<std::atomic<bool>> sourde;    // set: reads nothing more
};

// `key` of a query string, up to the next '&'.
std::string valeur_cle(std::string_view cible) {
    // "/ws?alt=json&key=abc&x=1" gives "abc": the first pair does not match and is cut off, the
    // second does. The first match wins, the value is not percent-decoded, and a missing key gives
    // an empty string.
    const auto question = cible.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view requete = cible.substr(question + 1);
    while (!requete.empty()) {
        const auto et = requete.find('&');
        std::string_view paire = requete.substr(0, et);
        if (paire.starts_with("key=")) return std::string(paire.substr(4));
        if (et == std::string_view::npos) break;
        requete.remove_prefix(et + 1);
    }
    return {};
}

}  // namespace

struct FauxServiceVocal::Etat {
    // Declared first so that it is destroyed last: the work guard, the acceptor and the open
    // connections below all depend on it.
    net::io_context io{1};
    net::executor_work_guard<net::io_context::executor_type> garde = net::make_work_guard(io);
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor accepteur{io};
    std::string autorite;
    std::thread fil;
    // Becomes ready when the service thread has run out of work; it gives the destructor a wait
    // with a time limit, which a thread join does not offer.
    std::future<void> fini;

    // Guards everything declared below it. Coroutines release it before each suspension, since a
    // lock held across one would block the only service thread.
    mutable std::mutex verrou;
    mutable std::condition_variable changement;
    std::deque<ScenarioConnexion> scenarios;
    std::size_t prochaine_connexion = 0;
    std::vector<PoigneeRecue> poignees;
    std::vector<TrameRecue> trames;
    // Holds mute connections and those whose WebSocket handshake succeeded; a connection still
    // negotiating is not in it.
    std::map<std::size_t, ConnexionOuverte> ouvertes;
    std::set<std::size_t> finies;

    void noter(PoigneeRecue p) {
        {
            std::lock_guard garde_verrou(verrou);
            poignees.push_back(std::move(p));
        }
        changement.notify_all();
    }
    void noter(TrameRecue t) {
        {
            std::lock_guard garde_verrou(verrou);
            trames.push_back(std::move(t));
        }
        changement.notify_all();
    }

    // Reached only by connections that completed the WebSocket handshake, so a refused or mute one
    // never counts as finished. Both changes share one lock: once a test sees the end, `jouer` on
    // that number already returns false.
    void noter_fin(std::size_t numero) {
        {
            std::lock_guard garde_verrou(verrou);
            finies.insert(numero);
            ouvertes.erase(numero);
        }
        changement.notify_all();
    }

    // A connection that no longer reads: nothing is taken from the socket, so its end shows only in the
    // socket's state (the client's reset), looked at every few milliseconds, or as the end of the service.
    static net::awaitable<void> rester_sourd(std::shared_ptr<FluxServeur> flux) {
        auto& socket = beast::get_lowest_layer(*flux);
        net::steady_timer pause(socket.get_executor());
        // A local close, by `tout_fermer` or a `coupure` action, ends the loop through `is_open`;
        // a reset from the client ends it through the second test.
        while (socket.is_open() && !plateforme::connexion_rompue(socket)) {
            pause.expires_after(std::chrono::milliseconds(5));
            (void)co_await pause.async_wait(en_tuple);
        }
    }

    net::awaitable<void> accepter() {
        for (;;) {
            auto [ec, socket] = co_await accepteur.async_accept(en_tuple);
            if (ec) {
                // Only a closed acceptor ends the loop. Other errors concern a single attempt, and
                // accepting goes on.
                if (!accepteur.is_open()) co_return;
                continue;
            }
            ScenarioConnexion scenario;
            std::size_t numero = 0;
            {
                std::lock_guard garde_verrou(verrou);
                // Numbers start at 0 and are given at accept time, so a connection that later
                // fails its TLS handshake still uses one up, along with its scenario.
                numero = prochaine_connexion++;
                if (!scenarios.empty()) {
                    scenario = std::move(scenarios.front());
                    scenarios.pop_front();
                }
            }
            // Runs on its own so that a slow or stalled connection does not hold up the next
            // accept.
            net::co_spawn(io, servir(std::move(socket), numero, std::move(scenario)), net::detached);
        }
    }

    // Registers an open connection so that the end of the service closes it.
    ConnexionOuverte enregistrer(std::size_t numero, const std::shared_ptr<FluxServeur>& flux,
                                 commun::execution::Emetteur<ActionService> actions) {
        // The timer's expiry is the largest time point, so in practice a wait on it ends only when
        // `tout_fermer` cancels it.
        ConnexionOuverte ouverte{flux, std::move(actions),
                                 std::make_shared<net::steady_timer>(io, net::steady_timer::time_point::max()),
                                 std::make_shared<std::atomic<bool>>(false)};
        std::lock_guard garde_verrou(verrou);
        ouvertes[numero] = ouverte;
        return ouverte;
    }

    // Frames read straight from the TLS stream: what the client's WebSocket layer really sent.
    net::awaitable<void> lire_trames_brutes(std::shared_ptr<FluxServeur> flux, std::size_t numero) {
        // Carries bytes over between reads: a frame may arrive in pieces, and one read may bring
        // several frames.
        std::string recu;
        std::array<char, 16384> bloc;
        for (;;) {
            // Header: FIN and opcode, mask bit and length (7, 16 or 64 bits), mask key.
            std::size_t entete = 2;
            std::uint64_t longueur = 0;
            if (recu.size() >= 2) {
                // A second byte of 0xFE has the mask bit set and a 7-bit length of 126, so the
                // header is 2 + 2 + 4 = 8 bytes. Length bytes 0x01 0x00, most significant first,
                // then give 256.
                const auto l7 = static_cast<unsigned char>(recu[1]) & 0x7F;
                entete += l7 == 126 ? 2 : l7 == 127 ? 8 : 0;
                entete += (static_cast<unsigned char>(recu[1]) & 0x80) ? 4 : 0;
                if (recu.size() >= entete) {
                    if (l7 < 126) longueur = l7;
                    for (std::size_t i = 0; l7 >= 126 && i < (l7 == 126 ? 2u : 8u); ++i)
                        longueur = (longueur << 8) | static_cast<unsigned char>(recu[2 + i]);
                }
            }
            // An incomplete header fails the first comparison, so the provisional length of 0 is
            // never used. Subtracting the header size, instead of adding it to the length, keeps a
            // huge announced length from overflowing the sum.
            if (recu.size() >= entete && recu.size() - entete >= longueur && recu.size() >= 2) {
                const auto octet0 = static_cast<unsigned char>(recu[0]);
                const bool masque = static_cast<unsigned char>(recu[1]) & 0x80;
                std::string charge = recu.substr(entete, longueur);
                if (masque) {
                    // The mask key is the last four bytes of the header. With a 6-byte header it
                    // sits at offsets 2 to 5, and payload byte 5 uses key byte 1, at offset 3.
                    for (std::size_t i = 0; i < charge.size(); ++i) charge[i] ^= recu[entete - 4 + i % 4];
                }
                recu.erase(0, entete + longueur);
                const unsigned code_op = octet0 & 0x0F;
                // The last field is the FIN bit, false when more fragments follow. A close frame
                // keeps its raw payload here, status bytes included, and `code` stays empty.
                TrameRecue t{numero, TrameRecue::Genre::texte, std::move(charge), {}, (octet0 & 0x80) != 0};
                if (code_op == 0) t.genre = TrameRecue::Genre::suite;
                if (code_op == 2) t.genre = TrameRecue::Genre::binaire;
                if (code_op == 8) t.genre = TrameRecue::Genre::fermeture;
                // Pings, pongs and other opcodes are consumed without being recorded.
                if (code_op <= 2 || code_op == 8) noter(std::move(t));
                if (code_op == 8) co_return;
                continue;
            }
            // Reads from the TLS layer beneath the WebSocket stream, so Beast neither unmasks,
            // reassembles nor answers anything.
            auto [ec, n] = co_await flux->next_layer().async_read_some(net::buffer(bloc), en_tuple);
            if (ec) co_return;
            recu.append(bloc.data(), n);
        }
    }

    net::awaitable<void> servir(tcp::socket socket, std::size_t numero, ScenarioConnexion scenario) {
        // Applied before the first read, so that a small buffer limits what the client can push
        // from the start. A refusal by the system is ignored.
        if (scenario.tampon_reception) {
            boost::system::error_code ec;
            socket.set_option(net::socket_base::receive_buffer_size(*scenario.tampon_reception), ec);
        }
        auto flux = std::make_shared<FluxServeur>(std::move(socket), tls);
        // The TCP connection is open but the TLS handshake gets no answer. Nothing plays the
        // channel's actions; it exists to fill the registry entry, through which `tout_fermer`
        // ends the wait.
        if (scenario.muet) {
            auto [muet, a_jouer] = commun::execution::creer_canal<ActionService>(io.get_executor(), 1);
            auto ouverte = enregistrer(numero, flux, std::move(muet));
            co_await ouverte.sans_fin->async_wait(en_tuple);
            co_return;
        }
        auto [ec_tls] = co_await flux->next_layer().async_handshake(ssl::stream_base::server, en_tuple);
        if (ec_tls) co_return;

        beast::flat_buffer tampon;
        http::request<http::string_body> requete;
        // The upgrade request is read as plain HTTP first, which gives access to its target and
        // leaves room for a scripted refusal.
        auto [ec_http, lus] = co_await http::async_read(flux->next_layer(), tampon, requete, en_tuple);
        if (ec_http) co_return;
        const std::string cible(requete.target());
        // Recorded before any reply is written, so a client that has its answer can count on the
        // handshake being visible to the test. The status is the scripted one.
        noter(PoigneeRecue{numero, cible.substr(0, cible.find('?')), valeur_cle(cible), scenario.statut_poignee});

        if (scenario.statut_poignee != 101) {
            http::response<http::string_body> refus{static_cast<http::status>(scenario.statut_poignee), requete.version()};
            refus.set(http::field::content_type, "application/json; charset=UTF-8");
            refus.body() = scenario.corps_refus;
            // Must precede nothing but the write: the response announces that the connection ends,
            // and returning then drops the stream.
            refus.keep_alive(false);
            refus.prepare_payload();
            co_await http::async_write(flux->next_layer(), refus, en_tuple);
            co_return;
        }
        // Takes the request already parsed, since its bytes are no longer on the wire.
        auto [ec_ws] = co_await flux->async_accept(requete, en_tuple);
        if (ec_ws) co_return;

        auto [actions, a_jouer] = commun::execution::creer_canal<ActionService>(io.get_executor(),
                                                                                commun::execution::capacite_illimitee);
        // Registers a copy of the sender; the local one is still needed to queue the answers to
        // the setup message.
        auto ouverte = enregistrer(numero, flux, actions);
        // This branch returns before `envoyer` is started, so actions queued for a raw connection
        // are not played.
        if (scenario.trames_brutes) {
            co_await lire_trames_brutes(flux, numero);
            noter_fin(numero);
            co_return;
        }
        // Sending has its own coroutine so that scripted actions go out while the loop below is
        // waiting for a frame.
        net::co_spawn(io, envoyer(flux, std::move(a_jouer)), net::detached);

        bool setup_vu = false;
        for (;;) {
            beast::flat_buffer recu;
            auto [ec, n] = co_await flux->async_read(recu, en_tuple);
            if (ec == websocket::error::closed) {
                const websocket::close_reason& r = flux->reason();
                TrameRecue t{numero, TrameRecue::Genre::fermeture, std::string(r.reason.data(), r.reason.size()), {}};
                // A close frame without a status leaves `code` empty, which tells it apart from
                // one that carried a code.
                if (r.code != websocket::close_code::none) t.code = static_cast<std::uint16_t>(r.code);
                noter(std::move(t));
                break;
            }
            // Any other failure, such as a cut connection, records no frame, but the end is still
            // noted after the loop.
            if (ec) break;
            std::string contenu = beast::buffers_to_string(recu.data());
            // Matches the exact opening bytes, so whitespace before the key prevents recognition.
            // It counts once per connection, and is computed before `contenu` is moved into the
            // record.
            const bool setup = !setup_vu && contenu.starts_with(R"({"setup":)");
            noter(TrameRecue{numero, flux->got_text() ? TrameRecue::Genre::texte : TrameRecue::Genre::binaire,
                             std::move(contenu), {}});
            if (setup) {
                setup_vu = true;
                for (auto& action : scenario.apres_setup) actions.essayer_envoyer(std::move(action));
                if (!scenario.lire_apres_setup) ouverte.sourde->store(true);
            }
            if (ouverte.sourde->load()) {
                // Suspends here without another read, so unread data piles up in the socket
                // buffers and the client's writes eventually stall.
                co_await rester_sourd(flux);
                break;
            }
        }
        noter_fin(numero);
    }

    static net::awaitable<void> envoyer(std::shared_ptr<FluxServeur> flux,
                                        commun::execution::Recepteur<ActionService> a_jouer) {
        // The single consumer of the channel, so actions go out in order and one write finishes
        // before the next begins. It stops when the channel yields nothing more or a send fails.
        while (auto action = co_await a_jouer.recevoir()) {
            boost::system::error_code ec;
            switch (action->genre) {
                case ActionService::Genre::texte:
                case ActionService::Genre::binaire: {
                    flux->text(action->genre == ActionService::Genre::texte);
                    std::tie(ec, std::ignore) = co_await flux->async_write(net::buffer(action->contenu), en_tuple);
                    break;
                }
                case ActionService::Genre::fermeture:
                    std::tie(ec) = co_await flux->async_close(websocket::close_reason(static_cast<websocket::close_code>(action->code), action->contenu), en_tuple);
                    break;
                case ActionService::Genre::fermeture_sans_code:
                    // A default reason sends a close frame with an empty payload.
                    std::tie(ec) = co_await flux->async_close(websocket::close_reason{}, en_tuple);
                    break;
                case ActionService::Genre::coupure:
                    // Closes the TCP socket directly, with neither a WebSocket close frame nor a
                    // TLS shutdown. The pending read in `servir` then fails and notes the end.
                    beast::get_lowest_layer(*flux).close(ec);
                    break;
            }
            if (ec) co_return;
        }
    }

    // On the service's thread: ends every connection so that the thread runs out of work.
    void tout_fermer() {
        boost::system::error_code ec;
        accepteur.close(ec);
        // Holding the lock throughout is possible because closing and cancelling only queue the
        // completions; the coroutines resume later on this same thread, after the lock is
        // released.
        std::lock_guard garde_verrou(verrou);
        for (auto& [numero, ouverte] : ouvertes) {
            beast::get_lowest_layer(*ouverte.flux).close(ec);
            ouverte.sans_fin->cancel();
            ouverte.actions.liberer();
        }
        ouvertes.clear();
    }
};

FauxServiceVocal::FauxServiceVocal(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}

std::expected<std::unique_ptr<FauxServiceVocal>, std::string> FauxServiceVocal::demarrer() {
    auto certificats = generer_certificats_test({"localhost"}, {});
    if (!certificats) return std::unexpected(certificats.error());

    auto etat = std::make_unique<Etat>();
    etat->autorite = certificats->autorite_pem;
    boost::system::error_code ec;
    // Each step runs only if the previous one left `ec` clear, so the message reports the first
    // failure.
    etat->tls.use_certificate_chain(net::buffer(certificats->certificat_pem), ec);
    if (!ec) etat->tls.use_private_key(net::buffer(certificats->cle_pem), ssl::context::pem, ec);
    if (ec) return std::unexpected("certificat du faux service inutilisable: " + ec.message());

    // Port 0 lets the system choose a free port, which `port` reads back from the acceptor.
    const tcp::endpoint point(net::ip::make_address("127.0.0.1"), 0);
    etat->accepteur.open(point.protocol(), ec);
    if (!ec) etat->accepteur.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) etat->accepteur.bind(point, ec);
    if (!ec) etat->accepteur.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("écoute du faux service impossible: " + ec.message());

    Etat* e = etat.get();
    // Only queued here; it starts running with the thread below. The socket is already listening,
    // so a client may connect as soon as this function returns.
    net::co_spawn(e->io, e->accepter(), net::detached);
    std::promise<void> promesse;
    e->fini = promesse.get_future();
    // The raw pointer survives the move of `etat`, which transfers ownership without moving the
    // object.
    e->fil = std::thread([e, p = std::move(promesse)]() mutable {
        e->io.run();
        p.set_value();
    });
    return std::unique_ptr<FauxServiceVocal>(new FauxServiceVocal(std::move(etat)));
}

FauxServiceVocal::~FauxServiceVocal() {
    Etat& e = *etat_;
    // Posted instead of called, because the sockets and timers are in use on the service thread.
    net::post(e.io, [&e] { e.tout_fermer(); });
    // While the guard exists, `run` does not return even with nothing left to do.
    e.garde.reset();
    // What a client still holds open cannot keep the thread beyond this.
    if (e.fini.wait_for(std::chrono::seconds(2)) != std::future_status::ready) e.io.stop();
    // Either the work ran out or `stop` made `run` return, so the join can finish and the state is
    // destroyed with no thread using it.
    e.fil.join();
}

std::string FauxServiceVocal::port() const { return std::to_string(etat_->accepteur.local_endpoint().port()); }

const std::string& FauxServiceVocal::autorite_pem() const { return etat_->autorite; }

// Scenarios are consumed in the order added, one per accepted connection; with none left, a
// connection gets the default one.
void FauxServiceVocal::ajouter_scenario(ScenarioConnexion scenario) {
    std::lock_guard garde(etat_->verrou);
    etat_->scenarios.push_back(std::move(scenario));
}

// True means the actions were queued, not that they were sent. On a refusal midway, the earlier
// ones stay queued.
bool FauxServiceVocal::jouer(std::size_t connexion, std::vector<ActionService> actions) {
    commun::execution::Emetteur<ActionService> emetteur;
    {
        std::lock_guard garde(etat_->verrou);
        auto it = etat_->ouvertes.find(connexion);
        if (it == etat_->ouvertes.end()) return false;
        // The sender is copied so that queuing happens outside the lock.
        emetteur = it->second.actions;
    }
    for (auto& action : actions) {
        if (!emetteur.essayer_envoyer(std::move(action))) return false;
    }
    return true;
}

// The flag is looked at after a message is read, so a read already waiting still takes and records
// one more message before the connection goes deaf.
bool FauxServiceVocal::cesser_de_lire(std::size_t connexion) {
    std::lock_guard garde(etat_->verrou);
    auto it = etat_->ouvertes.find(connexion);
    if (it == etat_->ouvertes.end()) return false;
    it->second.sourde->store(true);
    return true;
}

// Finished numbers are never removed, so a connection that ended before the call gives true at
// once.
bool FauxServiceVocal::attendre_fin_connexion(std::size_t connexion, std::chrono::milliseconds delai) const {
    std::unique_lock verrou(etat_->verrou);
    return etat_->changement.wait_for(verrou, delai, [&] { return etat_->finies.contains(connexion); });
}

std::vector<PoigneeRecue> FauxServiceVocal::poignees() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->poignees;
}

// Returns a copy, so the caller can go through it while further frames are recorded.
std::vector<TrameRecue> FauxServiceVocal::trames() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->trames;
}

// The condition runs with the mutex held, at first and after each wake-up, so it must not call
// back into methods that lock it, such as `trames` or `jouer`.
bool FauxServiceVocal::attendre(const Condition& condition, std::chrono::milliseconds delai) const {
    std::unique_lock verrou(etat_->verrou);
    return etat_->changement.wait_for(verrou, delai, [&] { return condition(etat_->poignees, etat_->trames); });
}

// Each check searches from the oldest frame, so one received before the call matches immediately,
// and repeated calls with the same criterion return the same frame. After a timeout the result is
// empty.
std::optional<TrameRecue> FauxServiceVocal::attendre_trame(const std::function<bool(const TrameRecue&)>& critere,
                                                           std::chrono::milliseconds delai) const {
    std::optional<TrameRecue> trouvee;
    attendre(
        [&](const std::vector<PoigneeRecue>&, const std::vector<TrameRecue>& trames) {
            for (const auto& t : trames) {
                if (critere(t)) {
                    trouvee = t;
                    return true;
                }
            }
            return false;
        },
        delai);
    return trouvee;
}

// ---- Server messages -----------------------------------------------------------------------------

namespace message_service {

using commun::json::Valeur;

std::string setup_complete() { return R"({"setupComplete":{}})"; }

// The audio part comes first and the optional text follows it in the same message. `base64` is
// inserted as given, so the caller encodes it.
std::string audio_modele(const std::string& base64, const std::optional<std::string>& texte_apres) {
    Valeur parties = Valeur::array({Valeur{{"inlineData", {{"mimeType", "audio/pcm;rate=24000"}, {"data", base64}}}}});
    if (texte_apres) parties.push_back(Valeur{{"text", *texte_apres}});
    return commun::json::ecrire(Valeur{{"serverContent", {{"modelTurn", {{"parts", parties}}}}}});
}

// One message with a part per text, in order; an empty list gives an empty `parts` array.
std::string textes_modele(const std::vector<std::string>& textes) {
    Valeur parties = Valeur::array();
    for (const auto& t : textes) parties.push_back(Valeur{{"text", t}});
    return commun::json::ecrire(Valeur{{"serverContent", {{"modelTurn", {{"parts", parties}}}}}});
}

// The token counts are fixed values, so tests can compare against them.
std::string tour_termine() {
    return commun::json::ecrire(Valeur{{"serverContent", {{"turnComplete", true}}},
                                       {"usageMetadata", {{"promptTokenCount", 812}, {"totalTokenCount", 845}}}});
}

std::string interruption() { return commun::json::ecrire(Valeur{{"serverContent", {{"interrupted", true}}}}); }

std::string appel_outil(const std::string& id, const std::string& nom, const std::string& args_json) {
    // Parsed first so that the arguments are nested as JSON and not as a quoted string; unreadable
    // text throws before any message is built.
    auto args = commun::json::analyser_valeur(args_json);
    if (!args) throw std::invalid_argument("arguments d'appel d'outil illisibles: " + args.error());
    Valeur appel = {{"id", id}, {"name", nom}, {"args", *args}};
    return commun::json::ecrire(Valeur{{"toolCall", {{"functionCalls", Valeur::array({appel})}}}});
}

std::string erreur(int code, const std::string& message, const std::string& statut) {
    return commun::json::ecrire(Valeur{{"error", {{"code", code}, {"message", message}, {"status", statut}}}});
}

}  // namespace message_service

}  // namespace banc_essai
