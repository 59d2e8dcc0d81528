/*
 * Maps an annotation's Subtype to the editor class that handles it, through a constant table of
 * function pointers. A lookup walks the table to the first equal subtype, calls that entry's maker
 * and then sets the editor's starting state. Several subtypes may share one class, as Square and
 * Circle do, so such an editor must read the annotation itself to tell them apart.
 */
#include "editing/ZELEditorFactory.h"

#include <string_view>

#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELGlobalErase.h"
#include "editing/ZELGlobalLasso.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/ZELLineAnnotationEditor.h"
#include "editing/ZELLinkAnnotationEditor.h"
#include "editing/ZELPolyAnnotationEditor.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "editing/ZELStampEditor.h"
#include "editing/ZELStickyNoteEditor.h"
#include "editing/ZELTextMarkAnnotationEditor.h"

namespace {

using Maker = std::shared_ptr<ZELAnnotationEditor> (*)(const ZELPDFAnnotationPtr&, graphics::Rect, ZELEditorPageView*,
                                                        bool);

// Gives the editor constructors one common signature so that their addresses fit in the table. The
// constructor takes the frame before the annotation, the reverse of the order here. A class added
// to the table needs this same four-argument constructor.
template <class Editor>
std::shared_ptr<ZELAnnotationEditor> make(const ZELPDFAnnotationPtr& annotation, graphics::Rect frame,
                                          ZELEditorPageView* pageView, bool isNew) {
    return std::make_shared<Editor>(frame, annotation, pageView, isNew);
}

struct Entry {
    std::string_view subtype;
    Maker maker;
};

// By Subtype, in the order they are looked up; kinds whose editors are not here get none.
constexpr Entry kEditors[] = {
    {"Square", &make<ZELShapeAnnotationEditor>},
    {"Circle", &make<ZELShapeAnnotationEditor>},
    {"Line", &make<ZELLineAnnotationEditor>},
    {"Text", &make<ZELStickyNoteEditor>},
    {"Sound", &make<ZELSoundAnnotationEditor>},
    {"Highlight", &make<ZELTextMarkAnnotationEditor>},
    {"Underline", &make<ZELTextMarkAnnotationEditor>},
    {"StrikeOut", &make<ZELTextMarkAnnotationEditor>},
    {"Squiggly", &make<ZELTextMarkAnnotationEditor>},
    {"Polygon", &make<ZELPolyAnnotationEditor>},
    {"PolyLine", &make<ZELPolyAnnotationEditor>},
    {"Stamp", &make<ZELStampEditor>},
    {"Ink", &make<ZELInkAnnotationEditor>},
    {"EraseInk", &make<ZELGlobalErase>},
    {"LassoInk", &make<ZELGlobalLasso>},
    {"FreeText", &make<ZELFreeTextAnnotationEditor>},
    {"Link", &make<ZELLinkAnnotationEditor>},
};

}  // namespace

std::shared_ptr<ZELAnnotationEditor> ZELEditorFactory::editorForAnnot(const ZELPDFAnnotationPtr& annotation,
                                                                      graphics::Rect editorFrame,
                                                                      ZELEditorPageView* pageView, bool isNew) {
    // Null comes back both for a missing annotation and for a subtype not in the table, so callers
    // must check the result.
    if (!annotation) return nullptr;
    std::shared_ptr<ZELAnnotationEditor> editor;
    for (const Entry& entry : kEditors)
        if (annotation->subtype() == entry.subtype) {
            editor = entry.maker(annotation, editorFrame, pageView, isNew);
            break;
        }
    // The state decides what a drag does: in the eight-handle editor 0 draws out a new box and 1
    // moves the existing one.
    if (editor) editor->setEditorState(isNew ? 0 : 1);
    return editor;
}
