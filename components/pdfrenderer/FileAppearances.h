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

}  // namespace pdfrenderer
