#include "commun/execution/verrou_rw.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace commun::execution {

namespace {

// One waiter. A task's grant is a value put in its own channel, so it may come from any thread and a
// cancelled wait needs nothing more than the channel's own cancellation. A blocked thread has no
// channel: it is woken through `Etat::reveil`.
struct Attente {
    Attente(boost::asio::any_io_executor ex, bool e) : ecriture(e) { signal.emplace(std::move(ex), 1); }
    explicit Attente(bool e) : ecriture(e) {}
    bool ecriture;
    bool accordee = false;  // under Etat::mutex
    std::optional<boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>> signal;
};

}  // namespace

struct VerrouLectureEcriture::Etat {
    std::mutex mutex;
    std::size_t lecteurs = 0;
    bool ecrivain = false;
    std::deque<std::shared_ptr<Attente>> file;
    std::condition_variable reveil;  // the blocked threads in `file`

    bool libre_pour(bool ecriture) const { return ecriture ? (lecteurs == 0 && !ecrivain) : !ecrivain; }

    void prendre(bool ecriture) {
        if (ecriture) ecrivain = true;
        else ++lecteurs;
    }

    // Takes the lock at once when nobody waits for it and it is free for this kind of holder.
    bool entrer(bool ecriture) {
        if (!file.empty() || !libre_pour(ecriture)) return false;
        prendre(ecriture);
        return true;
    }

    // Grants the lock to the waiters at the head of the line, in order.
    void servir() {
        while (!file.empty() && libre_pour(file.front()->ecriture)) {
            auto a = std::move(file.front());
            file.pop_front();
            prendre(a->ecriture);
            a->accordee = true;
            if (a->signal) a->signal->try_send(boost::system::error_code{});
            else reveil.notify_all();
            if (a->ecriture) break;
        }
    }
};

GardeVerrou& GardeVerrou::operator=(GardeVerrou&& autre) noexcept {
    if (this != &autre) {
        liberer();
        verrou_ = std::exchange(autre.verrou_, nullptr);
        ecriture_ = autre.ecriture_;
    }
    return *this;
}

void GardeVerrou::liberer() {
    if (auto* v = std::exchange(verrou_, nullptr)) v->relacher(ecriture_);
}

VerrouLectureEcriture::VerrouLectureEcriture() : etat_(std::make_unique<Etat>()) {}
VerrouLectureEcriture::~VerrouLectureEcriture() = default;

boost::asio::awaitable<GardeVerrou> VerrouLectureEcriture::lire() { return acquerir(false); }
boost::asio::awaitable<GardeVerrou> VerrouLectureEcriture::ecrire() { return acquerir(true); }

GardeVerrou VerrouLectureEcriture::essayer_lire() {
    std::lock_guard verrou(etat_->mutex);
    return etat_->entrer(false) ? GardeVerrou(this, false) : GardeVerrou{};
}

GardeVerrou VerrouLectureEcriture::lire_en_bloquant() {
    std::unique_lock verrou(etat_->mutex);
    if (etat_->entrer(false)) return GardeVerrou(this, false);
    const auto attente = std::make_shared<Attente>(false);
    etat_->file.push_back(attente);
    etat_->reveil.wait(verrou, [&] { return attente->accordee; });
    return GardeVerrou(this, false);
}

GardeVerrou VerrouLectureEcriture::essayer_ecrire() {
    std::lock_guard verrou(etat_->mutex);
    return etat_->entrer(true) ? GardeVerrou(this, true) : GardeVerrou{};
}

std::size_t VerrouLectureEcriture::en_attente() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->file.size();
}

boost::asio::awaitable<GardeVerrou> VerrouLectureEcriture::acquerir(bool ecriture) {
    std::shared_ptr<Attente> attente;
    {
        std::lock_guard verrou(etat_->mutex);
        if (etat_->entrer(ecriture)) co_return GardeVerrou(this, ecriture);
        attente = std::make_shared<Attente>(co_await boost::asio::this_coro::executor, ecriture);
        etat_->file.push_back(attente);
    }
    auto [ec] = co_await attente->signal->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!ec) co_return GardeVerrou(this, ecriture);

    // Cancelled: give back a grant that raced with the cancellation, or leave the line.
    bool accordee = false;
    {
        std::lock_guard verrou(etat_->mutex);
        accordee = attente->accordee;
        if (!accordee) {
            std::erase(etat_->file, attente);
            etat_->servir();  // a writer leaving the head may let readers behind it in
        }
    }
    if (accordee) relacher(ecriture);
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

void VerrouLectureEcriture::relacher(bool ecriture) {
    std::lock_guard verrou(etat_->mutex);
    if (ecriture) etat_->ecrivain = false;
    else --etat_->lecteurs;
    etat_->servir();
}

}  // namespace commun::execution
