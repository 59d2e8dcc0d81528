#pragma once
// A claim on a document package folder by work that may write into it: a managed document
// holds its package from its making to its end, a store its folder from its open until its
// connection is closed and its checkpoints stopped; other writers into a package (a picture
// saved at close) hold it while they run. Whoever removes a package marks it first (a Removal)
// and then waits until no one holds it or anything below it, so nothing is written into a
// folder while it is being removed: a hold asked for on a marked package, or below a marked
// folder, is refused (granted() false), and its maker writes nothing there.
//
// Threading: any thread. A Removal made with a wait blocks, so it is never made so on the main
// thread.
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
    // False when the package was being removed as the hold was made: it holds nothing.
    bool granted() const { return granted_; }

    // Whether the path or a package below it is held.
    static bool isHeld(const std::string& path);
    // Whether the path or a folder above it is being removed.
    static bool isBeingRemoved(const std::string& path);
    // Waits until neither the path nor a package below it is held, at most `seconds`; true
    // when none is.
    static bool waitUntilFree(const std::string& path, double seconds);
    // Whether a thread waits in waitUntilFree for the path, or in a removal of it.
    static bool isWaitedFor(const std::string& path);

    // The mark of a path being removed, until it goes.
    class Removal {
    public:
        explicit Removal(std::string path) : path_(std::move(path)) {}
        ~Removal();
        Removal(const Removal&) = delete;
        Removal& operator=(const Removal&) = delete;

    private:
        std::string path_;
    };
    // Marks the path as being removed, then waits until neither it nor a package below it is
    // held, at most `seconds` (none at all for 0). The mark while the removal may go ahead;
    // nullptr, the mark lifted, when something still holds it.
    static std::unique_ptr<Removal> beginRemoval(const std::string& path, double seconds);

private:
    std::string package_;
    bool granted_ = true;
};

}  // namespace data
