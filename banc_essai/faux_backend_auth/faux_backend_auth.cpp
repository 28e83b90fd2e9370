/*
 * Answers GET, POST, PUT, PATCH and DELETE requests on any path through one handler, `traiter`.
 * Under a single mutex it records the request, picks the scripted answer and notes the current
 * release generation; it then wakes waiting tests and writes the answer with the lock released.
 * Test threads script answers and read the records through the same mutex and condition variable.
 * The answer is chosen on arrival, so a script must be in place before the client sends its
 * request.
 */
#include "banc_essai/faux_backend_auth/faux_backend_auth.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "commun/json/ecrivain.hpp"
#include "commun/json/valeur.hpp"

namespace banc_essai {

namespace j = commun::json;

namespace {

// Folds only the letters A to Z, independently of the locale: "Content-Type" equals
// "content-type", while bytes outside that range must match exactly.
bool egal_sans_casse(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (bas(a[i]) != bas(b[i])) return false;
    }
    return true;
}

// Scripts are looked up by this exact text, such as "POST /auth/v1/token?grant_type=password". The
// same query parameters in another order, or a method in another case, make a different key.
std::string cle_route(std::string_view methode, std::string_view cible) {
    return std::string(methode) + " " + std::string(cible);
}

}  // namespace

// When a header was sent more than once, the first recorded one wins.
std::optional<std::string> RequeteRecue::entete(std::string_view nom) const {
    for (const auto& [n, v] : entetes) {
        if (egal_sans_casse(n, nom)) return v;
    }
    return std::nullopt;
}

ReponseScriptee ReponseScriptee::erreur_msg(int statut, std::string_view code, std::string_view msg) {
    j::Valeur corps = j::Valeur::object();
    // Here `code` carries the numeric HTTP status, whereas `erreur_message` puts its string code
    // under the same key.
    corps["code"] = statut;
    corps["error_code"] = code;
    corps["msg"] = msg;
    return brut(statut, j::ecrire(corps));
}

ReponseScriptee ReponseScriptee::erreur_message(int statut, std::string_view code, std::string_view message) {
    j::Valeur corps = j::Valeur::object();
    corps["code"] = code;
    corps["message"] = message;
    return brut(statut, j::ecrire(corps));
}

ReponseScriptee ReponseScriptee::erreur_oauth(int statut, std::string_view erreur, std::string_view description) {
    j::Valeur corps = j::Valeur::object();
    corps["error"] = erreur;
    corps["error_description"] = description;
    return brut(statut, j::ecrire(corps));
}

ReponseScriptee ReponseScriptee::session(std::string_view access_token, std::string_view refresh_token,
                                         std::string_view user_id, std::string_view email) {
    j::Valeur corps = j::Valeur::object();
    corps["access_token"] = access_token;
    corps["token_type"] = "bearer";
    corps["expires_in"] = 3600;
    // A constant, not derived from `expires_in` or the clock, so the same arguments give the same
    // body on every run.
    corps["expires_at"] = 1'900'000'000;
    if (!refresh_token.empty()) corps["refresh_token"] = refresh_token;
    // One of the two is enough to include the user; the other is then sent as an empty string.
    if (!user_id.empty() || !email.empty()) {
        j::Valeur utilisateur = j::Valeur::object();
        utilisateur["id"] = user_id;
        utilisateur["email"] = email;
        utilisateur["aud"] = "authenticated";
        corps["user"] = std::move(utilisateur);
    }
    return brut(200, j::ecrire(corps));
}

// Type and stall keep their defaults, JSON and no stall; a test changes those fields on the
// returned value before scripting it.
ReponseScriptee ReponseScriptee::brut(int statut, std::string corps) {
    ReponseScriptee r;
    r.statut = statut;
    r.corps = std::move(corps);
    return r;
}

struct FauxBackendAuth::Impl {
    httplib::Server serveur;
    std::thread fil;
    int port = 0;

    // Guards the records, both script maps, the generation and `arrete`. `port` needs no lock
    // because the constructor sets it before the thread starts. It is mutable so that const
    // readers can lock it.
    mutable std::mutex verrou;
    // Shared by tests waiting for requests and handlers waiting for a release, hence `notify_all`
    // throughout: waking a single waiter could pick the wrong kind.
    mutable std::condition_variable change;
    std::vector<RequeteRecue> recues;
    std::map<std::string, std::deque<ReponseScriptee>> une_fois;
    std::map<std::string, ReponseScriptee> toujours;
    std::uint64_t generation_liberation = 0;  // raised by every release: stalled answers go on
    bool arrete = false;

    // Waits until the next release (or the stop) after `generation`.
    void attendre_liberation(std::uint64_t generation) {
        // Comparing counters avoids a flag that someone would have to reset. A request that
        // arrived at generation 3 goes on once the counter reaches 4; one arriving after that
        // release notes 4 and stalls until 5.
        std::unique_lock garde(verrou);
        change.wait(garde, [&] { return arrete || generation_liberation != generation; });
    }

    // Must be called with `verrou` held. Queued answers go first, then the permanent one, then the
    // 404: with two queued answers and a permanent one, the third request gets the permanent one.
    // A drained queue stays in the map, hence the check for emptiness.
    ReponseScriptee choisir(const std::string& cle) {
        if (auto it = une_fois.find(cle); it != une_fois.end() && !it->second.empty()) {
            ReponseScriptee r = std::move(it->second.front());
            it->second.pop_front();
            return r;
        }
        if (auto it = toujours.find(cle); it != toujours.end()) return it->second;
        return ReponseScriptee::erreur_msg(404, "not_found", "Not found");
    }

