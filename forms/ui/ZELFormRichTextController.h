#pragma once
// Edits a rich-text field in the rich-text editor, shown as a full-screen modal screen. The
// field's XHTML value is reduced to the editor's rich-text subset before it is shown, text in the
// body's own size, colour and face left plain; Done writes back the plain text and a well-formed
// XHTML value under the value's own body tag (or the default one), its paragraphs opened by the
// value's own paragraph tag where it has one, and writes nothing when nothing was edited; Cancel
// writes nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "editing/ZELAnnotationEditorHosts.h"
#include "tools/richtext/RichTextEditorViewController.h"

class ZELFormWidgetText;

class ZELFormRichTextControllerDelegate {
public:
    virtual ~ZELFormRichTextControllerDelegate() = default;
    // The screen closed, by Done or by Cancel.
    virtual void ZELFormRichTextControllerDidFinishEditTextFrom() = 0;
};

class ZELFormRichTextController : public RichTextEditorViewController, private ZELRichTextEditorClient {
public:
    // A body element in the XHTML namespace with the XFA data namespace, as XFA rich text writes it.
    static const char* const kDefaultBodyTag;

    explicit ZELFormRichTextController(std::shared_ptr<ZELFormWidgetText> widget);
    void setFormDelegate(ZELFormRichTextControllerDelegate* delegate) { formDelegate_ = delegate; }
    bool isMultiLine() const { return isMultiLine_; }
    ZELFormWidgetText& widget() const { return *widget_; }

    // The value written for the edited markup, under the previous value's body tag (its
    // paragraphs opened by the previous value's paragraph tag) when the result is well-formed XML with it, else under
    // the default tag.
    static std::string richValue(const std::string& previous, const std::string& markup);
    // The editor's subset of a field's rich value (the body's content as XHTML).
    static std::string editableMarkup(const std::string& richValue);

private:
    std::string getCurrentHTMLText() const override;
    void updateTextContentForAnnotation(const std::string& text, const std::optional<std::string>& html) override;
    void finishEditing() override;

    std::shared_ptr<ZELFormWidgetText> widget_;
    bool isMultiLine_ = false;
    ZELFormRichTextControllerDelegate* formDelegate_ = nullptr;
};
