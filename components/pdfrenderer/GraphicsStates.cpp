/*
 * Searches resources depth first for a graphics state the caller's test accepts, and stops at the
 * first one. At each level the states come before the nested forms and tiling patterns. The set of
 * visited object numbers is shared by the whole search, so resources that name each other in a
 * circle come to an end.
 */
#include "components/pdfrenderer/GraphicsStates.h"

#include <Object.h>
#include <Dict.h>

#include <set>

namespace pdfrenderer {

namespace {

bool anyIn(const Object& resources, bool inPattern, std::set<int>& visited, int depth,
           const std::function<bool(const Object&, bool)>& found) {
    if (!resources.isDict() || depth > 8) return false;
    const Object states = resources.dictLookup("ExtGState");
    for (int i = 0; states.isDict() && i < states.dictGetLength(); ++i) {
        const Object state = states.dictGetVal(i);
        if (state.isDict() && found(state, inPattern)) return true;
    }
    for (const char* kind : {"Pattern", "XObject"}) {
        const Object entries = resources.dictLookup(kind);
        for (int i = 0; entries.isDict() && i < entries.dictGetLength(); ++i) {
            const Object& ref = entries.dictGetValNF(i);
            // The number is marked before the object is fetched, so a form naming itself is not
            // entered again. Entries without a reference are bounded by the depth limit alone.
            if (ref.isRef() && !visited.insert(ref.getRefNum()).second) continue;
            const Object entry = entries.dictGetVal(i);
            if (!entry.isStream()) continue;
            Dict* dict = entry.streamGetDict();
            const Object type = dict->lookup("PatternType");
            const bool tiling = type.isInt() && type.getInt() == 1;
            const bool form = dict->lookup("Subtype").isName("Form");
            if ((tiling || form) && anyIn(dict->lookup("Resources"), inPattern || tiling, visited, depth + 1, found))
                return true;
        }
    }
    return false;
}

}  // namespace

bool anyGraphicsState(const Object& resources, const std::function<bool(const Object&, bool)>& found) {
    std::set<int> visited;
    return anyIn(resources, false, visited, 0, found);
}

}  // namespace pdfrenderer
