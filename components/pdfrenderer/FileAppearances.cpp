/*
 * Remembers, per file, what became of each annotation appearance and how many processor seconds
 * each page has spent, shared by whoever asks with the same file key. An appearance's key leads to
 * its recorded outcome, and a page's spent time is taken off its bound. Separately, a glance gives
 * one thread a budget that each Learning draws on, and notes when an appearance was passed over
 * for lack of it.
 */
#include "components/pdfrenderer/FileAppearances.h"

#include <Annot.h>
#include <Object.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "components/pdfrenderer/DrawingBound.h"

namespace pdfrenderer {

FileAppearances::Key FileAppearances::keyOf(Annot& annot) {
    const Object& dictionary = annot.getAnnotObj();
    if (dictionary.isDict()) {
        const Object ap = dictionary.dictLookup("AP");
        if (ap.isDict()) {
            Object normal = ap.dictLookupNF("N").copy();
            // Appearances by state: the one of the annotation's /AS.
            if (normal.isRef()) {
                const Object fetched = ap.dictLookup("N");
                // A stream is the appearance itself and keeps its reference as the key; only a
                // plain dictionary holds states to choose from.
                if (fetched.isDict() && !fetched.isStream()) normal = fetched.copy();
            }
            if (normal.isDict()) {
                const Object state = dictionary.dictLookup("AS");
                normal = state.isName() ? normal.dictLookupNF(state.getName()).copy() : Object(objNull);
            }
            if (normal.isRef()) return {normal.getRef().num, normal.getRef().gen, false};
        }
    }
    // Without a referenced appearance the annotation's own number serves; true tells it from an
    // appearance's number.
    return {annot.getRef().num, annot.getRef().gen, true};
}

std::shared_ptr<FileAppearances> FileAppearances::forFile(const std::string& fileKey) {
    if (fileKey.empty()) return std::make_shared<FileAppearances>();
    // Every file's while a document holds it; the files asked last kept besides, most recent at
    // the back.
    constexpr std::size_t kFilesKept = 32;
    static std::mutex mutex;
    // Never freed, so both containers stay usable while statics are destroyed at exit.
    static auto& held = *new std::map<std::string, std::weak_ptr<FileAppearances>>;
    static auto& kept = *new std::deque<std::shared_ptr<FileAppearances>>;
    std::lock_guard lock(mutex);
    std::shared_ptr<FileAppearances> appearances = held[fileKey].lock();
    if (!appearances) {
        std::erase_if(held, [](const auto& file) { return file.second.expired(); });
        appearances = std::make_shared<FileAppearances>();
        held[fileKey] = appearances;
    }
    if (auto found = std::find(kept.begin(), kept.end(), appearances); found != kept.end()) kept.erase(found);
    kept.push_back(appearances);
    // A 33rd file pushes out the one asked longest ago, still found through `held` while someone
    // holds it.
    if (kept.size() > kFilesKept) kept.pop_front();
    return appearances;
}

FileAppearances::Known FileAppearances::known(Key key) const {
    std::lock_guard lock(mutex_);
    const auto found = known_.find(key);
    return found != known_.end() ? found->second : Known::NotYet;
}

void FileAppearances::learnt(Key key, Known what) {
    std::lock_guard lock(mutex_);
    Known& known = known_[key];
    // Given up stays given up.
    if (known != Known::GivenUp) known = what;
}

// Goes negative once overspent: 3.5 seconds spent of 3 leave -0.5.
double FileAppearances::timeLeft(int page) const {
    std::lock_guard lock(mutex_);
    const auto found = spent_.find(page);
    return kDrawingBoundSeconds - (found != spent_.end() ? found->second : 0);
}

void FileAppearances::spent(int page, double seconds) {
    // Negated so that NaN is refused too; added once, it would stay in the sum.
    if (!(seconds > 0)) return;
    std::lock_guard lock(mutex_);
    spent_[page] += seconds;
}

namespace {

thread_local AppearanceGlance* tGlance = nullptr;

double threadProcessorSeconds() {
    clockid_t own{};
    if (::pthread_getcpuclockid(::pthread_self(), &own) != 0) return 0;
    const double seconds = processorSeconds(own);
    return std::isnan(seconds) ? 0 : seconds;
}

}  // namespace

AppearanceGlance::AppearanceGlance(double seconds) : left_(seconds), outer_(tGlance) { tGlance = this; }

AppearanceGlance::~AppearanceGlance() {
    tGlance = outer_;
    // Only the flag passes outward; time spent under the inner glance is not taken from the outer.
    if (outer_ && passedOver_) outer_->passedOver_ = true;
}

AppearanceGlance::Learning::Learning(double seconds) : glance_(tGlance), seconds_(seconds) {
    if (!glance_) return;
    shortened_ = glance_->left_ < seconds;
    // Asked for 3 seconds with 0.5 left, it grants 0.5 and counts as shortened.
    seconds_ = std::max(0.0, std::min(seconds, glance_->left_));
    if (seconds_ <= 0) glance_->passedOver_ = true;
    start_ = threadProcessorSeconds();
}

// Call once: `start_` stays put, so a second call would charge the same time again.
bool AppearanceGlance::Learning::passedOver(bool timedOut) {
    if (!glance_) return false;
    glance_->left_ -= std::max(0.0, threadProcessorSeconds() - start_);
    // A timeout at the full length asked for is the appearance's own, not the glance's.
    if (!(shortened_ && timedOut)) return false;
    glance_->passedOver_ = true;
    return true;
}

}  // namespace pdfrenderer
