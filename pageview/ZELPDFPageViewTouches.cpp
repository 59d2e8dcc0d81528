// Touches, the edit menu and links of the page view.

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionURI.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ReferenceLibrary.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tools/style/ZELToolStyleDefaults.h"

using graphics::Point;
using graphics::Rect;

namespace {

// In a PDF annotation these entries refer to its page, its popup and the annotation it replies to.
// They mean nothing away from the source page, so a pasted copy drops them.
constexpr const char* kLinkKeysOfSource[] = {"P", "Popup", "IRT"};

// Ties a markup subtype to its menu item. extendAction must be spelled as in kMenuActions, because
// canPerformAction matches by text; the title is a key for localization.
struct MarkupKind {
    const char* subtype;
    const char* extendAction;
    const char* title;
};
// The "Extend" items, in menu order.
constexpr MarkupKind kExtendable[] = {
    {"Highlight", "extendHighlight:", "Extend Highlight"},
    {"StrikeOut", "extendStrikeOut:", "Extend StrikeOut"},
    {"Underline", "extendUnderline:", "Extend Underline"},
    {"Squiggly", "extendSquiggly:", "Extend Squiggly"},
};

// Replaces the first "%d" by plain text search, so a translated string is never used as a real
// format. A translation without the placeholder comes back unchanged.
std::string formatted(const std::string& format, int number) {
    std::string text = format;
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(number));
    return text;
}

ui::MenuItem item(const char* title, const char* action) { return {foundation::localizedString(title), action}; }

bool recordingSound() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    return defaults.objectForKey(settings::kRecording_Sound) && defaults.boolForKey(settings::kRecording_Sound);
}

// Four numbers whose rectangle, its size and centre included, stays finite.
bool isFiniteRectArray(const foundation::ObjectPtr& value) {
    // A null value or one of another type gives a null array here and is refused.
    const auto array = std::dynamic_pointer_cast<foundation::Array>(value);
    if (!array || array->count() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto number = array->objectAtIndexAs<foundation::Number>(i);
        if (!number || number->isBool() || !std::isfinite(number->floatValue())) return false;
    }
    // Finite corners are not enough: -3e38 and 3e38 each fit a float, but the width of 6e38
    // between them does not.
    const Rect rect = ZELRectFromPDFArray(array);
    return std::isfinite(rect.width()) && std::isfinite(rect.height()) && std::isfinite(rect.midX()) &&
           std::isfinite(rect.midY());
}

// The pasteboard's annotation as a new object of no file, or nothing when the data is not one.
ZELPDFAnnotationPtr annotationFromPasteboardData(const std::vector<std::uint8_t>& bytes) {
    const auto data = foundation::Data::make(bytes.data(), bytes.size());
    const auto root = foundation::KeyedUnarchiver::unarchiveObjectWithData(*data);
    if (!root) return nullptr;
    const foundation::Object& rootObject = *root;
    // The exact type is required, so even a derived class is turned down. The static cast on the
    // next line relies on this check.
    if (typeid(rootObject) != typeid(ZELIndirectObject)) return nullptr;
    auto object = std::static_pointer_cast<ZELIndirectObject>(root);
    const auto dictionary = std::dynamic_pointer_cast<foundation::Dictionary>(object->objectData());
    if (!dictionary) return nullptr;
    // Going to the annotation type and back turns the raw Subtype entry into a known name, or into
    // nothing, before it is looked up among the supported ones.
    const auto subtype = ZELPDFAnnotation::subtypeFromAnnotType(
        ZELPDFAnnotation::annotTypeFromSubtype(dictionary->objectForKey("Subtype")));
    const auto& supported = ZELPDFPage::supportedAnnots();
    if (!subtype || std::find(supported.begin(), supported.end(), *subtype) == supported.end()) return nullptr;
    // pasteAnnotationAtPoint shifts the annotation by the distance from its centre, which needs a
    // usable rectangle.
    if (!isFiniteRectArray(dictionary->objectForKey("Rect"))) return nullptr;
    for (const char* key : kLinkKeysOfSource) dictionary->removeObjectForKey(key);
    // The number, generation and ID belong to the source file, where they name another object.
    // Clearing them keeps the copy from being taken for an object already in this document.
    object->setNum(0);
    object->setGen(0);
    object->setObjectID({});
    auto annotation = ZELPDFAnnotation::makeWithAnnot(std::move(object));
    if (annotation) annotation->setIsNew(true);
    return annotation;
}

}  // namespace

