/*
 * Sends HTTP requests through libcurl and turns each outcome into a reply or an error text. creer
 * sets up a libcurl share handle with its mutexes and gives it to the new client. envoyer hands a
 * request to the blocking pool, where envoyer_bloquant checks the headers and the URL, fills a
 * fresh easy handle, runs the transfer and reads the status. Concurrent calls meet in the share
 * handle, guarded by its locks; the easy handle, header list and reply belong to one call.
 */
#include "authentification/client_http.hpp"

#include <array>
#include <mutex>

#include <curl/curl.h>

#include "commun/execution/pool.hpp"

namespace authentification {

namespace {

// Beyond this a reply body is abandoned (counts as unreadable).
constexpr std::size_t taille_maximale_corps = 8u << 20;

// The local static runs curl_global_init once, even when several threads arrive together. Its
// result is kept, so a failed set-up is not tried again.
bool initialiser_curl() {
    static const bool initialise = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialise;
}

// libcurl calls this for each piece of body. Returning a count other than the one offered aborts
// the transfer, so 0 refuses the piece that would pass 8 MiB (8 << 20 = 8,388,608 bytes); a body
// of exactly that size is still taken.
std::size_t recevoir_corps(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
    auto* corps = static_cast<std::string*>(utilisateur);
    const std::size_t n = taille * nombre;
    if (corps->size() + n > taille_maximale_corps) return 0;
    corps->append(donnees, n);
    return n;
}

// The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal would
// stop before it.
bool valeur_entete_sure(const std::string& texte) {
    return texte.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Stricter than for values: a colon would end the name early, and blanks have no place in one.
bool nom_entete_sur(const std::string& nom) {
    return !nom.empty() && nom.find_first_of(std::string_view(":\r\n\0 \t", 6)) == std::string::npos;
}

// Frees the handle and the header list on every way out of envoyer_bloquant. libcurl keeps a
// pointer to the list without copying it, so the list has to live until the transfer ends.
struct Facile {
    CURL* p = curl_easy_init();
    curl_slist* entetes = nullptr;
    ~Facile() {
        curl_slist_free_all(entetes);
        if (p) curl_easy_cleanup(p);
    }
};

}  // namespace

// The handles shared by every request: connections, DNS cache, TLS sessions.
struct ClientHttp::Partage {
    CURLSH* p = nullptr;
    // One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not
    // wait for the connection cache.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> verrous;

