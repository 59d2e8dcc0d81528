#pragma once
// The interactive form of one open document: the field tree built from /Fields, the /CO
// calculation order, the /DR font map, the XFA datasets and the form's script engine.
// Fields edit the AcroForm dictionary in place, so what they leave there is what persists.
//
// Threading: filled and scripted on the main thread; calculation passes are queued on the main
// queue. The form may be built (parsed) on any thread; its document scripts and the first
// formatting of its fields then run on the main thread, queued there by the build in slices of
// a few milliseconds, and all that is left before any script of the form runs. Widgets drawn on
// other threads (page images) run no script: a formatted value they need is computed on the
// main thread while they wait for it (the main thread never waits on them), and they read
// fields under lock(), which every value change holds. The form of a document opened to write a
// file from its store, a cover or an export (ZELPDFDocument::setFormAsStored), queues nothing
// and waits for nothing: off the main thread no script of it runs, and its fields draw their
// values as stored, with the text the window's form showed for that value where it stored one
// (updateShownTextsIntoAcroDict). The form shares its document's engine, so work of the form
// queued on the main thread reads a live file even when the document goes away on another
// thread meanwhile.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "PDFEngines/ZELPDFFormProtocol.h"
#include "platform/foundation/NotificationToken.h"

class ZELFormField;
class ZELFormWidget;
class ZELFormJavaScriptEngine;
class ZELPDFDocument;
class ZELPDFEngine;
class ZELIndirectObject;
class ZELXFADatasets;

class ZELForm : public ZELPDFFormProtocol, public std::enable_shared_from_this<ZELForm> {
public:
    static constexpr const char* kFieldValueChangedNotification = "ZELFormFieldValueChanged";
    static constexpr const char* kFieldsDidFinishCalculateNotification = "FieldsDidFinishCalculate";
    // Field trees deeper than this are not built below it.
    static constexpr int kMaxFieldDepth = 64;

    // Builds the form (tree, ids, document scripts, first formatting, calculation order).
    // `engine` serves objects and streams; it defaults to the document's.
    static std::shared_ptr<ZELForm> make(const std::shared_ptr<foundation::Dictionary>& acroForm,
                                         ZELPDFDocument* document, ZELPDFEngine* engine = nullptr);
    // Installs make() as the document core's form factory.
    static void installFactory();
    ~ZELForm() override;
    ZELForm(const ZELForm&) = delete;
    ZELForm& operator=(const ZELForm&) = delete;

    // ZELPDFFormProtocol.
    std::shared_ptr<foundation::Dictionary> acroFormObject() const override { return acroFormObject_; }
    bool isXFAForm() const override;
    foundation::DataPtr xfaDatasets() const override;
    bool xfaDatasetsChanged() const override;
    std::shared_ptr<ZELIndirectObject> xfaDatasetsIndirect() const override { return datasetsIndirect_; }
    void updateXFAChangeIntoAcroDict() override;
    std::shared_ptr<ZELPDFFormWidgetProtocol> findWidgetByIndirectObject(int num, int gen) const override;

    ZELPDFEngine* engine() const { return engine_; }
    // Its document was opened to write a file from its store: no script of the form starts by
    // itself, and off the main thread none runs.
    bool asStored() const { return asStored_; }
    // Every text field's shown text under "ShownTexts" of the dictionary, keyed by its full
    // name: its value and the text its format script shows for it, where the two differ. Main
    // thread (where formatting runs) of a form not made as stored; otherwise the stored texts
    // stay. True when they changed.
    bool updateShownTextsIntoAcroDict() override;
    // The text stored for the field while it holds the value it holds now; nullopt when none.
    std::optional<std::string> storedShownText(const ZELFormField& field, const std::string& value) const;
    // Made as stored (an export): each text field for whose value no shown text is stored (a
    // store of an earlier version, a field no window formatted) is formatted by its own format
    // script on the main thread, for display only, as a window formats it at open. No document
    // script runs, what a format script sets in the fields is put back, and its alerts are not
    // shown. Off the main thread this waits for it (runOnMainThread).
    void formatUnshownFields();
    static constexpr const char* kShownTextsKey = "ShownTexts";
    ZELFormJavaScriptEngine* jsEngine() const { return jsEngine_.get(); }

    const std::vector<std::shared_ptr<ZELFormField>>& rootFields() const { return rootFields_; }
    int numberOfFields() const { return int(rootFields_.size()); }
    std::shared_ptr<ZELFormField> getRootFieldsAtIndex(int index) const;
    std::shared_ptr<ZELFormWidget> findWidget(int num, int gen) const;
    std::shared_ptr<ZELFormField> findFieldByIndirectObject(int num, int gen) const;
    std::shared_ptr<ZELFormField> findFieldByName(std::string_view name) const;
    std::shared_ptr<ZELFormField> fieldWithID(const std::string& fieldID) const;
    const std::vector<std::shared_ptr<ZELFormField>>& calcOrderFields() const { return calcOrderFields_; }
    const std::unordered_map<std::string, std::string>& fontMapping() const { return fontMapping_; }
    // Every field of the tree, each before its children.
    std::vector<std::shared_ptr<ZELFormField>> allFields() const;

    // Resets every field that is not read-only (children of a read-only field included); a
    // signature field keeps its signature.
    void resetAllFields();
    // Queues one calculation pass on the main queue when the widget belongs to this form and
    // the form has a calculation order; the pass posts "FieldsDidFinishCalculate".
    void fieldValueDidChanged(const ZELFormWidget* widget);
    // Runs one calculation pass at once (main thread).
    void runCalculationPass();