// --- touches ---

bool ZELPDFPageView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // Only the view's own three recognizers are restricted here; any other, such as one for
    // scrolling, may begin at once.
    const bool own = &recognizer == longPressRecogniser_.get() || &recognizer == tapRecogniser_.get() ||
                     &recognizer == doubleTapRecogniser_.get();
    if (!own) return true;
    // While an annotation editor is active, the view's own taps and long presses stay out of its
    // way.
    if (documentController_ && documentController_->activeAnnotationEditor()) return false;
    // Selecting needs the page shown, and its menu the page's annotations.
    if (&recognizer == longPressRecogniser_.get() && !(pageIsLoaded_ && annotationsReady())) return false;
    return true;
}

// Tries the possible meanings of a tap in a fixed order: a bare tap while the page is not ready,
// then clearing a selection, a form widget, an annotation, and at last a bare tap again. The first
// match ends the search.
void ZELPDFPageView::onTap(ui::GestureRecognizer& recognizer) {
    auto& menu = ui::MenuController::sharedMenuController();
    // Hiding the menu does not use up the tap, which goes on to act on whatever lies under it.
    if (menu.isMenuVisible()) menu.setMenuVisible(false, true);
    const Point location = recognizer.locationInView(this);
    // Until the page shows with its annotations loaded (off the main thread), a tap is a bare tap.
    if (isRenderingInBackground() || !pageIsLoaded_ || !annotationsReady()) {
        if (pageDelegate_) pageDelegate_->pageViewDidTap(*this, location);
        return;
    }
    if (overlayView_) {
        overlayView_->removeFromSuperview();
        overlayView_.reset();
    }
    if (!page_) return;
    // The tap is spent on clearing the selection, so it does not also open a link or a widget
    // underneath.
    if (page_->hasSelection()) {
        page_->clearSelection();
        return;
    }
    const Point point = convertToPagePoint(location);

    // Widgets come before annotations, and the first match in list order wins. Read-only ones are
    // skipped, so a tap on them can still reach an annotation at the same point.
    if (const auto widgets = page_->builtPageWidget()) {
        for (const auto& widget : *widgets) {
            if (!widget || widget->isReadOnly() || !widget->Rect().contains(point)) continue;
            if (pageDelegate_) pageDelegate_->pageViewDidTapWidget(*this, widget);
            return;
        }
    }

    const ZELPDFAnnotationPtr annotation = page_->annotationAtPoint(point);
    if (!annotation) {
        if (pageDelegate_) pageDelegate_->pageViewDidTap(*this, location);
        return;
    }
    // While the recording setting is on, a tap on a sound annotation leads to the question about
    // saving rather than to opening the annotation.
    if (annotation->subtype() == "Sound" && recordingSound()) {
        if (pageDelegate_) pageDelegate_->askForSaveSoundAtPosition(*this, Rect(location, {10, 10}));
        return;
    }
    if (annotation->isLink()) {
        showLinkMenu(annotation);
        return;
    }
    if (pageDelegate_) pageDelegate_->pageViewDidTapOnAnnotation(*this, annotation);
}

void ZELPDFPageView::onDoubleTap(ui::GestureRecognizer& recognizer) {
    if (pageDelegate_) pageDelegate_->pageViewDidDoubleTap(*this, recognizer.locationInView(this));
}

// --- the edit menu ---

