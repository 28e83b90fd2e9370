/*
 * Opens, reads, writes and closes one WebSocket client stream, as coroutines over Boost.Asio and
 * Beast. The stream has three layers: WebSocket, TLS, and a TCP socket that counts the bytes it
 * hands to the network. An opening goes through resolution, TCP, TLS and upgrade in that order,
 * and the connection object is built only once all of them succeed. Reads turn the library's error
 * codes into the variants of a reading. Writes go straight to the stream until a timer has been
 * supplied, then run under a watch that is given the byte counter and a way to drop the
 * connection.
 */
#include "cerveau_vocal/connexion_websocket.hpp"

#include <openssl/ssl.h>

#include <fmt/format.h>

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "commun/texte/forme_debug.hpp"
#include "plateforme/certificats_systeme.hpp"

namespace cerveau_vocal {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Results come back as a tuple led by the error code, so a failed operation is a value to test and
// not an exception thrown by the co_await.
constexpr auto en_tuple = net::as_tuple(net::use_awaitable);

// The TCP socket under TLS, counting the bytes the network has taken: how a write's progress is seen.
class SocketCompte {
public:
    using executor_type = tcp::socket::executor_type;
    using lowest_layer_type = tcp::socket::lowest_layer_type;

    explicit SocketCompte(const net::any_io_executor& ex) : socket_(ex) {}

    executor_type get_executor() { return socket_.get_executor(); }
    tcp::socket& next_layer() { return socket_; }
    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    std::uint64_t octets_ecrits() const { return ecrits_; }

    template <class Tampons, class Jeton>
    auto async_read_some(const Tampons& tampons, Jeton&& jeton) {
        return socket_.async_read_some(tampons, std::forward<Jeton>(jeton));
    }
    // Wraps the socket's own write so that its byte count is added before the caller's handler
    // runs. The composed lambda is entered twice: once to start the write, once with its result.
    template <class Tampons, class Jeton>
    auto async_write_some(const Tampons& tampons, Jeton&& jeton) {
        return net::async_compose<Jeton, void(boost::system::error_code, std::size_t)>(
            [this, tampons, lance = false](auto& soi, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
                if (!lance) {
                    // Set before the move: the lambda and its state travel into the pending
                    // operation with `soi`, and the second entry must find the flag raised.
                    lance = true;
                    socket_.async_write_some(tampons, std::move(soi));
                    return;
                }
                ecrits_ += n;
                soi.complete(ec, n);
            },
            jeton, socket_);
    }

private:
    tcp::socket socket_;
    // Running total for the socket's whole life. It counts bytes below TLS, handshakes and record
    // overhead included, so its change matters, not its value compared with a message's size.
    std::uint64_t ecrits_ = 0;
};

// The WebSocket's closing ends with the TCP socket's own teardown.
[[maybe_unused]] void teardown(beast::role_type role, SocketCompte& socket, boost::system::error_code& ec) {
    websocket::teardown(role, socket.next_layer(), ec);
}
// Beast's teardown of the TLS layer calls the one of the layer beneath and finds it by
// argument-dependent lookup, so these overloads must stay in the namespace of SocketCompte.
template <class Gestionnaire>
void async_teardown(beast::role_type role, SocketCompte& socket, Gestionnaire&& gestionnaire) {
    websocket::async_teardown(role, socket.next_layer(), std::forward<Gestionnaire>(gestionnaire));
}

using Flux = websocket::stream<ssl::stream<SocketCompte>>;

// Closes at once. What is outstanding on the socket is cancelled first: the close alone leaves that to
// the system, and wine then keeps the socket, and the connection, until those operations end, which a
// peer that neither reads nor writes never lets happen.
void fermer_socket(tcp::socket& socket) {
    // The overloads taking an error code do not throw, so a socket that is not open or is already
    // closed does no harm here.
    boost::system::error_code ignore;
    socket.cancel(ignore);
    socket.close(ignore);
}

}  // namespace

