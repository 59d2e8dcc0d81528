/*
 * Lists the files below a folder on background threads and publishes the list on the main thread.
 * start() creates a session with its own copy of folder and matcher; its watcher and one queued
 * job both call gatherAndPost, which walks the tree and passes the sorted result to the main
 * queue. There the result is dropped if the query has stopped or a newer gathering was already
 * applied. Results from an earlier run stay readable until the first gathering of the new session
 * is applied.
 */
#include "platform/icloud/MetadataQuery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/icloud/DirectoryWatcher.h"
#include "platform/icloud/Ubiquity.h"

namespace icloud {
namespace {

void walk(const std::string& dir, const MetadataQuery::Matcher& matcher, std::vector<MetadataItem>& out, int depth) {
    // The starting folder is depth 0, so folders up to 64 levels below it are read and deeper ones
    // are left out without an error.
    if (depth > 64) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // Names are collected and the directory closed before descending, so a deep tree does not keep
    // one directory handle open per level.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    for (const auto& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        // An entry that vanished since it was listed is skipped, and so is a link, which lstat
        // reports as itself rather than as its target.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(path, matcher, out, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        MetadataItem item;
        // A file named ".a.txt.cloudplaceholder" is reported as "a.txt" in the same folder, with
        // the download state filled in before the matcher sees it.
        if (auto itemName = itemNameForPlaceholder(name)) {
            item.path = dir + "/" + *itemName;
            struct stat real;
            if (::lstat(item.path.c_str(), &real) == 0) continue;  // the file arrived; it is listed itself
            item.name = *itemName;
            auto status = itemStatus(item.path);
            item.isDownloaded = false;
            item.isDownloading = status && status->isDownloading;
            item.percentDownloaded = 0;
        } else {
            item.path = path;
            item.name = name;
        }
        if (!matcher || matcher(item)) out.push_back(std::move(item));
    }
}

}  // namespace

// What one start() shares with its background work. It is separate from the query so that late
// jobs can finish harmlessly after stop() or the query's destruction.
struct MetadataQuery::Session {
    std::string folder;
    Matcher matcher;
    MetadataQuery* owner = nullptr;  // read and cleared on the main thread only
    std::atomic<uint64_t> nextSequence{1};
    uint64_t appliedSequence = 0;  // main thread only
    bool gathered = false;         // main thread only
    std::unique_ptr<DirectoryWatcher> watcher;

    // Gathers in the calling background thread and hands the results to the main queue, where
    // a gathering older than the one already applied is dropped. The first one applied is the
    // finished gathering; later ones post an update when the results changed.
    static void gatherAndPost(const std::shared_ptr<Session>& session) {
        // Numbered before the walk, so the order is that of starting, not finishing. If gathering
        // 2 is applied first, gathering 1 arrives with 1 < 2 and is dropped.
        const uint64_t sequence = session->nextSequence++;
        auto results = std::make_shared<std::vector<MetadataItem>>(gather(session->folder, session->matcher));
        foundation::dispatchAsync(foundation::mainQueue(), [session, results, sequence] {
            MetadataQuery* query = session->owner;
            if (!query || sequence < session->appliedSequence) return;
            session->appliedSequence = sequence;
            const bool first = !session->gathered;
            // The first gathering is posted even when its list is empty or equals the one left
            // from an earlier run, because observers wait for the finish notification.
            if (!first && *results == query->results_) return;
            session->gathered = true;
            query->results_ = std::move(*results);
            foundation::NotificationCenter::defaultCenter().postNotificationName(
                first ? kDidFinishGatheringNotification : kDidUpdateNotification, query);
        });
    }
};

MetadataQuery::MetadataQuery() = default;
MetadataQuery::~MetadataQuery() { stop(); }

void MetadataQuery::setMatcher(Matcher matcher) { matcher_ = std::move(matcher); }
void MetadataQuery::setSearchScope(std::string folder) { scope_ = std::move(folder); }
bool MetadataQuery::isStarted() const { return session_ != nullptr; }

bool MetadataQuery::start() {
    // Ends a running session first, so calling start() again restarts the query with the current
    // matcher and folder. If no container is found below, the query stays stopped.
    stop();
    std::string folder = scope_;
    if (folder.empty()) {
        auto container = containerPath();
        if (!container) return false;
        folder = *container;
    }
    auto session = std::make_shared<Session>();
    session->folder = folder;
    // A copy, so a later setMatcher takes effect at the next start(). The matcher runs off the
    // main thread, and two gatherings may call it at the same time.
    session->matcher = matcher_;
    session->owner = this;
    std::weak_ptr<Session> weak = session;
    // The watcher's thread gathers after each change; the first gathering runs on a global queue.
    session->watcher = std::make_unique<DirectoryWatcher>(folder, true, [weak] {
        if (auto s = weak.lock()) Session::gatherAndPost(s);
    });
    session_ = session;
    foundation::dispatchAsync(foundation::globalQueue(), [session] { Session::gatherAndPost(session); });
    return true;
}

void MetadataQuery::stop() {
    if (!session_) return;
    // Cleared first: blocks already on the main queue then see no owner and leave the query alone,
    // which matters most when the destructor calls this.
    session_->owner = nullptr;
    session_->watcher.reset();
    session_.reset();
}

std::vector<MetadataItem> MetadataQuery::gather(const std::string& folder, const Matcher& matcher) {
    std::vector<MetadataItem> out;
    walk(folder, matcher, out, 0);
    // Directory order is arbitrary. Sorting makes two gatherings of an unchanged tree compare
    // equal, which the update check relies on.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
}

}  // namespace icloud
