/*
 * Serves canned result pages from an HTTP server running on its own thread. The constructor
 * registers the handler, binds a port and then starts the thread; the destructor stops the server
 * before joining. The handler and the test meet only in `pages` and `requetes`, which `verrou`
 * guards, so a page can be changed while requests come in.
 */
#include "banc_essai/faux_site_video/faux_site_video.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace banc_essai {

struct FauxSiteVideo::Etat {
    httplib::Server serveur;
    std::thread fil;
    int port = 0;
    mutable std::mutex verrou;
    std::map<std::string, Page> pages;
    std::vector<Requete> requetes;
};

FauxSiteVideo::FauxSiteVideo() : etat_(std::make_unique<Etat>()) {
    etat_->serveur.Get("/results", [this](const httplib::Request& requete, httplib::Response& reponse) {
        // Copied under the lock, so the reply is built without holding it. A query with no page
        // set keeps this default: an empty body with the HTML type.
        Page page;
        {
            std::lock_guard garde(etat_->verrou);
            const std::string recherche = requete.get_param_value("search_query");
            etat_->requetes.push_back({requete.path, recherche, requete.target, requete.get_header_value("User-Agent")});
            if (auto it = etat_->pages.find(recherche); it != etat_->pages.end()) page = it->second;
        }
        reponse.set_content(page.corps, page.type_contenu);
    });
    // Bound before the thread exists: the port is known once the constructor returns, and a failed
    // bind throws with no thread to join.
    etat_->port = etat_->serveur.bind_to_any_port("127.0.0.1");
    if (etat_->port <= 0) throw std::runtime_error("faux site vidéo : impossible d'écouter sur 127.0.0.1");
    etat_->fil = std::thread([this] { etat_->serveur.listen_after_bind(); });
    // Connections already queue on the bound socket; waiting for the accept loop keeps stop() simple.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!etat_->serveur.is_running() && std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FauxSiteVideo::~FauxSiteVideo() {
    // `listen_after_bind` returns only once stopped, so joining first would block forever.
    etat_->serveur.stop();
    if (etat_->fil.joinable()) etat_->fil.join();
}

std::string FauxSiteVideo::adresse() const { return "http://127.0.0.1:" + std::to_string(etat_->port); }

void FauxSiteVideo::definir_page(const std::string& recherche, Page page) {
    std::lock_guard garde(etat_->verrou);
    etat_->pages[recherche] = std::move(page);
}

std::vector<FauxSiteVideo::Requete> FauxSiteVideo::requetes() const {
    std::lock_guard garde(etat_->verrou);
    return etat_->requetes;
}

std::string FauxSiteVideo::page_de_resultats(const std::vector<std::pair<std::string, std::string>>& videos) {
    std::string page = R"(<html><script>var ytInitialData = {"contents":[)";
    for (const auto& [id, titre] : videos) {
        page += R"({"videoRenderer":{"videoId":")" + id + R"(","thumbnail":{"thumbnails":[{"url":"https://i.ytimg.com/vi/)" +
                id + R"(/hq720.jpg"}]},"title":{"runs":[{"text":")" + titre + R"("}]}}},)";
    }
    // Each block ends with a comma; the empty object takes the place after the last one, so the
    // array stays valid JSON, `[{}]` when there are no videos.
    page += R"({}]};</script></html>)";
    return page;
}

}  // namespace banc_essai