// ---- TLS -----------------------------------------------------------------------------------------

struct ContexteTls::Impl {
    ssl::context contexte{ssl::context::tls_client};
};

ContexteTls::ContexteTls(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ContexteTls::~ContexteTls() = default;

std::expected<std::shared_ptr<ContexteTls>, std::string> ContexteTls::creer(std::string_view autorites_pem) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    // Makes the handshake fail when the peer's certificate chain does not lead to one of the
    // authorities loaded below.
    impl->contexte.set_verify_mode(ssl::verify_peer, ec);
    if (!ec) {
        if (autorites_pem.empty()) {
            if (auto charges = plateforme::charger_certificats_systeme(impl->contexte.native_handle()); !charges) {
                return std::unexpected("Magasin de certificats du système illisible: " + charges.error());
            }
        } else {
            impl->contexte.add_certificate_authority(net::buffer(autorites_pem.data(), autorites_pem.size()), ec);
            if (ec) return std::unexpected("Autorités de certification illisibles: " + ec.message());
        }
    }
    // Only a failure of set_verify_mode gets here, since both branches above return their own
    // errors.
    if (ec) return std::unexpected("Configuration TLS impossible: " + ec.message());
    // Plain `new` because the constructor is private, out of reach of make_shared.
    return std::shared_ptr<ContexteTls>(new ContexteTls(std::move(impl)));
}

// ---- Connection ----------------------------------------------------------------------------------

struct ConnexionWebSocket::Impl {
    Impl(net::any_io_executor ex, ssl::context& tls) : flux(std::move(ex), tls) {}
    Flux flux;
    // Holds one message at a time; `lire` empties it before each read.
    beast::flat_buffer tampon;
    // Without a timer in it, writes are not watched.
    ReglagesSurveillanceEnvoi surveillance;

    // At once, with a reset: the peer learns of it even when it no longer reads, and no unsent data
    // keeps the socket alive in the system.
    void abandonner() {
        boost::system::error_code ec;
        auto& socket = beast::get_lowest_layer(flux);
        // Linger on with zero seconds turns the close into a reset. The option acts at the moment
        // of closing, so it must be set before it.
        socket.set_option(tcp::socket::linger(true, 0), ec);
        fermer_socket(socket);
    }
};

ConnexionWebSocket::ConnexionWebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnexionWebSocket::~ConnexionWebSocket() = default;

namespace {

// An empty reason in the reply is replaced by the standard phrase for the status: a bare 429 gives
// "HTTP 429 Too Many Requests".
std::string texte_refus(const websocket::response_type& reponse) {
    std::string raison(reponse.reason());
    if (raison.empty()) raison = std::string(http::obsolete_reason(reponse.result()));
    return "Poignée de main WebSocket refusée: HTTP " + std::to_string(reponse.result_int()) + " " + raison;
}

}  // namespace

// The flag goes up before the hook runs, so the opening finds it set when its cancelled step
// resumes. The exchange empties the hook first: it runs at most once per arming, and with none
// armed only the flag changes.
void InterruptionOuverture::interrompre() {
    interrompue_ = true;
    if (auto couper = std::exchange(couper_, nullptr)) couper();
}