    void traiter(const httplib::Request& requete, httplib::Response& reponse) {
        RequeteRecue recue{requete.method, requete.target, {}, requete.body};
        for (const auto& [nom, valeur] : requete.headers) {
            // The HTTP library adds these entries itself; the client never sent them.
            if (nom == "REMOTE_ADDR" || nom == "REMOTE_PORT" || nom == "LOCAL_ADDR" || nom == "LOCAL_PORT") continue;
            recue.entetes.emplace_back(nom, valeur);
        }
        ReponseScriptee choisie;
        std::uint64_t generation = 0;
        {
            // Recording and reading the generation share one critical section. A test that sees
            // this request and then calls `liberer_blocages` therefore raises the counter past the
            // value noted here, and the release cannot be missed.
            std::lock_guard garde(verrou);
            recues.push_back(std::move(recue));
            choisie = choisir(cle_route(requete.method, requete.target));
            generation = generation_liberation;
        }
        change.notify_all();

        if (choisie.blocage == ReponseScriptee::Blocage::avant_statut) attendre_liberation(generation);
        reponse.status = choisie.statut;
        if (choisie.blocage == ReponseScriptee::Blocage::pendant_corps) {
            // Half the body, then nothing until released; the body is then never finished.
            auto corps = std::make_shared<std::string>(std::move(choisie.corps));
            // The provider runs after `traiter` has returned, so it shares ownership of the body
            // instead of referring to the local answer.
            reponse.set_chunked_content_provider(
                choisie.type_contenu, [this, corps, generation](std::size_t, httplib::DataSink& puits) {
                    // Integer division: a 5-byte body sends 2 bytes before stalling.
                    puits.write(corps->data(), corps->size() / 2);
                    attendre_liberation(generation);
                    return false;
                });
        } else {
            reponse.set_content(choisie.corps, choisie.type_contenu.c_str());
        }
    }
};

FauxBackendAuth::FauxBackendAuth() : impl_(std::make_unique<Impl>()) {
    // The raw pointer stays valid because the destructor stops the server and joins its thread
    // before `impl_` is destroyed.
    const auto gestionnaire = [impl = impl_.get()](const httplib::Request& requete, httplib::Response& reponse) {
        impl->traiter(requete, reponse);
    };
    // Bodies are read before these handlers run (not before a pre-routing handler).
    impl_->serveur.Get(".*", gestionnaire);
    impl_->serveur.Post(".*", gestionnaire);
    impl_->serveur.Put(".*", gestionnaire);
    impl_->serveur.Patch(".*", gestionnaire);
    impl_->serveur.Delete(".*", gestionnaire);
    impl_->port = impl_->serveur.bind_to_any_port("127.0.0.1");
    // The thread has not been started yet, so the exception leaves nothing to join.
    if (impl_->port <= 0) throw std::runtime_error("faux backend : écoute impossible sur 127.0.0.1");
    impl_->fil = std::thread([impl = impl_.get()] { impl->serveur.listen_after_bind(); });
    // A stop before the accept loop runs would leave that loop running for ever.
    while (!impl_->serveur.is_running()) std::this_thread::yield();
}

FauxBackendAuth::~FauxBackendAuth() { arreter(); }

std::string FauxBackendAuth::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FauxBackendAuth::port() const { return impl_->port; }

// Replaces any earlier permanent answer for the same key; answers already queued for it still go
// first.
void FauxBackendAuth::repondre(std::string_view methode, std::string_view cible, ReponseScriptee reponse) {
    std::lock_guard garde(impl_->verrou);
    impl_->toujours[cle_route(methode, cible)] = std::move(reponse);
}

void FauxBackendAuth::repondre_une_fois(std::string_view methode, std::string_view cible, ReponseScriptee reponse) {
    std::lock_guard garde(impl_->verrou);
    impl_->une_fois[cle_route(methode, cible)].push_back(std::move(reponse));
}

std::vector<RequeteRecue> FauxBackendAuth::requetes() const {
    std::lock_guard garde(impl_->verrou);
    return impl_->recues;
}

std::size_t FauxBackendAuth::nombre_requetes() const {
    std::lock_guard garde(impl_->verrou);
    return impl_->recues.size();
}

// Counts what is recorded now, so `effacer_requetes` restarts the count from zero.
bool FauxBackendAuth::attendre_requetes(std::size_t nombre, std::chrono::milliseconds delai) const {
    std::unique_lock garde(impl_->verrou);
    return impl_->change.wait_for(garde, delai, [&] { return impl_->recues.size() >= nombre; });
}

void FauxBackendAuth::effacer_requetes() {
    std::lock_guard garde(impl_->verrou);
    impl_->recues.clear();
}

void FauxBackendAuth::liberer_blocages() {
    {
        std::lock_guard garde(impl_->verrou);
        ++impl_->generation_liberation;
    }
    impl_->change.notify_all();
}

// `arrete` is raised before the join because a handler still stalled would keep the server thread
// from finishing. A second call, such as the destructor's after an explicit one, finds nothing
// left to join.
void FauxBackendAuth::arreter() {
    {
        std::lock_guard garde(impl_->verrou);
        impl_->arrete = true;
    }
    impl_->change.notify_all();
    impl_->serveur.stop();
    if (impl_->fil.joinable()) impl_->fil.join();
}

}  // namespace banc_essai
