/*
 * Runs the program's start-up as one coroutine: load the configuration and the session vault,
 * print the report, build the HTTP client, assemble the shared state, then hand that state to the
 * pipe server. The report only informs: a refused URL or a missing key is printed and start-up
 * goes on. Failing to create an HTTP client is the one case that returns 1. The order matters,
 * since the report uses the vault before its ownership moves into the state, and the state must be
 * filled before the server receives it.
 */
#include "hote/demarrer_hote.hpp"

#include <exception>
#include <memory>

#include <boost/asio/this_coro.hpp>

#include "authentification/client_http.hpp"
#include "authentification/gestionnaire_auth.hpp"
#include "authentification/limiteur_tentatives.hpp"
#include "cerveau_vocal/gestionnaire_cles.hpp"
#include "commun/journal/journal.hpp"
#include "empreinte_materielle/empreinte_materielle.hpp"
#include "hote/point_acces_live.hpp"
#include "hote/service_vocal_live.hpp"
#include "liaison_page_connexion/serveur_pipe.hpp"
#include "plateforme/environnement.hpp"

namespace hote {

void imprimer_rapport_demarrage(const config::ConfigurationEnv& configuration,
                                const std::function<std::string()>& hash_machine,
                                coffre_session::CoffreSession& coffre, console::Console& console) {
    console.sortie("📍 Supabase URL : " + configuration.url_supabase);
    // A value here is the reason for refusal, and an empty optional means the URL was accepted.
    if (auto refus = authentification::verifier_url_backend(configuration.url_supabase)) {
        console.sortie("⛔ Supabase URL refusée : " + *refus + ". Aucune requête de compte ne sera envoyée.");
    }
    // The sample text counts as not set, so a settings file copied without editing gets the same
    // notice as an empty key.
    if (configuration.cle_anon_supabase.empty() || configuration.cle_anon_supabase == "votre_cle_anon_ici") {
        console.sortie("⚠️  Note : SUPABASE_ANON_KEY n'est pas encore renseignée dans backend_ia/.env");
    } else {
        console.sortie("🔑 Supabase Key : Configurée (sécurisée)");
    }
    (void)hash_machine();
    console.sortie("🛡️  Empreinte Matérielle (HWID) : calculée pour ce poste (jamais affichée)");
    if (const auto session = coffre.charger_session()) {
        console.sortie("⚡ Session persistante détectée pour : " + session->email);
    } else {
        console.sortie("🔒 Aucune session active mémorisée. Connexion requise.");
    }
    console.sortie("✅ Tous les modules de sécurité sont armés.");
}

// The address of the pool is stored in both the voice context and the shared state, so the pool
// must outlive the sessions and clients that use them, not just this coroutine.
boost::asio::awaitable<int> demarrer_hote(boost::asio::thread_pool& pool) {
    console::Console& console = console::console_standard();
    try {
        commun::journal::installer_journal_ia(
            commun::journal::couleurs_selon_no_color(plateforme::variable_environnement("NO_COLOR")));
    } catch (const std::exception&) {
        // Without the library events' logger the program still runs.
    }

    console.sortie("╔══════════════════════════════════════════╗");
    console.sortie("║     KAVOR IA — Assistant vocal Kavor     ║");
    console.sortie("╚══════════════════════════════════════════╝");

    auto configuration = std::make_shared<const config::ConfigurationEnv>(config::charger_configuration());
    auto coffre = std::make_shared<coffre_session::CoffreSession>(coffre_session::coffre_session_par_defaut());
    imprimer_rapport_demarrage(*configuration, &empreinte_materielle::hash_empreinte_materielle, *coffre, console);

    // The first attempt asks for a client without proxy; the second, with that option off, is made
    // only if the first fails. The error printed below is therefore that of the second attempt.
    auto client = authentification::ClientHttp::creer(pool, {.sans_proxy = true});
    if (!client) client = authentification::ClientHttp::creer(pool, {.sans_proxy = false});
    if (!client) {
        console.erreur("❌ Client HTTP impossible à créer : " + client.error());
        co_return 1;
    }

    auto etat = std::make_shared<liaison_page_connexion::EtatPartage>();
    etat->backend = authentification::BackendAuth{configuration, std::move(*client)};
    cerveau_vocal::ContexteSessionVocale contexte_vocal;
    const auto adresse_live = plateforme::variable_environnement(variable_adresse_live);
    // Three outcomes: an error prints the refusal and keeps the default endpoint, an empty
    // optional keeps the default silently, and an endpoint replaces it. The address is
    // dereferenced in the last case only, where it is known to be set, because no endpoint is
    // returned without one.
    if (auto remplace = point_acces_live_remplace(adresse_live, plateforme::variable_environnement(variable_autorites_live));
        !remplace) {
        console.sortie(std::string("⛔ ") + variable_adresse_live + " refusée : " + remplace.error() +
                       ". Le service vocal Gemini Live habituel est utilisé.");
    } else if (*remplace) {
        console.sortie("🧪 Service vocal Gemini Live remplacé par " + *adresse_live + " (boucle locale).");
        contexte_vocal.reglages.point_acces = std::move(**remplace);
    }
    contexte_vocal.executeur = co_await boost::asio::this_coro::executor;
    contexte_vocal.pool = &pool;
    // The keys are copied because the configuration is const and stays shared with the backend.
    etat->service_vocal = std::make_shared<ServiceVocalLive>(
        cerveau_vocal::nouveau_gestionnaire_cles(std::vector<std::string>(configuration->cles_gemini)),
        std::move(contexte_vocal));
    etat->limiteur = std::make_shared<authentification::LimiteurTentatives>();
    etat->coffre = std::move(coffre);
    etat->pool = &pool;
    // A plain pointer is enough: the console is a function-local static that lives until the
    // process exits.
    etat->console = &console;

    co_await liaison_page_connexion::demarrer_serveur_pipe(std::move(etat));
    co_return 0;
}

}  // namespace hote