// The view's menu actions and when it can perform them.
namespace {

// The condition canPerformAction applies to an action. WithSelection alone is followed by further
// checks, for Define and the Extend items.
enum class Offered { WithSelection, Always, WithPastedAnnotation, OnPad };

// The name must equal the action string of the menu item, as the two are matched by text alone.
struct MenuAction {
    const char* name;
    void (ZELPDFPageView::*perform)();
    Offered offered;
};

// Both installMenuActions and canPerformAction read this table, so a new menu action needs a row
// here to be installed and allowed at all.
constexpr MenuAction kMenuActions[] = {
    {"copyText:", &ZELPDFPageView::copyText, Offered::WithSelection},
    {"define:", &ZELPDFPageView::define, Offered::WithSelection},
    {"highlight:", &ZELPDFPageView::highlight, Offered::WithSelection},
    {"strikeOut:", &ZELPDFPageView::strikeOut, Offered::WithSelection},
    {"underline:", &ZELPDFPageView::underline, Offered::WithSelection},
    {"squiggly:", &ZELPDFPageView::squiggly, Offered::WithSelection},
    {"extendHighlight:", &ZELPDFPageView::extendHighlight, Offered::WithSelection},
    {"extendStrikeOut:", &ZELPDFPageView::extendStrikeOut, Offered::WithSelection},
    {"extendUnderline:", &ZELPDFPageView::extendUnderline, Offered::WithSelection},
    {"extendSquiggly:", &ZELPDFPageView::extendSquiggly, Offered::WithSelection},
    {"createLink:", &ZELPDFPageView::createLink, Offered::WithSelection},
    {"addBookmark:", &ZELPDFPageView::addBookmark, Offered::WithSelection},
    {"openLink:", &ZELPDFPageView::openLink, Offered::Always},
    {"openWeb:", &ZELPDFPageView::openWeb, Offered::Always},
    {"editLink:", &ZELPDFPageView::editLink, Offered::Always},
    {"useSignature:", &ZELPDFPageView::useSignature, Offered::Always},
    {"customSignature:", &ZELPDFPageView::customSignature, Offered::Always},
    {"pasteAnnotation:", &ZELPDFPageView::pasteAnnotation, Offered::WithPastedAnnotation},
    {"inkWriting:", &ZELPDFPageView::inkWriting, Offered::OnPad},
};

}  // namespace

void ZELPDFPageView::installMenuActions() {
    // The view can become first responder many times, but the actions need setting only once.
    if (menuActionsInstalled_) return;
    menuActionsInstalled_ = true;
    // The lambda copies the member pointer instead of holding on to the loop's entry.
    for (const MenuAction& action : kMenuActions)
        setAction(action.name, [this, perform = action.perform](ui::Responder*) { (this->*perform)(); });
}

bool ZELPDFPageView::becomeFirstResponder() {
    installMenuActions();
    return ZELScrollView::becomeFirstResponder();
}

bool ZELPDFPageView::resignFirstResponder() {
    // Without this, a menu that hides as the view gives up its role could be scheduled to show
    // again.
    wantShowMenuWhenHide_ = false;
    return ZELScrollView::resignFirstResponder();
}

bool ZELPDFPageView::canPerformAction(std::string_view name, ui::Responder*) const {
    const auto action = std::find_if(std::begin(kMenuActions), std::end(kMenuActions),
                                     [&](const MenuAction& entry) { return name == entry.name; });
    // A name outside the table is refused here and not passed on to the base class.
    if (action == std::end(kMenuActions)) return false;
    switch (action->offered) {
    case Offered::Always:
        return true;
    case Offered::WithPastedAnnotation:
        // Tests only that the type is present. The data is decoded on pasting, which may still
        // find no usable annotation and add nothing.
        return ui::Pasteboard::generalPasteboard().containsPasteboardTypes({kAnnotationPasteboardType});
    case Offered::OnPad:
        return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    case Offered::WithSelection:
        break;
    }
    if (!page_ || !page_->hasSelection()) return false;
    // The whole selected text is looked up as one term, so a long selection will usually not offer
    // Define.
    if (name == "define:") return ui::ReferenceLibrary::dictionaryHasDefinitionForTerm(page_->extractSelectionText());
    // An Extend action needs a markup of its own kind under the selection: "extendUnderline:"
    // passes over two rows and then asks about "Underline". Names that match no row need just the
    // selection.
    for (const MarkupKind& kind : kExtendable)
        if (name == kind.extendAction) return page_->isOverlapSelectionMarkupAnnotation(kind.subtype);
    return true;
}