    // Runs on whichever thread is using the share; `utilisateur` is the Partage registered in
    // creer. The access kind is ignored, so readers exclude one another too.
    static void verrouiller(CURL*, curl_lock_data donnee, curl_lock_access, void* utilisateur) {
        static_cast<Partage*>(utilisateur)->verrous[static_cast<std::size_t>(donnee)].lock();
    }
    static void deverrouiller(CURL*, curl_lock_data donnee, void* utilisateur) {
        static_cast<Partage*>(utilisateur)->verrous[static_cast<std::size_t>(donnee)].unlock();
    }
    // This body runs before the members are destroyed, so the mutexes still exist if the clean-up
    // calls the lock callbacks.
    ~Partage() {
        if (p) curl_share_cleanup(p);
    }
};

std::expected<std::shared_ptr<ClientHttp>, std::string> ClientHttp::creer(boost::asio::thread_pool& pool,
                                                                         OptionsClientHttp options) {
    if (!initialiser_curl()) return std::unexpected(std::string("initialisation de libcurl impossible"));
    // Allocated on the heap because libcurl keeps its address as user data: moving the unique_ptr
    // into the client leaves that address unchanged.
    auto partage = std::make_unique<Partage>();
    partage->p = curl_share_init();
    if (!partage->p) return std::unexpected(std::string("création du partage libcurl impossible"));
    bool ok = curl_share_setopt(partage->p, CURLSHOPT_LOCKFUNC, &Partage::verrouiller) == CURLSHE_OK &&
              curl_share_setopt(partage->p, CURLSHOPT_UNLOCKFUNC, &Partage::deverrouiller) == CURLSHE_OK &&
              curl_share_setopt(partage->p, CURLSHOPT_USERDATA, partage.get()) == CURLSHE_OK;
    // Sharing is switched on after the lock callbacks are in place. `ok &&` skips the remaining
    // calls once one has failed.
    for (auto donnee : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        ok = ok && curl_share_setopt(partage->p, CURLSHOPT_SHARE, donnee) == CURLSHE_OK;
    }
    if (!ok) return std::unexpected(std::string("configuration du partage libcurl impossible"));
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<ClientHttp>(new ClientHttp(pool, options, std::move(partage)));
}

ClientHttp::ClientHttp(boost::asio::thread_pool& pool, OptionsClientHttp options, std::unique_ptr<Partage> partage)
    : pool_(pool), options_(options), partage_(std::move(partage)) {}

ClientHttp::~ClientHttp() = default;

// The request is moved into the task, but `this` is captured as a plain pointer: the client must
// stay alive until the awaited call ends.
boost::asio::awaitable<std::expected<ReponseHttp, std::string>> ClientHttp::envoyer(RequeteHttp requete) {
    // Named before it is passed: g++ 12 mishandles a lambda built inside a coroutine call.
    auto appel = [this, requete = std::move(requete)] { return envoyer_bloquant(requete); };
    co_return co_await commun::execution::sur_pool(pool_, std::move(appel));
}

std::expected<ReponseHttp, std::string> ClientHttp::envoyer_bloquant(const RequeteHttp& requete) {
    for (const auto& [nom, valeur] : requete.entetes) {
        // A line break in a value would start a header of the caller's choosing.
        if (!nom_entete_sur(nom) || !valeur_entete_sure(valeur)) {
            // The name is quoted in the error when it passes its own check; otherwise "?" stands
            // in for it, which keeps line breaks out of the message.
            return std::unexpected("requête impossible à construire : en-tête « " +
                                   (nom_entete_sur(nom) ? nom : std::string("?")) +
                                   " » invalide (retour chariot, saut de ligne ou caractère nul)");
        }
    }
    if (!valeur_entete_sure(requete.url)) {
        return std::unexpected(std::string("requête impossible à construire : adresse invalide"));
    }

    Facile facile;
    if (!facile.p) return std::unexpected(std::string("requête impossible à construire : libcurl indisponible"));
    CURL* c = facile.p;
    std::array<char, CURL_ERROR_SIZE> erreur{};
    ReponseHttp reponse;

    for (const auto& [nom, valeur] : requete.entetes) {
        // "Nom;" is libcurl's form for a header sent with an empty value.
        const std::string ligne = valeur.empty() ? nom + ";" : nom + ": " + valeur;
        // On failure curl_slist_append returns null and leaves the old list as it was. Assigning
        // the result directly would lose that list before it could be freed.
        curl_slist* suite = curl_slist_append(facile.entetes, ligne.c_str());
        if (!suite) return std::unexpected(std::string("requête impossible à construire : mémoire insuffisante"));
        facile.entetes = suite;
    }
    // No "Expect: 100-continue" round trip before the body.
    if (curl_slist* suite = curl_slist_append(facile.entetes, "Expect:")) facile.entetes = suite;

    curl_easy_setopt(c, CURLOPT_SHARE, partage_->p);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erreur.data());
    curl_easy_setopt(c, CURLOPT_URL, requete.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals, which do not suit requests running on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl takes 0 as no limit at all, so a zero `delai` would remove the bound.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(requete.delai.count()));
    if (options_.sans_proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, facile.entetes);
    if (requete.methode == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, requete.methode.c_str());
    }
    if (requete.corps) {
        // The explicit size lets the body hold NUL bytes. POSTFIELDS does not copy the data, so
        // `requete` must stay unchanged until the transfer returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, requete.corps->data());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recevoir_corps);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reponse.corps);

    const CURLcode resultat = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse.statut);
    if (resultat != CURLE_OK) {
        // The status tells the two failures apart: a refused connection leaves 0 and gives an
        // error, while a time-out halfway through the body of a 200 gives a reply with status 200
        // and corps_complet false.
        if (reponse.statut == 0) {
            return std::unexpected(erreur[0] != '\0' ? std::string(erreur.data())
                                                     : std::string(curl_easy_strerror(resultat)));
        }
        reponse.corps_complet = false;
    }
    return reponse;
}

}  // namespace authentification