net::awaitable<std::expected<std::shared_ptr<ConnexionWebSocket>, std::string>> ConnexionWebSocket::ouvrir(
    std::shared_ptr<ContexteTls> tls, std::string hote, std::string port, std::string cible,
    std::shared_ptr<InterruptionOuverture> interruption) {
    auto ex = co_await net::this_coro::executor;
    // A private object stands in for a missing one, so the steps below need no null test.
    if (!interruption) interruption = std::make_shared<InterruptionOuverture>();
    const std::string interrompue = "Connexion interrompue";
    if (interruption->interrompue()) co_return std::unexpected(interrompue);

    // The resolver and the stream live in shared objects so that an interruption reaching this
    // coroutine late never touches a destroyed one.
    auto resolveur = std::make_shared<tcp::resolver>(ex);
    interruption->armer([resolveur] { resolveur->cancel(); });
    auto [ec_resolution, points] = co_await resolveur->async_resolve(hote, port, en_tuple);
    // Releases the hook's share of the resolver. The flag is then tested before the error code, so
    // a cancelled step reads as an interruption and not as a failed resolution; the same order
    // follows each later step.
    interruption->desarmer();
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_resolution) co_return std::unexpected("Résolution de l'hôte impossible: " + ec_resolution.message());

    // A shared holder around the unique pointer: the hook can keep the holder while the last line
    // moves the Impl out, after which it finds null and does nothing.
    auto impl = std::make_shared<std::unique_ptr<Impl>>(std::make_unique<Impl>(ex, tls->impl().contexte));
    Flux& flux = (*impl)->flux;
    // Every message in one frame, as the live protocol expects.
    flux.auto_fragment(false);
    // One hook covers connection, TLS and upgrade, because all of them wait on the same socket and
    // closing it ends whichever is pending.
    interruption->armer([impl] {
        if (*impl) fermer_socket(beast::get_lowest_layer((*impl)->flux));
    });
    // Tries the resolved addresses in turn until one accepts.
    auto [ec_tcp, point] = co_await net::async_connect(beast::get_lowest_layer(flux), points, en_tuple);
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_tcp) co_return std::unexpected("Connexion TCP impossible: " + ec_tcp.message());

    // SNI, then the certificate must name the host.
    if (!SSL_set_tlsext_host_name(flux.next_layer().native_handle(), hote.c_str())) {
        co_return std::unexpected(std::string("Négociation TLS impossible: nom d'hôte refusé pour SNI"));
    }
    // Must be in place before the handshake, which is when the certificate is checked.
    flux.next_layer().set_verify_callback(ssl::host_name_verification(hote));
    auto [ec_tls] = co_await flux.next_layer().async_handshake(ssl::stream_base::client, en_tuple);
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_tls) co_return std::unexpected("Négociation TLS impossible: " + ec_tls.message());

    websocket::response_type reponse;
    // The Host header names the port only when it is not the default one: "exemple" with 443 stays
    // "exemple", with 8443 it becomes "exemple:8443".
    const std::string entete_hote = port == "443" ? hote : hote + ":" + port;
    auto [ec_ws] = co_await flux.async_handshake(reponse, entete_hote, cible, en_tuple);
    interruption->desarmer();
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    // Tested apart because only a declined upgrade leaves a reply from the server to quote.
    if (ec_ws == websocket::error::upgrade_declined) co_return std::unexpected(texte_refus(reponse));
    if (ec_ws) co_return std::unexpected("Poignée de main WebSocket impossible: " + ec_ws.message());

    co_return std::shared_ptr<ConnexionWebSocket>(new ConnexionWebSocket(std::move(*impl)));
}

net::awaitable<Lecture> ConnexionWebSocket::lire() {
    Impl& c = *impl_;
    // async_read appends to the buffer, so the previous message has to go first.
    c.tampon.clear();
    auto [ec, n] = co_await c.flux.async_read(c.tampon, en_tuple);
    if (!ec) {
        co_return lecture::Message{!c.flux.got_text(), beast::buffers_to_string(c.tampon.data())};
    }
    if (ec == websocket::error::closed) {
        const websocket::close_reason& r = c.flux.reason();
        lecture::Fermeture f;
        f.raison = std::string(r.reason.data(), r.reason.size());
        // A close frame may carry no code; `code` then stays empty.
        if (r.code == websocket::close_code::none) {
            f.rendu = "None";
        } else {
            f.code = static_cast<std::uint16_t>(r.code);
            f.rendu = "Some(" +
                      commun::texte::FormeEnregistrement("CloseFrame")
                          .champ("code", std::to_string(*f.code))
                          .champ("reason", commun::texte::forme_debug(f.raison))
                          .texte() +
                      ")";
        }
        co_return f;
    }
    // A peer that leaves without a close frame shows up differently by layer: end of file from
    // TCP, truncation from TLS, end of stream from HTTP.
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated || ec == http::error::end_of_stream) {
        co_return lecture::FinDeFlux{};
    }
    co_return lecture::Erreur{ec.message()};
}