void ZELPDFPageView::showActionMenuInSelectionArea() {
    if (!page_ || !page_->hasSelection()) return;
    // Only the first and last rectangles count. If they span x 200 to 300, y 10 to 20 and x 50 to
    // 120, y 50 to 60, the target is x 50 to 300, y 10 to 60; a wider line between them does not
    // enlarge it.
    const Rect first = convertPageRectToScreenRect(page_->selectionRectAtIndex(0));
    const Rect last = convertPageRectToScreenRect(page_->selectionRectAtIndex(page_->numberOfSelectionRect() - 1));
    showActionMenuInTargetRect(first.unionWith(last));
}

void ZELPDFPageView::showActionMenuInTargetRect(Rect rect) {
    // Comes before the menu is filled, since it installs the actions that the items name.
    becomeFirstResponder();
    // The menu shows only what canPerformAction allows: Define with a definition, an Extend
    // item over a markup of its kind.
    std::vector<ui::MenuItem> items = {
        item("Copy", "copyText:"),           item("Define", "define:"),          item("Highlight", "highlight:"),
        item("StrikeOut", "strikeOut:"),     item("Underline", "underline:"),    item("Squiggly", "squiggly:"),
        item("Create Link...", "createLink:"), item("Bookmark...", "addBookmark:")};
    for (const MarkupKind& kind : kExtendable) items.push_back(item(kind.title, kind.extendAction));
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(rect, this);
    menu.setMenuVisible(true, true);
}

void ZELPDFPageView::menuControllerDidHide(const foundation::Notification&) {
    if (!wantShowMenuWhenHide_) return;
    // Cleared before scheduling, so one request brings the menu back once.
    wantShowMenuWhenHide_ = false;
    // The view may be destroyed during the delay; the weak pointer then fails to lock and nothing
    // happens. If just the selection has gone by then, showActionMenuInSelectionArea returns
    // without a menu.
    std::weak_ptr<ui::View> weak = weak_from_this();
    foundation::dispatchAfter(0.2, foundation::mainQueue(), [weak] {
        if (auto view = std::static_pointer_cast<ZELPDFPageView>(weak.lock())) view->showActionMenuInSelectionArea();
    });
}

// --- selection actions ---

void ZELPDFPageView::copyText() {
    if (page_ && page_->hasSelection()) ui::Pasteboard::generalPasteboard().setString(page_->extractSelectionText());
}

void ZELPDFPageView::define() {
    if (!page_ || !page_->hasSelection()) return;
    const graphics::AffineTransform toTiledView = pageTransform(virtualZoom());
    const Rect first = toTiledView.apply(page_->selectionRectAtIndex(0));
    const Rect last = toTiledView.apply(page_->selectionRectAtIndex(page_->numberOfSelectionRect() - 1));
    // The transformed rectangles are relative to imageView_. Adding its frame origin moves them
    // into the space of that frame: x 30 with an origin at 12 becomes 42.
    const Point origin = imageView_->frame().origin;
    const Rect rect = first.unionWith(last).offset(origin.x, origin.y);
    if (pageDelegate_) pageDelegate_->pageViewShowDefine(page_->extractSelectionText(), rect, *this);
}

// Shared path of the four markup actions. The maker reads the selection from the page, so the
// selection is cleared last; if the maker returns nothing, the selection is kept.
void ZELPDFPageView::addMarkupFromSelection(const char* event, MarkupMaker make) {
    if (!page_ || !page_->hasSelection()) return;
    ZELAnalyticsClient::logEvent(event);
    const ZELPDFAnnotationPtr annotation = make(page_);
    if (!annotation) return;
    // The style is restored before the annotation joins the page, so the delegate and the redraw
    // both get it in its final look.
    ZELToolStyleDefaults::restorePrevSelectedValue(*annotation);
    page_->addAnnotation(annotation);
    if (pageDelegate_) pageDelegate_->pageViewDidAddAnnotation(*this, annotation);
    redrawTextMarkupAnnots();
    page_->clearSelection();
}

