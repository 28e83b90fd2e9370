#include "cerveau_vocal/connexion_websocket.hpp"

#include <openssl/ssl.h>

#include <utility>

#include <boost/asio/as_tuple.hpp>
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

constexpr auto en_tuple = net::as_tuple(net::use_awaitable);

using Flux = websocket::stream<ssl::stream<tcp::socket>>;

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
    if (ec) return std::unexpected("Configuration TLS impossible: " + ec.message());
    return std::shared_ptr<ContexteTls>(new ContexteTls(std::move(impl)));
}

// ---- Connection ----------------------------------------------------------------------------------

struct ConnexionWebSocket::Impl {
    Impl(net::any_io_executor ex, ssl::context& tls) : flux(std::move(ex), tls) {}
    Flux flux;
    beast::flat_buffer tampon;
};

ConnexionWebSocket::ConnexionWebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnexionWebSocket::~ConnexionWebSocket() = default;

namespace {

std::string texte_refus(const websocket::response_type& reponse) {
    std::string raison(reponse.reason());
    if (raison.empty()) raison = std::string(http::obsolete_reason(reponse.result()));
    return "Poignée de main WebSocket refusée: HTTP " + std::to_string(reponse.result_int()) + " " + raison;
}

}  // namespace

void InterruptionOuverture::interrompre() {
    interrompue_ = true;
    if (auto couper = std::exchange(couper_, nullptr)) couper();
}

net::awaitable<std::expected<std::shared_ptr<ConnexionWebSocket>, std::string>> ConnexionWebSocket::ouvrir(
    std::shared_ptr<ContexteTls> tls, std::string hote, std::string port, std::string cible,
    std::shared_ptr<InterruptionOuverture> interruption) {
    auto ex = co_await net::this_coro::executor;
    if (!interruption) interruption = std::make_shared<InterruptionOuverture>();
    const std::string interrompue = "Connexion interrompue";
    if (interruption->interrompue()) co_return std::unexpected(interrompue);

    // The resolver and the stream live in shared objects so that an interruption reaching this
    // coroutine late never touches a destroyed one.
    auto resolveur = std::make_shared<tcp::resolver>(ex);
    interruption->armer([resolveur] { resolveur->cancel(); });
    auto [ec_resolution, points] = co_await resolveur->async_resolve(hote, port, en_tuple);
    interruption->desarmer();
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_resolution) co_return std::unexpected("Résolution de l'hôte impossible: " + ec_resolution.message());

    auto impl = std::make_shared<std::unique_ptr<Impl>>(std::make_unique<Impl>(ex, tls->impl().contexte));
    Flux& flux = (*impl)->flux;
    // Every message in one frame, as the live protocol expects.
    flux.auto_fragment(false);
    interruption->armer([impl] {
        boost::system::error_code ignore;
        if (*impl) beast::get_lowest_layer((*impl)->flux).close(ignore);
    });
    auto [ec_tcp, point] = co_await net::async_connect(beast::get_lowest_layer(flux), points, en_tuple);
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_tcp) co_return std::unexpected("Connexion TCP impossible: " + ec_tcp.message());

    // SNI, then the certificate must name the host.
    if (!SSL_set_tlsext_host_name(flux.next_layer().native_handle(), hote.c_str())) {
        co_return std::unexpected(std::string("Négociation TLS impossible: nom d'hôte refusé pour SNI"));
    }
    flux.next_layer().set_verify_callback(ssl::host_name_verification(hote));
    auto [ec_tls] = co_await flux.next_layer().async_handshake(ssl::stream_base::client, en_tuple);
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_tls) co_return std::unexpected("Négociation TLS impossible: " + ec_tls.message());

    websocket::response_type reponse;
    const std::string entete_hote = port == "443" ? hote : hote + ":" + port;
    auto [ec_ws] = co_await flux.async_handshake(reponse, entete_hote, cible, en_tuple);
    interruption->desarmer();
    if (interruption->interrompue()) co_return std::unexpected(interrompue);
    if (ec_ws == websocket::error::upgrade_declined) co_return std::unexpected(texte_refus(reponse));
    if (ec_ws) co_return std::unexpected("Poignée de main WebSocket impossible: " + ec_ws.message());

    co_return std::shared_ptr<ConnexionWebSocket>(new ConnexionWebSocket(std::move(*impl)));
}

net::awaitable<Lecture> ConnexionWebSocket::lire() {
    Impl& c = *impl_;
    c.tampon.clear();
    auto [ec, n] = co_await c.flux.async_read(c.tampon, en_tuple);
    if (!ec) {
        co_return lecture::Message{!c.flux.got_text(), beast::buffers_to_string(c.tampon.data())};
    }
    if (ec == websocket::error::closed) {
        const websocket::close_reason& r = c.flux.reason();
        lecture::Fermeture f;
        f.raison = std::string(r.reason.data(), r.reason.size());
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
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated || ec == http::error::end_of_stream) {
        co_return lecture::FinDeFlux{};
    }
    co_return lecture::Erreur{ec.message()};
}

net::awaitable<std::expected<void, std::string>> ConnexionWebSocket::envoyer_texte(std::string texte) {
    Impl& c = *impl_;
    c.flux.text(true);
    auto [ec, n] = co_await c.flux.async_write(net::buffer(texte), en_tuple);
    if (ec) co_return std::unexpected(ec.message());
    co_return std::expected<void, std::string>{};
}

net::awaitable<void> ConnexionWebSocket::fermer(std::chrono::milliseconds attente_max) {
    Impl& c = *impl_;
    // The closing handshake's time-out: once it runs out the stream drops the connection.
    websocket::stream_base::timeout delais{};
    delais.handshake_timeout = attente_max;
    delais.idle_timeout = websocket::stream_base::none();
    delais.keep_alive_pings = false;
    c.flux.set_option(delais);
    auto [ec] = co_await c.flux.async_close(websocket::close_reason{}, en_tuple);
    if (ec) couper();
}

void ConnexionWebSocket::couper() {
    boost::system::error_code ec;
    beast::get_lowest_layer(impl_->flux).close(ec);
}

}  // namespace cerveau_vocal
