#pragma once
// What is known of the appearances of a file's annotations drawn on their own (FileAnnotation.h,
// the stamps' pictures), kept once per file in the process: every document opened on the file
// (each engine's, those lent for text and long drawings, the thumbnails', the covers', the
// exports') shares it, so an appearance given up is given up for all of them and none tries it
// again. A page's appearances have one bound as a whole for learning whether they draw in time:
// kDrawingBoundSeconds of processor time, whatever their number. Safe from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class Annot;

namespace pdfrenderer {

class FileAppearances {
public:
    enum class Known { NotYet, Paints, PaintsNothing, GivenUp };
    // An appearance: its stream's object when the file has it indirect (annotations sharing one
    // share what is known of it), else the annotation's own object.
    struct Key {
        int num = -1, gen = 0;
        bool annotation = false;
        auto operator<=>(const Key&) const = default;
    };
    static Key keyOf(Annot& annot);

    // The one of the file known by `fileKey` (its device, inode, size and times); a new one for
    // an empty key. A few files' are kept after their last document closes.
    static std::shared_ptr<FileAppearances> forFile(const std::string& fileKey);

    Known known(Key key) const;
    void learnt(Key key, Known what);

    // Processor seconds `page` has left for learning its appearances; spent() takes from them.
    double timeLeft(int page) const;
    void spent(int page, double seconds);

private:
    mutable std::mutex mutex_;
    std::map<Key, Known> known_;
    std::map<int, double> spent_;  // by page
};

// While one lives on a thread, the appearances drawn there that are not known yet are learnt
// within `seconds` of processor time for them all (a cover drawn while someone waits): one that
// takes longer is stopped and passed over, and so is every one after that time is spent. An
// appearance passed over stays unknown (not given up), takes nothing from its page's bound, and
// its drawer draws it otherwise; a later drawing learns it.
class AppearanceGlance {
public:
    explicit AppearanceGlance(double seconds);
    ~AppearanceGlance();
    AppearanceGlance(const AppearanceGlance&) = delete;
    AppearanceGlance& operator=(const AppearanceGlance&) = delete;

    // True once an appearance was passed over.
    bool passedOver() const { return passedOver_; }

    // One learning of an appearance on this thread, which its page leaves `seconds` for.
    class Learning {
    public:
        explicit Learning(double seconds);
        // Its bound: shorter under a glance with less time left; 0 when the glance's time is
        // spent (the appearance is passed over untried).
        double seconds() const { return seconds_; }
        // Once it ended, its time ran out or not: true when the glance's time was what ran out,
        // so the appearance is passed over.
        bool passedOver(bool timedOut);

    private:
        AppearanceGlance* glance_;
        double seconds_;
        bool shortened_ = false;
        double start_ = 0;
    };

private:
    double left_;
    bool passedOver_ = false;
    AppearanceGlance* outer_;
};

}  // namespace pdfrenderer