// This and the next three actions differ only in the event name and the builder function they hand
// over.
void ZELPDFPageView::highlight() {
    addMarkupFromSelection("MakeHighlightBySelection", &ZELAnnotationBuilder::highlightAnnotationInPage);
}
void ZELPDFPageView::strikeOut() {
    addMarkupFromSelection("MakeStrikeoutBySelection", &ZELAnnotationBuilder::strikeoutAnnotationInPage);
}
void ZELPDFPageView::underline() {
    addMarkupFromSelection("MakeUnderlineBySelection", &ZELAnnotationBuilder::underlineAnnotationInPage);
}
void ZELPDFPageView::squiggly() {
    addMarkupFromSelection("MakeSquigglyBySelection", &ZELAnnotationBuilder::squigglyAnnotationInPage);
}

// Without a markup of the kind under the selection the builder would add a new one of no
// colour; only an extension is wanted here.
void ZELPDFPageView::extendMarkupOverSelection(const char* event, const char* subtype, MarkupExtender extend) {
    if (!page_ || !page_->hasSelection() || !page_->isOverlapSelectionMarkupAnnotation(subtype)) return;
    ZELAnalyticsClient::logEvent(event);
    // The builder fills merged with the annotations it joins and created through the pointer; the
    // delegate receives both lists along with the result.
    std::vector<ZELPDFAnnotationPtr> merged, created;
    const ZELPDFAnnotationPtr annotation = extend(page_, merged, &created);
    // The delegate hears of it only when something was really merged, but the redraw and the
    // clearing of the selection happen either way.
    if (annotation && !merged.empty() && pageDelegate_)
        pageDelegate_->pageViewDidMergeAnnotations(*this, merged, annotation, created);
    redrawTextMarkupAnnots();
    page_->clearSelection();
}

// The subtype has to agree with the row in kExtendable, because the overlap test is made both when
// the item is offered and when it runs.
void ZELPDFPageView::extendHighlight() {
    extendMarkupOverSelection("ExtendHilight", "Highlight", &ZELAnnotationBuilder::extendHighlightAnnotationInPage);
}
void ZELPDFPageView::extendStrikeOut() {
    extendMarkupOverSelection("ExtendStrikeout", "StrikeOut", &ZELAnnotationBuilder::extendStrikeoutAnnotationInPage);
}
void ZELPDFPageView::extendUnderline() {
    extendMarkupOverSelection("ExtendUnderline", "Underline", &ZELAnnotationBuilder::extendUnderlineAnnotationInPage);
}
void ZELPDFPageView::extendSquiggly() {
    extendMarkupOverSelection("ExtendSquiggly", "Squiggly", &ZELAnnotationBuilder::extendSquigglyAnnotationInPage);
}

void ZELPDFPageView::createLink() {
    if (!page_ || !page_->hasSelection()) return;
    const float grey = 127.0f / 255.0f;
    // The link takes the bounding rectangle of the selection, so a selection over several lines
    // becomes one link area.
    const ZELPDFAnnotationPtr link = ZELAnnotationBuilder::linkAnnotationWithRect(
        page_->boundSelectionRect(), nullptr, page_, graphics::Color::rgb(grey, grey, grey, 1.0f), 1.0f);
    if (!link) return;
    page_->addAnnotation(link);
    redrawLinkAnnots();
    page_->clearSelection();
    // Called last, when the link is already on the page and the selection is gone.
    if (pageDelegate_) pageDelegate_->pageViewDidCreateLinkAnnotation(*this, link);
}

void ZELPDFPageView::addBookmark() {
    if (pageDelegate_) pageDelegate_->pageViewAddBookmark(*this);
}

void ZELPDFPageView::pageViewDidEditAnnotation() {
    if (page_ && !isRenderingInBackground()) page_->clearSelection();
}