namespace {

// `trame` is only a view: the caller keeps the bytes alive until the write ends.
net::awaitable<boost::system::error_code> ecrire_trame(ConnexionWebSocket::Impl& c, net::const_buffer trame) {
    auto [ec, n] = co_await c.flux.async_write(trame, en_tuple);
    co_return ec;
}

}  // namespace

void ConnexionWebSocket::surveiller_envois(ReglagesSurveillanceEnvoi reglages) { impl_->surveillance = std::move(reglages); }

// `texte` is taken by value so that the bytes live in this coroutine's frame while the buffer
// points at them.
net::awaitable<std::expected<void, ErreurEnvoi>> ConnexionWebSocket::envoyer_texte(std::string texte) {
    Impl& c = *impl_;
    c.flux.text(true);
    if (!c.surveillance.minuterie) {
        const auto ec = co_await ecrire_trame(c, net::buffer(texte));
        if (ec) co_return std::unexpected(ErreurEnvoi{Coupure::aucune, ec.message()});
        co_return std::expected<void, ErreurEnvoi>{};
    }
    auto progres = [&c] { return c.flux.next_layer().next_layer().octets_ecrits(); };
    auto couper = [&c] { c.abandonner(); };
    const IssueEnvoi issue = co_await surveiller_envoi(ecrire_trame(c, net::buffer(texte)), std::move(progres),
                                                       std::move(couper), c.surveillance);
    switch (issue.coupure) {
        case Coupure::sans_progres:
            // The cast drops fractions: a limit of 5000 ms reads "5 s", one of 1500 ms reads "1
            // s".
            co_return std::unexpected(ErreurEnvoi{
                issue.coupure,
                fmt::format("Envoi bloqué : le service n'accepte plus rien depuis {} s",
                            std::chrono::duration_cast<std::chrono::seconds>(c.surveillance.sans_progres).count())});
        case Coupure::abandon:
            co_return std::unexpected(ErreurEnvoi{issue.coupure, "Envoi abandonné : session arrêtée"});
        case Coupure::aucune:
            break;
    }
    // The watch did not cut the write, so an error here is the stream's own.
    if (issue.erreur) co_return std::unexpected(ErreurEnvoi{Coupure::aucune, issue.erreur.message()});
    co_return std::expected<void, ErreurEnvoi>{};
}

net::awaitable<void> ConnexionWebSocket::fermer(std::chrono::milliseconds attente_max) {
    Impl& c = *impl_;
    // The closing handshake's time-out: once it runs out the stream drops the connection.
    websocket::stream_base::timeout delais{};
    delais.handshake_timeout = attente_max;
    // Setting the option replaces the whole group of time-outs, so idle limit and pings are turned
    // off explicitly.
    delais.idle_timeout = websocket::stream_base::none();
    delais.keep_alive_pings = false;
    c.flux.set_option(delais);
    // Whichever way the connection then goes, with a reset: a service that no longer reads would
    // otherwise never learn of it, and the system would keep trying to deliver what it holds.
    boost::system::error_code ignore;
    beast::get_lowest_layer(c.flux).set_option(tcp::socket::linger(true, 0), ignore);
    auto [ec] = co_await c.flux.async_close(websocket::close_reason{}, en_tuple);
    if (ec) couper();
}

// Sets no linger itself, unlike `abandonner`; the close is a reset only if `fermer` has set that
// option before.
void ConnexionWebSocket::couper() { fermer_socket(beast::get_lowest_layer(impl_->flux)); }

}  // namespace cerveau_vocal
