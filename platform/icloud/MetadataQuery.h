#pragma once
// A live query over the cloud items below a folder (the container unless set): the items a
// matcher accepts, as a list of results. After start() the first gathering, then every change
// of the result list, arrive on the main queue as notifications with the query as object.
// A placeholder is reported as its item, not downloaded. Symbolic links are not followed.
//
// Threading: create, start, stop, read results and destroy on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace icloud {

struct MetadataItem {
    std::string path;  // the item's path (for a placeholder: of the file it stands for)
    std::string name;  // its file name
    bool isDownloaded = true;
    bool isDownloading = false;
    double percentDownloaded = 100;

    bool operator==(const MetadataItem&) const = default;
};

class MetadataQuery {
public:
    static constexpr const char* kDidFinishGatheringNotification = "MetadataQueryDidFinishGathering";
    static constexpr const char* kDidUpdateNotification = "MetadataQueryDidUpdate";
    using Matcher = std::function<bool(const MetadataItem&)>;

    MetadataQuery();
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    void setMatcher(Matcher matcher);
    // The folder searched; empty (the default) means the container.
    void setSearchScope(std::string folder);

    // Gathers in the background and posts the finish notification; false without a folder.
    bool start();
    void stop();
    bool isStarted() const;

    // The last gathered results, sorted by path.
    const std::vector<MetadataItem>& results() const { return results_; }

    // Runs a gathering at once in the calling thread and answers its results (no notification).
    static std::vector<MetadataItem> gather(const std::string& folder, const Matcher& matcher);

private:
    struct Session;
    Matcher matcher_;
    std::string scope_;
    std::vector<MetadataItem> results_;
    std::shared_ptr<Session> session_;
};

}  // namespace icloud