// --- links ---

ZELPDFPageView::LinkDestination ZELPDFPageView::findLinkDestination(const ZELPDFAnnotation& link) const {
    // Returned empty if the link leads nowhere. toPage without a page means a link to a page that
    // this document does not have, which showLinkMenu treats differently from an empty result.
    LinkDestination destination;
    const auto document = page_ ? page_->document() : nullptr;
    if (!document) return destination;
    const int count = document->pageCount();
    // A page of the list, or nothing.
    const auto onPage = [&](int page) {
        // Pages count from zero: with 10 pages, 0 to 9 are accepted, and -1 or 10 leaves the page
        // unset.
        if (page >= 0 && page < count) destination.page = page;
        return destination;
    };
    std::shared_ptr<ZELLinkAction> action;
    // A direct Dest entry takes precedence, and the A action is read only without one.
    if (const auto dest = link.objectForKey("Dest"))
        action = ZELLinkAction::linkActionFromDest(dest);
    else
        action = ZELLinkAction::linkActionFromActionDict(link.objectForKey("A"));
    if (!action) return destination;

    switch (action->kind()) {
    case ZELLinkActionKind::URI: {
        const auto& address = std::static_pointer_cast<ZELLinkActionURI>(action)->URI();
        // An empty address counts as none, so no Open Link item is offered for it.
        if (address && !address->empty()) destination.address = *address;
        return destination;
    }
    case ZELLinkActionKind::Named: {
        const int current = pageNumber();
        const std::string* name = std::static_pointer_cast<ZELLinkActionNamed>(action)->namedText();
        // An unnamed or unknown action stays on the current page.
        int page = current;
        if (!name)
            page = current;
        else if (*name == "FirstPage")
            page = 0;
        else if (*name == "LastPage")
            page = count - 1;
        else if (*name == "NextPage")
            page = current + 1;
        else if (*name == "PreviousPage")
            page = current - 1;
        // Stepping past either end also stays put: on page 9 of 10, NextPage gives 10 and falls
        // back to 9.
        if (page < 0 || page > count - 1) page = current;
        return onPage(page);
    }
    case ZELLinkActionKind::GoTo:
        // Set before the lookup, so that a failed lookup still marks this as a link to a page.
        destination.toPage = true;
        return onPage(document->lookupPageNoFromLinkAction(std::static_pointer_cast<ZELLinkActionGoTo>(action)));
    default:
        return destination;
    }
}

void ZELPDFPageView::showLinkMenu(const ZELPDFAnnotationPtr& link) {
    const LinkDestination destination = findLinkDestination(*link);
    std::vector<ui::MenuItem> items;
    if (destination.page) {
        pageForLink_ = *destination.page;
        // The stored number counts from zero and the title from one, so 4 reads "Go to page 5".
        items.push_back({formatted(foundation::localizedString("Go to page %d"), pageForLink_ + 1), "openLink:"});
    } else if (destination.address) {
        webLink_ = *destination.address;
        items.push_back(item("Open Link", "openWeb:"));
    } else if (!destination.toPage) {
        // A link to a page that is gone can still be edited.
        return;
    }
    items.push_back(item("Edit Link", "editLink:"));
    becomeFirstResponder();
    const Rect rect = ZELRectFromPDFArray(std::dynamic_pointer_cast<foundation::Array>(link->objectForKey("Rect")));
    const Rect target = convertPageRectToScreenRect(rect);
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(target, this);
    menu.setMenuVisible(true, true);
    // The three link actions do nothing without this pointer, and each resets it after use, so a
    // stored page or address is not used again without a new link menu.
    linkAnnotation_ = link;
}

void ZELPDFPageView::openLink() {
    if (linkAnnotation_ && pageDelegate_) pageDelegate_->pageViewAskToGotoPage(pageForLink_);
    linkAnnotation_.reset();
}

void ZELPDFPageView::openWeb() {
    if (linkAnnotation_ && pageDelegate_) pageDelegate_->pageViewAskToGotoWeb(webLink_);
    linkAnnotation_.reset();
}