    // XFA datasets: every element named by the field name's tag receives the value.
    void updateXFADatasetsWithName(const std::string& name, const std::string& value);
    static std::string extractTagNameFromFieldName(const std::string& name, int* outTagIndex);

    // Held by every value change and by drawing.
    std::recursive_mutex& lock() const { return lock_; }

    // How long a reader off the main thread waits for the main thread before it goes on with
    // what it has (a main thread that does not turn its run loop, at exit say).
    static constexpr double kMainThreadWaitSeconds = 10;
    // The document scripts and the first formatting of every field, run once. On the main
    // thread they run now if they have not; elsewhere this waits for the main thread to run them.
    void awaitDocumentScripts();
    bool documentScriptsDone() const;
    // Runs `work` on the main thread, at once when called there; elsewhere queued on the main
    // queue and waited for. False when it did not run within kMainThreadWaitSeconds (it may
    // still run later: `work` must hold what it uses).
    static bool runOnMainThread(std::function<void()> work);
    // Called on the main thread as each queued slice of document scripts begins, the form taken.
    static void setSliceHookForTesting(std::function<void()> hook);

    // Inherited lookup through the parent links of ZELIndirectObject dictionaries.
    static foundation::ObjectPtr fieldLookup(const foundation::ObjectPtr& dict, std::string_view key);
    // A value read as text: a string or name as it is, a stream as its decoded text; nullopt
    // for anything else.
    std::optional<std::string> textOfValue(const foundation::ObjectPtr& value) const;
    // Text strings of the file keep their UTF-16 byte-order mark as a leading U+FEFF; values drop it.
    static std::string withoutByteOrderMark(const std::string& text);
    // The object (num, gen), resolved without recursion; null without an engine.
    foundation::ObjectPtr fetchObject(const foundation::ObjectPtr& maybeReference) const;

    // Building: made by the fields while the tree is built.
    std::shared_ptr<ZELFormField> newFieldFromDict(const foundation::ObjectPtr& dict, ZELFormField* parent, int depth);
    // Whether the dictionary was met already while building; records it otherwise.
    bool markVisited(const foundation::ObjectPtr& dict);

private:
    ZELForm(const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument* document, ZELPDFEngine* engine);
    void build();
    void parserDRFontMapping();
    void initXFADocumentIfNeeded();
    void generateFieldIDForFields(const std::vector<std::shared_ptr<ZELFormField>>& fields);
    std::string namedJavaScript() const;
    void runDocumentScripts();
    // Runs the document scripts. Opened in a window, the fields they change are stored at once,
    // as any change of the document (on the main queue); a form read as stored keeps its stored
    // values.
    void runOpenScripts();
    // Runs `scripts`, then puts back the text values they changed and marks no field modified.
    void keepingStoredValues(const std::function<void()>& scripts);
    // Prepares the script engine and runs the document scripts if they have not run, then
    // formats fields, until `seconds` have passed; true once every field is formatted (or when
    // called from within).
    bool runDocumentScriptsFor(double seconds);
    // Queues the next slice on the main queue, and the one after while fields are left.
    static void continueDocumentScripts(const std::weak_ptr<ZELForm>& weak);
    // A slice's budget of the main thread's CPU: with the input and drawing that share its
    // turn, the turn stays well inside a frame.
    static constexpr double kScriptSliceSeconds = 0.0025;
    // Formatting CPU between two collections of the slices' garbage.
    static constexpr double kCollectAfterSeconds = 0.004;

    std::shared_ptr<foundation::Dictionary> acroFormObject_;
    ZELPDFEngine* engine_ = nullptr;
    std::shared_ptr<ZELPDFEngine> sharedEngine_;  // engine_ when it is the document's
    std::weak_ptr<ZELPDFDocument> document_;  // where the open scripts' changes are stored
    const bool asStored_;
    std::vector<std::shared_ptr<ZELFormField>> rootFields_;
    std::unordered_map<std::string, std::shared_ptr<ZELFormField>> mappingIDToField_;
    std::vector<std::shared_ptr<ZELFormField>> calcOrderFields_;
    std::unique_ptr<ZELXFADatasets> datasets_;
    std::shared_ptr<ZELIndirectObject> datasetsIndirect_;
    std::unique_ptr<ZELFormJavaScriptEngine> jsEngine_;
    std::unordered_map<std::string, std::string> fontMapping_;
    std::unordered_set<const foundation::Object*> visited_;
    std::unordered_set<int64_t> visitedObjects_;
    foundation::NotificationToken valueChangedToken_;
    mutable std::recursive_mutex lock_;
    mutable std::mutex scriptsMutex_;
    std::condition_variable scriptsDoneChanged_;
    bool scriptsStarted_ = false;  // main thread only
    bool runningScripts_ = false;  // main thread only
    std::vector<std::shared_ptr<ZELFormField>> toFormat_;  // main thread only
    std::size_t formatted_ = 0;                            // main thread only
    double formattedSinceCollection_ = 0;  // CPU seconds (main thread only)
    double ordinaryFormat_ = 0;  // seconds an ordinary formatting call takes, smoothed (main thread only)
    bool scriptsDone_ = false;     // under scriptsMutex_
};
