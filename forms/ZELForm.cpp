/*
 * Builds a tree of fields from a PDF's AcroForm dictionary, runs the form's scripts and
 * formatting, and writes shown texts and XFA data back into its dictionary. make() constructs the
 * form, then build() reads fonts, XFA data and fields before any script starts. Scripts run at
 * once on the main thread, in slices queued there when the form is built elsewhere, or only on use
 * when it is read as stored. Other threads wait on scriptsDone_, which has its own mutex, while
 * lock_ guards values and dictionary entries. After building, a changed widget value queues a
 * calculation pass on the main queue.
 */
#include "forms/ZELForm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include <unordered_set>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormWidget.h"
#include "forms/ZELXFADatasets.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"

using foundation::cast;

namespace {

// Stream texts larger than this are not read as values or scripts.
constexpr size_t kMaxStreamText = 16u << 20;

// Decoded stream bytes as text: UTF-16BE after a byte-order mark, UTF-8, else Latin-1.
std::string textFromBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // Starts after the two mark bytes and needs a whole pair each time, so an odd last byte is
        // dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            char32_t unit = (char32_t(bytes[i]) << 8) | bytes[i + 1];
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                const char32_t low = (char32_t(bytes[i + 2]) << 8) | bytes[i + 3];
                if (low >= 0xDC00 && low < 0xE000) {
                    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600. The extra step of 2 then skips the low half, which
                    // would otherwise be appended again as a character.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            foundation::appendUTF8(out, unit);
        }
        return out;
    }
    std::string raw(bytes.begin(), bytes.end());
    // The mark is itself valid UTF-8, so unless it is cut off here it would stay as an invisible
    // first character of the value.
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    if (foundation::isValidUTF8(raw)) return raw;
    // In Latin-1 a byte's value is its code point, so the byte E9 becomes the two UTF-8 bytes C3
    // A9. No input fails here.
    for (uint8_t byte : bytes) foundation::appendUTF8(out, byte);
    return out;
}

// Only the difference of two readings taken on the same thread means anything, as each thread has
// its own clock.
double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