void ZELPDFPageView::editLink() {
    // Takes the same delegate call that onTap makes for annotations that are not links.
    if (linkAnnotation_ && pageDelegate_) pageDelegate_->pageViewDidTapOnAnnotation(*this, linkAnnotation_);
    linkAnnotation_.reset();
}

// --- at a page point ---

void ZELPDFPageView::mySignatureAtPoint(Point point) {
    if (!page_) return;
    const auto signature = foundation::UserDefaults::standardUserDefaults().dataForKey(settings::kZELCurrentSignature);
    // Stays null when no signature is stored, which leads to the same branch as one that cannot be
    // read.
    ZELPDFAnnotationPtr annotation;
    if (signature)
        annotation = ZELAnnotationBuilder::signatureAnnotationWithTouchPoint(point, graphics::Color::rgb(1, 0, 0, 1.0f),
                                                                          2.0f, signature, page_);
    // A stored signature that does not read back has no strokes: as good as none.
    if (!annotation || !annotation->objectForKey("InkList")) {
        // The delegate gets the page point, so a signature made now can still go where the user
        // asked.
        if (pageDelegate_) pageDelegate_->addMySignatureAtTouchPoint(*this, point);
        return;
    }
    page_->addAnnotation(annotation);
    if (pageDelegate_) pageDelegate_->registerUndoForAddMySignatureAction(*this, annotation);
    redrawInkAnnots();
}

void ZELPDFPageView::customSignatureAtPoint(Point point) {
    if (pageDelegate_) pageDelegate_->addCustomSignatureAtTouchPoint(*this, point);
}

void ZELPDFPageView::pasteAnnotationAtPoint(Point point) {
    if (!page_) return;
    const auto& pasteboard = ui::Pasteboard::generalPasteboard();
    const auto bytes = pasteboard.dataForPasteboardType(kAnnotationPasteboardType);
    if (!bytes) return;
    const ZELPDFAnnotationPtr annotation = annotationFromPasteboardData(*bytes);
    if (!annotation) return;
    const auto source = pasteboard.dataForPasteboardType(kAnnotationSourcePasteboardType);
    const auto document = page_->document();
    // Counts as another document unless the recorded path equals this one's. A missing source or
    // document is treated as foreign too, so the annotation is adopted whenever its origin is not
    // certain.
    if (!source || !document || std::string(source->begin(), source->end()) != document->filePath())
        page_->adoptAnnotationOfAnotherDocument(*annotation);
    const auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
    // Without a drawer the annotation could not be moved to the point, so nothing is added.
    if (!drawer) return;
    const Rect rect = drawer->Rect();
    // Centres the annotation on the point: a centre at (150, 80) and a point at (200, 100) give a
    // shift of (50, 20). Done before adding, so the undo entry and the redraw see the final place.
    drawer->translateAnnotationByDelta({point.x - rect.midX(), point.y - rect.midY()});
    page_->addAnnotation(annotation);
    if (pageDelegate_) pageDelegate_->registerUndoForAddMySignatureAction(*this, annotation);
    redrawAnnotation(annotation);
}

void ZELPDFPageView::drawInkAtPoint(Point point) {
    // Ink writing is run by the document controller, not the page delegate; without a controller
    // nothing happens.
    if (documentController_) documentController_->startZoomInWritingAtPoint(point, *this);
}

// These four turn the point stored by onLongPress into page space only when the item is chosen,
// and share the AtPoint methods with callers that already have a page point.
void ZELPDFPageView::useSignature() { mySignatureAtPoint(convertToPagePoint(signaturePoint_)); }
void ZELPDFPageView::customSignature() { customSignatureAtPoint(convertToPagePoint(signaturePoint_)); }
void ZELPDFPageView::pasteAnnotation() { pasteAnnotationAtPoint(convertToPagePoint(signaturePoint_)); }
void ZELPDFPageView::inkWriting() { drawInkAtPoint(convertToPagePoint(signaturePoint_)); }
