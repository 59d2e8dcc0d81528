#pragma once
// A claim on a document package folder by work that may write into it: a managed document
// holds its package from its making to its end, a store its folder from its open until its
// connection is closed and its checkpoints stopped; other writers into a package (a picture
// saved at close) hold it while they run. Whoever removes a package waits until no one holds
// it or anything below it, so nothing is written into a folder while it is being removed.
//
// Threading: any thread. waitUntilFree blocks, so it is never called on the main thread.
#include <memory>
#include <string>

namespace data {

class PackageHold {
public:
    static std::shared_ptr<PackageHold> make(const std::string& package) {
        return std::make_shared<PackageHold>(package);
    }
    explicit PackageHold(std::string package);
    ~PackageHold();
    PackageHold(const PackageHold&) = delete;
    PackageHold& operator=(const PackageHold&) = delete;

    const std::string& package() const { return package_; }

    // Whether the path or a package below it is held.
    static bool isHeld(const std::string& path);
    // Waits until neither the path nor a package below it is held, at most `seconds`; true
    // when none is.
    static bool waitUntilFree(const std::string& path, double seconds);

private:
    std::string package_;
};

}  // namespace data
