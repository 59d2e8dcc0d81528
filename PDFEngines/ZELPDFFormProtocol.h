#pragma once
// What the document core asks of the interactive form and its widgets. The forms target
// implements these; the document core reaches it only through them, and makes its form
// through the factory the forms target installs (none installed: no form).

#include <functional>
#include <memory>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Dictionary.h"

class ZELIndirectObject;
class ZELPDFAnnotation;
class ZELPDFDocument;
class ZELPDFEngine;

// One widget of a form field, drawn in page space.
class ZELPDFFormWidgetProtocol : public ZELDrawable {
public:
    // Pairs the widget with the page's own annotation: its /Rect and /DA are taken.
    virtual void mergeDataWithAnnot(const std::shared_ptr<ZELPDFAnnotation>& annot) = 0;
    virtual std::shared_ptr<ZELPDFAnnotation> annot() const = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
    virtual bool isReadOnly() const = 0;
    virtual graphics::Rect Rect() const = 0;
    // Draws into a context set up in page space; runs no script off the main thread.
    virtual void drawInContext(graphics::Context& context, bool hightlight, bool flatterning) = 0;
    using ZELDrawable::drawInContext;
    // It shows other text than its value says (its field's format script's).
    virtual bool showsOtherThanValue() { return false; }
};

class ZELPDFFormProtocol {
public:
    virtual ~ZELPDFFormProtocol() = default;

    // The mutable AcroForm dictionary the form edits in place.
    virtual std::shared_ptr<foundation::Dictionary> acroFormObject() const = 0;
    virtual bool isXFAForm() const = 0;
    // The current datasets packet as XML; null when not an XFA form.
    virtual foundation::DataPtr xfaDatasets() const = 0;
    // The datasets hold other values than the file's packet (compared as the form writes XML).
    virtual bool xfaDatasetsChanged() const { return true; }
    // The datasets stream's entry of the /XFA array; null when not an XFA form.
    virtual std::shared_ptr<ZELIndirectObject> xfaDatasetsIndirect() const = 0;
    // Stores the datasets XML under "XFADatasets" of the AcroForm dictionary (XFA forms only).
    virtual void updateXFAChangeIntoAcroDict() = 0;
    // Stores under "ShownTexts" of the AcroForm dictionary the text each field shows where its
    // format script shows other than its value, so that a form made from the store without
    // running scripts (ZELPDFDocument::setFormAsStored) draws what the window drew. True when
    // they changed.
    virtual bool updateShownTextsIntoAcroDict() { return false; }
    // The widget of the widget annotation (num, gen); null when none.
    virtual std::shared_ptr<ZELPDFFormWidgetProtocol> findWidgetByIndirectObject(int num, int gen) const = 0;

    // The form of an AcroForm dictionary. The document is not owned and may be null when only
    // an engine is at hand (the engine is then used for objects and streams).
    using Factory = std::function<std::shared_ptr<ZELPDFFormProtocol>(
        const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument* document, ZELPDFEngine* engine)>;
    static void setFactory(Factory factory) { factoryStorage() = std::move(factory); }
    // Null when no factory is installed or it makes none.
    static std::shared_ptr<ZELPDFFormProtocol> makeForm(const std::shared_ptr<foundation::Dictionary>& acroForm,
                                                        ZELPDFDocument* document, ZELPDFEngine* engine) {
        const Factory& factory = factoryStorage();
        return factory && acroForm ? factory(acroForm, document, engine) : nullptr;
    }

private:
    // Never destroyed: documents are still opened by work that runs on while the process exits.
    static Factory& factoryStorage() {
        static auto& factory = *new Factory;
        return factory;
    }
};