std::string ZELForm::withoutByteOrderMark(const std::string& text) {
    // For a text shorter than three bytes compare() looks at what there is and finds it unequal,
    // so substr(3) is reached only when three bytes exist.
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// Building is a second step because build() calls weak_from_this(), which gives an empty pointer
// until a shared_ptr owns the form. A null dictionary gives no form.
std::shared_ptr<ZELForm> ZELForm::make(const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument* document,
                                       ZELPDFEngine* engine) {
    if (!acroForm) return nullptr;
    std::shared_ptr<ZELForm> form(new ZELForm(acroForm, document, engine));
    form->build();
    return form;
}

// With an infinite budget the run below is not sliced: it takes no turn for collection and formats
// every remaining field before it returns.
void ZELForm::runDocumentScripts() { runDocumentScriptsFor(std::numeric_limits<double>::infinity()); }

// False asks the caller for another turn; true means there is nothing more to queue, also for a
// call made from inside a running script. Progress lives in scriptsStarted_, toFormat_ and
// formatted_, so a later call, sliced or not, goes on where the last one stopped.
bool ZELForm::runDocumentScriptsFor(double seconds) {
    // A script run from here asks for the document scripts again: it goes on.
    if (runningScripts_ || documentScriptsDone()) return true;
    // Slices are measured on the thread's CPU clock: the work a turn holds, not the time the
    // thread waited for a processor.
    const double start = threadCPUSeconds();
    auto spent = [&] { return threadCPUSeconds() - start; };
    // The script engine is prepared a step at a time, then the document scripts run in a slice
    // of their own.
    if (!scriptsStarted_ && (!jsEngine_->prepareFor(seconds) || spent() >= seconds)) return false;
    const bool sliced = std::isfinite(seconds);
    // The slices' garbage is collected in a turn of its own once they have formatted for a
    // while, so that the script machine's own collection (milliseconds, begun by whichever call
    // crosses its threshold) does not fall inside a slice.
    if (sliced && formattedSinceCollection_ >= kCollectAfterSeconds) {
        // Formatting has not moved on in this turn, so the next one resumes at the same field.
        formattedSinceCollection_ = 0;
        jsEngine_->collectYoungObjects();
        return false;
    }
    // While this is set, a nested call returns at the top instead of formatting the same list
    // again. Every way out from here on has to clear it, or the remaining slices would report
    // success without doing anything.
    runningScripts_ = true;
    if (!scriptsStarted_) {
        scriptsStarted_ = true;
        jsEngine_->beginUnit();
        runOpenScripts();
        // Taken after the open scripts have run. The list holds shared pointers, so its fields
        // stay alive between slices.
        toFormat_ = allFields();
        // In slices, the start (the main thread's first entry into the script machine) and the
        // first call each have a turn of their own.
        if (sliced && !toFormat_.empty()) {
            runningScripts_ = false;
            return false;
        }
    }
    // The first call is the main thread's first formatting (fresh allocator pages, code first
    // run here), which costs milliseconds. After it, a call is begun only while the slice can
    // still hold about twice an ordinary call, so that the slice ends near its budget rather than
    // one call past it.
    const double formattingStart = spent();
    while (formatted_ < toFormat_.size()) {
        const double before = spent();
        // The index moves on before the call, so a field is begun only once.
        toFormat_[formatted_++]->formatDisplayedValue();
        if (!sliced) continue;
        const double took = spent() - before;
        if (formatted_ == 1) break;
        // A moving average in which one call counts for a tenth, capped at four times the average
        // so far. With an average of 1 ms, a call of 50 ms counts as 4 ms and gives 1.3 ms;
        // uncapped it would give 5.9 ms and cut the next slices short. An average of 0 means
        // nothing is measured yet, so the first value is taken whole.
        ordinaryFormat_ = ordinaryFormat_ > 0 ? 0.9 * ordinaryFormat_ + 0.1 * std::min(took, 4 * ordinaryFormat_) : took;
        // With a budget of 4 ms and an average of 1 ms, no further call is begun once 2 ms are
        // spent.
        if (spent() + 2 * ordinaryFormat_ >= seconds) break;
    }
    runningScripts_ = false;
    if (formatted_ < toFormat_.size()) {
        // The first call's cost is the machine's first use on this thread, not garbage.
        if (formatted_ > 1) formattedSinceCollection_ += spent() - formattingStart;
        return false;
    }
    formattedSinceCollection_ = 0;
    // formatted_ keeps its value, so a loop that starts from it over the emptied list finds no
    // field left to reach.
    toFormat_.clear();
    {
        // The flag changes under the mutex that awaitDocumentScripts() waits with; set without it,
        // a waiter could test the flag, miss the notification and sleep until its timeout.
        std::lock_guard lock(scriptsMutex_);
        scriptsDone_ = true;
    }
    scriptsDoneChanged_.notify_all();
    return true;
}

// Runs the scripts for their side effects only: text values are noted first, those of modified
// fields are put back afterwards, and no field is left marked as modified.
void ZELForm::keepingStoredValues(const std::function<void()>& scripts) {
    // The scripts set text values only.
    std::vector<std::pair<std::shared_ptr<ZELFormFieldText>, std::optional<std::string>>> held;
    // A field that shares its parent's value is passed over, because putting back the parent's
    // value covers it.
    for (const auto& field : allFields())
        if (auto text = std::dynamic_pointer_cast<ZELFormFieldText>(field); text && !text->sharesParentValue()) {
            std::lock_guard lock(lock_);
            // No value is held as nullopt and stays distinct from an empty text, so a field that
            // had none gets none back. The lock is taken for one field at a time and is free again
            // when the scripts run.
            held.emplace_back(text, text->fieldValue() ? std::optional(text->content()) : std::nullopt);
        }
    scripts();
    for (const auto& [text, value] : held)
        if (text->isModified()) text->setContent(value);
    // Comes last: the loop above needs the marks to tell which fields the scripts touched.
    for (const auto& field : allFields()) field->setModified(false);
}

// Formats the text fields of a form read as stored for which the dictionary holds no shown text
// matching the present value. Fields without a format script or without a widget are left out.
void ZELForm::formatUnshownFields() {
    if (!asStored_) return;
    std::vector<std::shared_ptr<ZELFormFieldText>> unshown;
    for (const auto& field : allFields())
        if (auto text = std::dynamic_pointer_cast<ZELFormFieldText>(field);
            text && !text->formatJS().empty() && !text->widgets().empty()) {
            std::lock_guard lock(lock_);
            // storedShownText() takes lock_ again while it is held here, so lock_ has to be a
            // mutex that its owner can lock more than once.
            if (text->needReformat() && !storedShownText(*text, text->content())) unshown.push_back(std::move(text));
        }
    if (unshown.empty()) return;
    // The list and the form are captured by value because the wait can time out and this function
    // return while the work is still queued. lock_ is free by now; held across the wait, it would
    // block the work that takes it on the main thread.
    runOnMainThread([self = shared_from_this(), unshown] {
        // Marked as running, the format scripts start no document script.
        const bool running = std::exchange(self->runningScripts_, true);
        self->keepingStoredValues([&] {
            self->jsEngine_->beginSilentUnit();
            for (const auto& text : unshown) {
                std::lock_guard lock(self->lock_);
                text->formatDisplayedValue();
            }
        });
        // Puts back the earlier state rather than false, so that a run already under way around
        // this one stays marked.
        self->runningScripts_ = running;
    });
}

void ZELForm::runOpenScripts() {
    bool asStored;
    {
        std::lock_guard lock(lock_);
        asStored = asStored_;
    }
    // Read as stored, the scripts run (they define functions) but the stored values stay.
    if (asStored) return keepingStoredValues([this] { jsEngine_->run(namedJavaScript()); });
    jsEngine_->run(namedJavaScript());
    const auto fields = allFields();
    // Opened in a window, what they set is an edit like any other, stored at once.
    if (std::none_of(fields.begin(), fields.end(), [](const auto& field) { return field->isModified(); })) return;
    // Cleared before the update is queued, so that a change made later is marked afresh.
    for (const auto& field : fields) field->setModified(false);
    // Queued: the form may still be building, its document's form lock held.
    foundation::mainQueue()->async([document = document_, weak = weak_from_this()] {
        const auto form = weak.lock();
        if (const auto owner = document.lock(); owner && form) owner->updateAcroForm(form);
    });
}

namespace {

// Allocated once and never deleted, so that a slice run while the program's static objects are
// being destroyed can still read it.
std::function<void()>& sliceHook() {
    static auto& hook = *new std::function<void()>;
    return hook;
}

}  // namespace

void ZELForm::setSliceHookForTesting(std::function<void()> hook) { sliceHook() = std::move(hook); }

// Each slice is a separate item of the main queue and queues the next one only when it is not
// finished, so other work gets its turn in between. The queue holds the form weakly: a closed form
// is not kept alive by its remaining slices, and the chain ends at the first turn that finds it
// gone.
void ZELForm::continueDocumentScripts(const std::weak_ptr<ZELForm>& weak) {
    // The form held for the slice holds the engine it reads.
    foundation::mainQueue()->async([weak] {
        auto form = weak.lock();
        if (!form) return;
        if (const auto& hook = sliceHook()) hook();
        if (!form->runDocumentScriptsFor(kScriptSliceSeconds)) continueDocumentScripts(weak);
    });
}

bool ZELForm::documentScriptsDone() const {
    std::lock_guard lock(scriptsMutex_);
    return scriptsDone_;
}

// On the main thread the rest is run here and now, since waiting would block the very queue that
// the slices need. Other threads wait for the last slice, but only up to the time limit, so a
// return does not by itself mean the scripts are done; documentScriptsDone() tells.
void ZELForm::awaitDocumentScripts() {
    if (foundation::isMainThread()) {
        runDocumentScripts();
        return;
    }
    if (asStored_) return;  // nothing was queued
    std::unique_lock lock(scriptsMutex_);
    scriptsDoneChanged_.wait_for(lock, std::chrono::duration<double>(kMainThreadWaitSeconds), [&] { return scriptsDone_; });
}

// True when the work has run, or there was none. False means only that it did not finish within
// the time limit: it stays queued and may still run, so it must own whatever it uses. The caller
// must not hold a lock that the work takes.
bool ZELForm::runOnMainThread(std::function<void()> work) {
    if (!work) return true;
    if (foundation::isMainThread()) {
        work();
        return true;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Owned by the waiting thread and by the queued work alike, so whichever ends last still finds
    // the mutex and the flag in place after a timeout.
    auto done = std::make_shared<Done>();
    foundation::mainQueue()->async([done, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->changed.wait_for(lock, std::chrono::duration<double>(kMainThreadWaitSeconds), [&] { return done->done; });
}

void ZELForm::installFactory() {
    ZELPDFFormProtocol::setFactory([](const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument* document,
                                      ZELPDFEngine* engine) -> std::shared_ptr<ZELPDFFormProtocol> {
        return ZELForm::make(acroForm, document, engine);
    });
}

// Dereferences acroForm, so make() has to rule out null first. A given engine is preferred to the
// document's. Only the document's own engine is also held through sharedEngine_; another one has
// to be kept alive by the caller. sharedEngine_ is worked out from engine_, so the class must
// declare engine_ before it.
ZELForm::ZELForm(const std::shared_ptr<foundation::Dictionary>& acroForm, ZELPDFDocument* document, ZELPDFEngine* engine)
    : acroFormObject_(std::dynamic_pointer_cast<foundation::Dictionary>(acroForm->copy())),
      engine_(engine ? engine : (document ? document->engine() : nullptr)),
      sharedEngine_(document && engine_ == document->engine() ? document->sharedEngine() : nullptr),
      document_(document ? document->weak_from_this() : std::weak_ptr<ZELPDFDocument>()),
      asStored_(document && document->isFormAsStored()) {}

ZELForm::~ZELForm() {
    // The engine goes first: scripts may still name fields.
    jsEngine_.reset();
}

void ZELForm::build() {
    parserDRFontMapping();
    initXFADocumentIfNeeded();
    // Has to exist before generateFieldIDForFields(), which hands this engine's pointer to every
    // field.
    jsEngine_ = std::make_unique<ZELFormJavaScriptEngine>(this);

    if (auto fields = cast<foundation::Array>(acroFormObject_->objectForKey("Fields"))) {
        for (const auto& entry : *fields) {
            // Entries that are not dictionaries are skipped, and so is one met before: a field
            // listed twice under Fields becomes one root field.
            if (!cast<foundation::Dictionary>(entry) || !markVisited(entry)) continue;
            if (auto field = newFieldFromDict(entry, nullptr, 0)) rootFields_.push_back(std::move(field));
        }
    }
    mappingIDToField_.reserve(rootFields_.size());
    generateFieldIDForFields(rootFields_);

    if (asStored_) {
        // Nothing shows the form: its scripts start only when it is used on the main thread.
    } else if (foundation::isMainThread()) {
        runDocumentScripts();
    } else {
        // The script engine is made and its libraries loaded off the main thread while the form
        // builds (no script of the form runs yet); the document scripts and the formatting go to
        // the main thread in slices of its turns, so that a large form does not hold one turn long.
        jsEngine_->prepareOnThreadOfItsOwn();
        continueDocumentScripts(weak_from_this());
    }

    // Keeps the order of the CO array, which is the order the calculation pass runs in. Direct
    // entries and references that match no field are left out.
    if (auto order = cast<foundation::Array>(acroFormObject_->objectForKey("CO"))) {
        for (const auto& entry : *order) {
            auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(entry);
            if (!reference) continue;
            if (auto field = findFieldByIndirectObject(reference->num(), reference->gen())) calcOrderFields_.push_back(field);
        }
    }

    std::weak_ptr<ZELForm> weak = weak_from_this();
    // Registered last, so values set by scripts that ran directly above, on the main thread, start
    // no calculation pass. The observer holds the form weakly and does nothing once it is gone.
    valueChangedToken_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kFieldValueChangedNotification, nullptr, [weak](const foundation::Notification& notification) {
            if (auto form = weak.lock()) form->fieldValueDidChanged(static_cast<const ZELFormWidget*>(notification.object()));
        });
}

// True the first time a dictionary is met; false for a repeat and for anything that is not a
// dictionary. Callers build a field only on true, which also stops a tree that refers back to
// itself.
bool ZELForm::markVisited(const foundation::ObjectPtr& dict) {
    // Every dictionary is recorded once: an object of the file by its number and generation
    // (it may have been read more than once), a direct one by identity.
    const foundation::Object* key = cast<foundation::Dictionary>(dict).get();
    if (!key) return false;
    if (auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(dict); reference && reference->num() > 0) {
        // The generation fills the low 20 bits and the number the bits above, so two different
        // pairs do not meet: object 12 generation 0 gives 12582912, generation 1 gives 12582913.
        const int64_t number = (int64_t(reference->num()) << 20) ^ int64_t(reference->gen() & 0xFFFFF);
        if (!visitedObjects_.insert(number).second) return false;
    }
    return visited_.insert(key).second;
}

// The dictionary is used without a check, so the caller must have made sure that dict is one, as
// build() does.
std::shared_ptr<ZELFormField> ZELForm::newFieldFromDict(const foundation::ObjectPtr& dict, ZELFormField* parent, int depth) {
    // The kind by the inherited /FT.
    foundation::ObjectPtr ft = cast<foundation::Dictionary>(dict)->objectForKey("FT");
    // The nearest ancestor with a type of its own decides. Where none has one, or the type is not
    // one of the three below, the field becomes a plain ZELFormField.
    for (const ZELFormField* p = parent; !ft && p; p = p->parent()) ft = p->ownValue("FT");
    const std::string* kind = foundation::textOf(ft);
    std::shared_ptr<ZELFormField> field;
    if (kind && *kind == "Btn")
        field = std::make_shared<ZELFormFieldButton>(dict, this, parent);
    else if (kind && *kind == "Tx")
        field = std::make_shared<ZELFormFieldText>(dict, this, parent);
    else if (kind && *kind == "Ch")
        field = std::make_shared<ZELFormFieldChoice>(dict, this, parent);
    else
        field = std::make_shared<ZELFormField>(dict, this, parent);
    // The children are built before the field's own setup, which can therefore count on them being
    // there.
    field->buildChildren(depth);
    field->setupWithDictionary();
    return field;
}

// Finds a key in the dictionary or in the nearest ancestor that has it, going up by the parent
// recorded in each reference. A direct dictionary has no such link, so the search ends with its
// own keys. The depth limit ends a chain of parents that runs in a circle.
foundation::ObjectPtr ZELForm::fieldLookup(const foundation::ObjectPtr& dict, std::string_view key) {
    foundation::ObjectPtr current = dict;
    for (int depth = 0; current && depth <= kMaxFieldDepth + 1; ++depth) {
        auto dictionary = cast<foundation::Dictionary>(current);
        if (!dictionary) return nullptr;
        if (auto value = dictionary->objectForKey(key)) return value;
        auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(current);
        current = reference ? reference->parent() : nullptr;
    }
    return nullptr;
}

void ZELForm::generateFieldIDForFields(const std::vector<std::shared_ptr<ZELFormField>>& fields) {
    for (const auto& field : fields) {
        field->setJsEngine(jsEngine_.get());
        // The id is drawn anew whenever a form is built, so it names a field only within this form
        // object and is no use as a stored key.
        field->setFieldID(foundation::newUUIDString());
        mappingIDToField_[field->fieldID()] = field;
        generateFieldIDForFields(field->children());
    }
}

std::vector<std::shared_ptr<ZELFormField>> ZELForm::allFields() const {
    std::vector<std::shared_ptr<ZELFormField>> out;
    // Roots and children are pushed in reverse so that they are popped in their own order, each
    // parent before its children. Roots A and D, with B and C under A, give A, B, C, D.
    std::vector<std::shared_ptr<ZELFormField>> stack(rootFields_.rbegin(), rootFields_.rend());
    while (!stack.empty()) {
        auto field = stack.back();
        stack.pop_back();
        out.push_back(field);
        stack.insert(stack.end(), field->children().rbegin(), field->children().rend());
    }
    return out;
}

std::shared_ptr<ZELFormField> ZELForm::getRootFieldsAtIndex(int index) const {
    return index >= 0 && index < numberOfFields() ? rootFields_[index] : nullptr;
}

std::shared_ptr<ZELFormWidget> ZELForm::findWidget(int num, int gen) const {
    for (const auto& field : rootFields_)
        if (auto widget = field->findWidgetByIndirectObject(num, gen)) return widget;
    return nullptr;
}

std::shared_ptr<ZELPDFFormWidgetProtocol> ZELForm::findWidgetByIndirectObject(int num, int gen) const {
    return findWidget(num, gen);
}

std::shared_ptr<ZELFormField> ZELForm::findFieldByIndirectObject(int num, int gen) const {
    for (const auto& field : rootFields_) {
        auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(field->objectDict());
        if (reference && reference->num() == num && reference->gen() == gen) return field;
        if (auto found = field->findFieldByIndirectObject(num, gen)) return found;
    }
    return nullptr;
}

namespace {

std::shared_ptr<ZELFormField> findByName(std::string_view name, const std::vector<std::shared_ptr<ZELFormField>>& fields,
                                         int depth) {
    // An empty part ends the search, so "a..b" finds nothing. The depth grows with every dot as
    // well as every level, which bounds the recursion for long names too.
    if (fields.empty() || name.empty() || depth > ZELForm::kMaxFieldDepth + 1) return nullptr;
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        // All fields of this level are tried before any of their children, so of two fields with
        // the same name the one here wins over one further down.
        for (const auto& field : fields)
            if (field->partialName() && *field->partialName() == name) return field;
        for (const auto& field : fields)
            if (auto found = findByName(name, field->children(), depth + 1)) return found;
        return nullptr;
    }
    // The part before the first dot is looked up first, and the rest only beneath the field found:
    // "a.b.c" finds a, then "b.c" among its children. Levels may be left out, as each part is also
    // sought in deeper levels.
    auto head = findByName(name.substr(0, dot), fields, depth + 1);
    return head ? findByName(name.substr(dot + 1), head->children(), depth + 1) : nullptr;
}

}  // namespace

std::shared_ptr<ZELFormField> ZELForm::findFieldByName(std::string_view name) const {
    return findByName(name, rootFields_, 0);
}

std::shared_ptr<ZELFormField> ZELForm::fieldWithID(const std::string& fieldID) const {
    auto it = mappingIDToField_.find(fieldID);
    return it == mappingIDToField_.end() ? nullptr : it->second;
}

void ZELForm::resetAllFields() {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<ZELFormField>> work = rootFields_;
    while (!work.empty()) {
        auto field = work.back();
        work.pop_back();
        // A read-only field keeps its value, but its children are still visited and judged by
        // their own setting.
        if (!field->isReadOnly()) field->resetValue();
        work.insert(work.end(), field->children().begin(), field->children().end());
    }
}

void ZELForm::fieldValueDidChanged(const ZELFormWidget* widget) {
    if (calcOrderFields_.empty() || !widget) return;
    // The observer hears of changes in every form, so the widget is first looked for among this
    // form's own. It is only compared by address, so a widget of another form is not read.
    bool own = false;
    for (const auto& field : allFields())
        for (const auto& w : field->widgets()) own = own || w.get() == widget;
    if (!own) return;
    std::weak_ptr<ZELForm> weak = weak_from_this();
    // Queued rather than run here, so the calculation scripts start after the notification has
    // been delivered.
    foundation::DispatchQueue::mainQueue()->async([weak] {
        if (auto form = weak.lock()) form->runCalculationPass();
    });
}

void ZELForm::runCalculationPass() {
    if (calcOrderFields_.empty()) return;
    jsEngine_->beginUnit();
    // Runs in the order of CO, so a total listed after its subtotals is worked out from their new
    // values.
    for (const auto& field : calcOrderFields_)
        if (auto text = std::dynamic_pointer_cast<ZELFormFieldText>(field)) text->runCalculateScript();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kFieldsDidFinishCalculateNotification, this);
}

// Gives direct values and references that already hold their object back unchanged, and has the
// engine fetch the others. Without an engine an unread reference gives null, so callers have to
// check the result.
foundation::ObjectPtr ZELForm::fetchObject(const foundation::ObjectPtr& value) const {
    auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(value);
    if (!reference || reference->objectData()) return value;
    if (!engine_) return nullptr;
    return engine_->fetchObjectWithNum(reference->num(), reference->gen(), false);
}

// Gives nullopt, not an empty text, for anything that has no text: a missing value, an array, a
// dictionary, a stream that cannot be loaded or one of more than 16777216 bytes.
std::optional<std::string> ZELForm::textOfValue(const foundation::ObjectPtr& value) const {
    if (!value) return std::nullopt;
    foundation::ObjectPtr resolved = fetchObject(value);
    if (auto stream = cast<ZELStreamObject>(resolved)) {
        if (!engine_ || stream->num() <= 0) return std::nullopt;
        auto loaded = engine_->loadStreamDataWithNum(stream->num(), stream->gen());
        if (!loaded || !loaded->streamData() || loaded->streamData()->bytes().size() > kMaxStreamText) return std::nullopt;
        return textFromBytes(loaded->streamData()->bytes());
    }
    if (cast<foundation::Array>(resolved) || cast<foundation::Dictionary>(resolved)) return std::nullopt;
    if (const std::string* text = foundation::textOf(resolved)) return withoutByteOrderMark(*text);
    return std::nullopt;
}

void ZELForm::parserDRFontMapping() {
    auto dr = cast<foundation::Dictionary>(fetchObject(acroFormObject_->objectForKey("DR")));
    auto fonts = dr ? cast<foundation::Dictionary>(fetchObject(dr->objectForKey("Font"))) : nullptr;
    if (!fonts) return;
    // Maps the name a font has in the form's resources to its BaseFont, such as Helv to Helvetica.
    // Entries without a BaseFont are left out.
    for (const auto& [key, value] : *fonts) {
        auto font = cast<foundation::Dictionary>(fetchObject(value));
        const std::string* base = font ? font->textForKey("BaseFont") : nullptr;
        if (base && !key.empty()) fontMapping_[key] = *base;
    }
}

void ZELForm::initXFADocumentIfNeeded() {
    auto xfa = acroFormObject_->objectForKey("XFA");
    if (!xfa) return;
    datasetsIndirect_ = std::dynamic_pointer_cast<ZELIndirectObject>(acroFormObject_->objectForKey("XFADatasetsRef"));
    std::optional<std::string> data;
    // Data stored in the dictionary by an earlier form comes before the file's own packet, because
    // it may carry changes that the file does not have yet.
    if (auto stored = cast<foundation::Data>(acroFormObject_->objectForKey("XFADatasets")))
        data = std::string(stored->bytes().begin(), stored->bytes().end());
    if (!data) {
        auto packets = cast<foundation::Array>(fetchObject(xfa));
        if (!packets) return;
        // The array alternates names and packets, so the loop goes by twos and ignores a last name
        // with nothing after it.
        for (size_t i = 0; i + 1 < packets->count(); i += 2) {
            const std::string* name = foundation::textOf(packets->objectAtIndex(i));
            if (!name || *name != "datasets") continue;
            // Keeps the reference as well as the text: xfaDatasetsChanged() reads the packet
            // through it again to compare.
            datasetsIndirect_ = std::dynamic_pointer_cast<ZELIndirectObject>(packets->objectAtIndex(i + 1));
            data = textOfValue(packets->objectAtIndex(i + 1));
            break;
        }
        if (!data || data->empty()) {
            datasetsIndirect_.reset();
            return;
        }
        acroFormObject_->setObject(foundation::Data::make(std::vector<uint8_t>(data->begin(), data->end())), "XFADatasets");
        if (datasetsIndirect_) acroFormObject_->setObject(datasetsIndirect_, "XFADatasetsRef");
    }
    // When the text cannot be parsed and this gives null, the form counts as having no XFA data.
    datasets_ = ZELXFADatasets::parse(*data);
}

bool ZELForm::isXFAForm() const { return datasets_ != nullptr; }

foundation::DataPtr ZELForm::xfaDatasets() const {
    std::lock_guard lock(lock_);
    if (!datasets_) return nullptr;
    const std::string xml = datasets_->serialize();
    return foundation::Data::make(std::vector<uint8_t>(xml.begin(), xml.end()));
}

// Rebuilds the table of shown texts, which maps a field's full name to the pair of its value and
// the formatted text. True means the dictionary was changed. Formatting can run scripts, hence the
// main thread only.
bool ZELForm::updateShownTextsIntoAcroDict() {
    if (asStored_ || !foundation::isMainThread()) return false;
    // A field the first formatting has not reached keeps what was stored: formatting them all
    // here would hold the main thread's turn, which that formatting shares out in slices.
    std::unordered_set<const ZELFormField*> unreached;
    for (std::size_t i = formatted_; i < toFormat_.size(); ++i) unreached.insert(toFormat_[i].get());
    const auto held = [this] {
        std::lock_guard lock(lock_);
        return cast<foundation::Dictionary>(acroFormObject_->objectForKey(kShownTextsKey));
    }();
    auto shown = foundation::Dictionary::make();
    for (const auto& field : allFields()) {
        auto text = std::dynamic_pointer_cast<ZELFormFieldText>(field);
        if (!text || text->formatJS().empty() || text->widgets().empty()) continue;
        const std::string name = text->fullName();
        // An unreached field keeps its old entry, if it had one, so saving early loses no shown
        // text.
        if (!scriptsStarted_ || unreached.count(text.get())) {
            if (const auto entry = held ? held->objectForKey(name) : nullptr) shown->setObject(entry, name);
            continue;
        }
        const std::string formatted = text->formattedContent();  // formats when out of date
        std::lock_guard lock(lock_);
        // Only a text that differs from the value is worth an entry: a value 5 shown as 5.00 gets
        // one, a value shown as it is gets none. The lock is taken after the formatting, so it is
        // not held here while a script runs.
        if (formatted != text->content())
            shown->setObject(foundation::Array::make({foundation::str(text->content()), foundation::str(formatted)}), name);
    }
    std::lock_guard lock(lock_);
    // With no table held, an empty new one is no change; otherwise an unmodified form would be
    // reported as changed.
    if (held ? foundation::isEqual(held, shown) : shown->count() == 0) return false;
    if (shown->count() > 0)
        acroFormObject_->setObject(shown, kShownTextsKey);
    else
        acroFormObject_->removeObjectForKey(kShownTextsKey);
    return true;
}

std::optional<std::string> ZELForm::storedShownText(const ZELFormField& field, const std::string& value) const {
    std::lock_guard lock(lock_);
    const auto shown = cast<foundation::Dictionary>(acroFormObject_->objectForKey(kShownTextsKey));
    const auto pair = shown ? cast<foundation::Array>(shown->objectForKey(field.fullName())) : nullptr;
    if (!pair || pair->count() != 2) return std::nullopt;
    const std::string* held = foundation::textOf(pair->objectAtIndex(0));
    const std::string* text = foundation::textOf(pair->objectAtIndex(1));
    // The pair answers only for the value it was made from: 5 with 5.00 is of no use once the
    // value is 6, and the caller then has to format anew.
    if (!held || !text || *held != value) return std::nullopt;
    return *text;
}

bool ZELForm::xfaDatasetsChanged() const {
    const auto current = xfaDatasets();
    if (!current) return false;
    const auto text = datasetsIndirect_ ? textOfValue(datasetsIndirect_) : std::nullopt;
    const auto file = text ? ZELXFADatasets::parse(*text) : nullptr;
    // Both sides have been through the same parser and serializer, so differences of mere notation
    // do not count as a change. A packet that is missing or cannot be parsed does count as one.
    return !file || file->serialize() != std::string(current->bytes().begin(), current->bytes().end());
}

void ZELForm::updateXFAChangeIntoAcroDict() {
    if (auto data = xfaDatasets()) acroFormObject_->setObject(data, "XFADatasets");
}

// Splits the first bracketed index off a name: "Total[2]" gives "Total" and 2. Without a complete
// pair of brackets the name comes back whole and outTagIndex is not written, so the caller has to
// set it beforehand. Text in the brackets that is no number gives 0.
std::string ZELForm::extractTagNameFromFieldName(const std::string& name, int* outTagIndex) {
    const size_t open = name.find('[');
    if (open == std::string::npos) return name;
    const size_t close = name.find(']', open);
    if (close == std::string::npos) return name;
    if (outTagIndex) *outTagIndex = std::atoi(name.substr(open + 1, close - open - 1).c_str());
    return name.substr(0, open);
}

void ZELForm::updateXFADatasetsWithName(const std::string& name, const std::string& value) {
    std::lock_guard lock(lock_);
    if (!datasets_ || name.empty()) return;
    int index = 0;
    datasets_->replaceTextOfElementsNamed(extractTagNameFromFieldName(name, &index), value);
}

std::string ZELForm::namedJavaScript() const {
    if (!engine_) return {};
    auto catalog = engine_->getCatalog();
    auto names = catalog ? cast<foundation::Dictionary>(fetchObject(catalog->objectForKey("Names"))) : nullptr;
    auto root = names ? fetchObject(names->objectForKey("JavaScript")) : nullptr;
    std::string joined;
    // The name tree, walked with a visited set and a bounded depth and size.
    std::unordered_set<const foundation::Object*> seen;
    std::vector<std::pair<foundation::ObjectPtr, int>> stack{{root, 0}};
    while (!stack.empty() && seen.size() < 10000) {
        // A copy, not a reference, because the next line removes the entry from the stack.
        auto [node, depth] = stack.back();
        stack.pop_back();
        auto dict = cast<foundation::Dictionary>(fetchObject(node));
        // Marking a node as seen ends a tree whose Kids lead back to an ancestor, and a node
        // reached twice gives its scripts once.
        if (!dict || depth > 32 || !seen.insert(dict.get()).second) continue;
        if (auto pairs = cast<foundation::Array>(fetchObject(dict->objectForKey("Names")))) {
            // Names alternates keys and values, so the actions are at the odd positions. Each
            // script is closed with a newline, so that a line comment at its end does not swallow
            // the start of the next one.
            for (size_t i = 1; i < pairs->count(); i += 2) {
                auto action = cast<foundation::Dictionary>(fetchObject(pairs->objectAtIndex(i)));
                if (auto script = action ? textOfValue(action->objectForKey("JS")) : std::nullopt)
                    joined += *script + "\n";
            }
        }
        // Pushed in reverse so that the first kid is popped first: the scripts are joined in the
        // order of the tree, and a later one can rely on functions defined earlier.
        if (auto kids = cast<foundation::Array>(fetchObject(dict->objectForKey("Kids"))))
            for (auto it = kids->items().rbegin(); it != kids->items().rend(); ++it) stack.push_back({*it, depth + 1});
    }
    return joined;
}
