// Walks of real events through the desktop window (SDL's offscreen driver) over a form of every
// field kind and annotations of another program, drawn from a seed. After every step: the
// fields the store and the open document hold changed only where the step aimed (a key: the
// field that held the keys while its key spot was in sight; a click: what it reached), the
// annotation rows only on an annotation step, and the main thread answered within the bound the
// form sets itself. At the end: both exports written through the share screen, each field's
// value and look in them against the store, the window and the flattened page, and each
// annotation in the window against pdftocairo's drawing of the annotated export.
//
// LUMORA_WALK_SEED=n (with LUMORA_WALK_LENGTH=steps, LUMORA_WALK_KEEP="i j ..." to replay only
// those steps) runs one walk; scripts/walk runs many and shortens a failing one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormWidget.h"
#include "forms/ui/FormValueChecks.h"
#include "forms/ui/ZELFormInteractive.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "support/PDFObjects.h"
#include "support/PeerPictures.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELLeftToolBarController.h"

// The suite's own suppressions, and cairo 1.16: finishing a flattened file whose page draws a
// field typed as "Ωé" loses a 24-byte array inside cairo_surface_finish, nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:xmlGetGlobalState\n"
           "leak:libcairo.so\n";
}

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

// --- the form ---

struct Widget {
    std::string field;
    int page;   // from 0
    Rect rect;  // page space
};
struct FileAnnotation {
    int page;
    Rect rect;
};

// Every widget of walkForm(), and the field a push button's script sets.
const std::vector<Widget> kWidgets = {
    {"name", 0, {72, 690, 228, 25}},     {"notes", 0, {72, 610, 228, 70}},   {"amount", 0, {320, 690, 220, 25}},
    {"agree", 0, {320, 650, 20, 20}},    {"color", 0, {320, 620, 20, 20}},   {"color", 0, {360, 620, 20, 20}},
    {"size", 0, {72, 520, 128, 70}},     {"city", 0, {220, 560, 180, 25}},   {"ship", 0, {220, 520, 180, 25}},
    {"bump", 0, {420, 520, 100, 30}},    {"count", 0, {420, 480, 100, 25}},  {"top", 0, {200, 767, 200, 25}},
    {"bottom", 0, {200, 0, 200, 25}},    {"left", 0, {0, 300, 150, 25}},     {"right", 0, {462, 300, 150, 25}},
    {"wide", 1, {72, 500, 328, 25}},     {"land", 1, {450, 500, 20, 20}},    {"opened", 1, {72, 440, 328, 25}},
    {"far", 1, {642, 300, 150, 25}},     {"turned", 2, {72, 600, 228, 25}},
};
const std::map<std::string, std::string> kScriptSets = {{"bump", "count"}};
// The stamp and the square of page 1, the ink and the free text of page 3.
const std::vector<FileAnnotation> kFileAnnotations = {
    {0, {72, 380, 128, 70}}, {0, {220, 380, 180, 70}}, {2, {72, 300, 228, 40}}, {2, {320, 300, 220, 60}}};
const std::vector<graphics::Size> kPageSizes = {{612, 792}, {792, 612}, {612, 792}};
const std::vector<int> kPageTurns = {0, 0, 90};

std::string js(const std::string& script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

std::string walkForm() {
    std::vector<std::string> objects(12);
    auto add = [&](const std::string& body) {
        objects.push_back(body);
        return std::to_string(objects.size()) + " 0 R";
    };
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) ";
    auto rect = [](const Rect& r) {
        std::ostringstream out;
        out << "[" << r.minX() << " " << r.minY() << " " << r.maxX() << " " << r.maxY() << "]";
        return out.str();
    };
    auto page = [](int i) { return std::to_string(4 + i) + " 0 R"; };
    auto form = [](const std::string& box, const std::string& more, const std::string& content) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [" + box + "] " + more, content);
    };
    const std::string on = add(form("0 0 20 20", "", "0 g 4 4 12 12 re f"));
    const std::string off = add(form("0 0 20 20", "", ""));
    auto states = [&](const std::string& state) { return "/AP << /N << /" + state + " " + on + " /Off " + off + " >> >> "; };
    auto text = [&](const Widget& w, const std::string& more) {
        return add("<< " + widget + "/FT /Tx /T (" + w.field + ") /P " + page(w.page) + " /Rect " + rect(w.rect) + " " +
                   more + " >>");
    };
    const auto& W = kWidgets;
    const std::string number = "/AA << /K " + js("AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);") + " /F " +
                               js("AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);") + " >>";
    std::vector<std::string> fields, annots[3];
    auto field = [&](const std::string& ref, int onPage) {
        fields.push_back(ref);
        annots[onPage].push_back(ref);
    };
    field(text(W[0], "/V (Ann) /DV (Ann)"), 0);
    field(text(W[1], "/Ff 4096 /V (First line) /DV ()"), 0);
    field(text(W[2], number), 0);
    field(add("<< " + widget + "/FT /Btn /T (agree) /P " + page(0) + " /Rect " + rect(W[3].rect) + " /V /Off /AS /Off " +
              states("Yes") + ">>"),
          0);
    // The radio group: a parent and two widgets.
    const int color = int(objects.size()) + 1;
    const std::string colorRef = std::to_string(color) + " 0 R";
    objects.push_back("");
    const std::string red = add("<< " + widget + "/Parent " + colorRef + " /P " + page(0) + " /Rect " + rect(W[4].rect) +
                                " /AS /Off " + states("red") + ">>");
    const std::string blue = add("<< " + widget + "/Parent " + colorRef + " /P " + page(0) + " /Rect " +
                                 rect(W[5].rect) + " /AS /Off " + states("blue") + ">>");
    objects[color - 1] = "<< /FT /Btn /T (color) /Ff 49152 /V /Off /Kids [" + red + " " + blue + "] >>";
    fields.push_back(colorRef);
    annots[0].push_back(red);
    annots[0].push_back(blue);
    field(add("<< " + widget + "/FT /Ch /T (size) /P " + page(0) + " /Rect " + rect(W[6].rect) + " /Opt [(S) (M) (L)] >>"), 0);
    field(add("<< " + widget + "/FT /Ch /Ff 393216 /T (city) /P " + page(0) + " /Rect " + rect(W[7].rect) +
              " /Opt [(Oslo) (Rome)] /V (Oslo) >>"),
          0);
    field(add("<< " + widget + "/FT /Ch /Ff 131072 /T (ship) /P " + page(0) + " /Rect " + rect(W[8].rect) +
              " /Opt [[(1) (ground)] [(5) (air)]] >>"),
          0);
    field(add("<< " + widget + "/FT /Btn /Ff 65536 /T (bump) /P " + page(0) + " /Rect " + rect(W[9].rect) +
              " /MK << /CA (Bump) /BG [0.8 0.8 0.8] >> /AP << /N " +
              add(form("0 0 100 30", "/Resources << /Font << /Helv 7 0 R >> >>",
                       "0.8 g 0 0 100 30 re f BT 0 g /Helv 12 Tf 34 10 Td (Bump) Tj ET")) +
              " >> /A " +
              js("var f = this.getField\\(\"count\"\\); f.value = Number\\(f.value\\) + 1;") + " >>"),
          0);
    for (int i : {10, 11, 12, 13, 14}) field(text(W[i], i == 10 ? "/V (0)" : ""), W[i].page);
    // The landscape page begins with its check box, what a key moving across pages reaches first.
    field(add("<< " + widget + "/FT /Btn /T (land) /P " + page(1) + " /Rect " + rect(W[16].rect) + " /V /Off /AS /Off " +
              states("Yes") + ">>"),
          1);
    for (int i : {15, 17, 18, 19}) field(text(W[i], ""), W[i].page);

    // Annotations of another program.
    const std::string helv = "7 0 R";
    annots[0].push_back(add("<< /Type /Annot /Subtype /Stamp /Rect " + rect(kFileAnnotations[0].rect) + " /AP << /N " +
                            add(form("0 0 128 70", "/Resources << /Font << /F1 " + helv + " >> >>",
                                     "0.8 0 0 RG 4 w 4 4 120 62 re S BT 0.8 0 0 rg /F1 20 Tf 14 28 Td (PAID) Tj ET")) +
                            " >> >>"));
    annots[0].push_back(add("<< /Type /Annot /Subtype /Square /Rect " + rect(kFileAnnotations[1].rect) +
                            " /C [1 1 0] /IC [1 1 0] /AP << /N " +
                            add(form("0 0 180 70", "/Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>",
                                     "/GS0 gs 1 1 0 rg 0 0 180 70 re f")) +
                            " >> >>"));
    annots[2].push_back(add("<< /Type /Annot /Subtype /Ink /Rect " + rect(kFileAnnotations[2].rect) +
                            " /C [0 0 1] /BS << /W 6 >> /InkList [[80 320 290 320]] /AP << /N " +
                            add(form("0 0 228 40", "", "0 0 1 RG 6 w 1 J 8 20 m 218 20 l S")) + " >> >>"));
    annots[2].push_back(add("<< /Type /Annot /Subtype /FreeText /Rect " + rect(kFileAnnotations[3].rect) +
                            " /Contents (Note) /DA (/Helv 14 Tf 0 0 1 rg) /AP << /N " +
                            add(form("0 0 220 60", "/Resources << /Font << /Helv " + helv + " >> >>",
                                     "1 0 0 RG 1 w 0.5 0.5 219 59 re S BT 0 0 1 rg /Helv 14 Tf 8 24 Td (Note) Tj ET")) +
                            " >> >>"));

    auto list = [](const std::vector<std::string>& refs) {
        std::string out;
        for (const auto& r : refs) out += r + " ";
        return out;
    };
    // The document's script counts its runs in "opened".
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Names << /JavaScript << /Names [(open) " +
                 js("var o = this.getField\\(\"opened\"\\); o.value = Number\\(o.value\\) + 1;") + "] >> >> >>";
    objects[1] = "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>";
    objects[2] = "<< /Fields [" + list(fields) + "] /DR << /Font << /Helv " + helv + " >> >> /DA (/Helv 12 Tf 0 g) >>";
    const std::string resources = " /Resources << /Font << /F1 " + helv + " >> >> ";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + resources + "/Contents 8 0 R /Annots [" +
                 list(annots[0]) + "] >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612]" + resources + "/Contents 9 0 R /Annots [" +
                 list(annots[1]) + "] >>";
    objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90" + resources +
                 "/Contents 10 0 R /Annots [" + list(annots[2]) + "] >>";
    objects[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[7] = pdfobjects::stream("", "BT /F1 18 Tf 72 740 Td (Walk form) Tj ET 0 0 0 rg BT /F1 12 Tf 230 410 Td "
                                        "(under the square) Tj ET");
    objects[8] = pdfobjects::stream("", "BT /F1 18 Tf 72 560 Td (Landscape) Tj ET");
    objects[9] = pdfobjects::stream("", "BT /F1 18 Tf 72 700 Td (Turned) Tj ET");
    objects[10] = "<< >>";
    objects[11] = "<< >>";
    return pdfobjects::assemble(objects);
}

// --- the steps ---

enum class Do {
    ClickField, ClickPage, Type, Key, Undo, Redo, EditKey, Wheel, ZoomWheel, Thumbnails, Resize, Pen, Move,
    CopyPaste, ResetForm, kCount
};
struct Step {
    Do what;
    int a, b;
};

const std::vector<std::string> kTyped = {"Hi", "42", "x y", "7.5", "\xce\xa9\xc3\xa9", "-3"};
const std::vector<std::pair<SDL_Keycode, Uint16>> kKeys = {
    {SDLK_TAB, KMOD_NONE}, {SDLK_TAB, KMOD_SHIFT}, {SDLK_RETURN, KMOD_NONE}, {SDLK_SPACE, KMOD_NONE},
    {SDLK_LEFT, KMOD_NONE}, {SDLK_RIGHT, KMOD_NONE}, {SDLK_UP, KMOD_NONE},   {SDLK_DOWN, KMOD_NONE},
    {SDLK_ESCAPE, KMOD_NONE}, {SDLK_PAGEDOWN, KMOD_NONE}, {SDLK_PAGEUP, KMOD_NONE}};
const char* const kKeyNames[] = {"Tab", "Shift+Tab", "Return", "Space", "Left", "Right", "Up", "Down", "Escape",
                                 "Page Down", "Page Up"};
const std::vector<SDL_Keycode> kEditKeys = {SDLK_a, SDLK_c, SDLK_x, SDLK_v};

// Steps drawn from the seed; keys and clicks on fields come most often.
std::vector<Step> stepsOf(unsigned seed, int length) {
    std::mt19937 random(seed);
    const std::vector<std::pair<Do, int>> weights = {
        {Do::ClickField, 14}, {Do::ClickPage, 4}, {Do::Type, 10}, {Do::Key, 16}, {Do::Undo, 3}, {Do::Redo, 2},
        {Do::EditKey, 4},     {Do::Wheel, 5},     {Do::ZoomWheel, 2}, {Do::Thumbnails, 2}, {Do::Resize, 2},
        {Do::Pen, 2},         {Do::Move, 3},      {Do::CopyPaste, 2}, {Do::ResetForm, 1}};
    int total = 0;
    for (const auto& w : weights) total += w.second;
    std::vector<Step> steps;
    for (int i = 0; i < length; ++i) {
        int pick = int(random() % unsigned(total));
        Do what = weights.front().first;
        for (const auto& w : weights)
            if ((pick -= w.second) < 0) {
                what = w.first;
                break;
            }
        steps.push_back({what, int(random() % 1000), int(random() % 1000)});
    }
    return steps;
}

std::string describe(const Step& s) {
    switch (s.what) {
    case Do::ClickField: return "click " + kWidgets[s.a % kWidgets.size()].field + " (widget " + std::to_string(s.a % kWidgets.size()) + ")";
    case Do::ClickPage: return "click the page at " + std::to_string(s.a % 100) + "%," + std::to_string(s.b % 100) + "%";
    case Do::Type: return "type \"" + kTyped[s.a % kTyped.size()] + "\"";
    case Do::Key: return std::string("key ") + kKeyNames[s.a % kKeys.size()];
    case Do::Undo: return "Ctrl+Z";
    case Do::Redo: return "Ctrl+Shift+Z";
    case Do::EditKey: return std::string("Ctrl+") + char('A' + (kEditKeys[s.a % kEditKeys.size()] - SDLK_a));
    case Do::Wheel: return "wheel " + std::to_string(s.a % 7 - 3);
    case Do::ZoomWheel: return "Ctrl+wheel " + std::to_string(s.a % 2 ? 2 : -2);
    case Do::Thumbnails: return "thumbnail panel";
    case Do::Resize: return "resize to " + std::to_string(s.a % 3);
    case Do::Pen: return "pen stroke and Done";
    case Do::Move: return "move annotation " + std::to_string(s.a % kFileAnnotations.size());
    case Do::CopyPaste: return "copy and paste annotation " + std::to_string(s.a % kFileAnnotations.size());
    case Do::ResetForm: return "Reset Form";
    case Do::kCount: break;
    }
    return "?";
}

// --- what is looked at ---

// A field's value as one text: a text field's text, a button's state, a choice's values.
std::string valueOf(const ZELFormField& field) {
    if (auto* text = dynamic_cast<const ZELFormFieldText*>(&field)) return text->content();
    if (auto* button = dynamic_cast<const ZELFormFieldButton*>(&field)) return button->getState().value_or("Off");
    if (auto* choice = dynamic_cast<const ZELFormFieldChoice*>(&field)) {
        std::string out;
        for (const auto& v : choice->selectedValues()) out += (out.empty() ? "" : "|") + v;
        return out;
    }
    return "?";
}

constexpr const char* kArchived = "\n(archived)";

struct Snapshot {
    std::map<std::string, std::string> fields;
    std::multiset<std::string> annotations;  // page, subtype and dictionary of each but widgets
};

Snapshot snapshotOf(ZELPDFDocument& document) {
    Snapshot out;
    if (auto form = std::dynamic_pointer_cast<ZELForm>(document.getAcroForm()))
        for (const auto& field : form->allFields())
            if (!field->widgets().empty()) out.fields[field->fullName()] = valueOf(*field);
    for (int i = 0; i < int(kPageSizes.size()); ++i) {
        auto page = document.loadPage(i);
        if (!page) continue;
        for (const auto& annotation : page->annotations()) {
            if (annotation->isWidget()) continue;
            const auto data = annotation->cloneAnnotData();
            // Readable first, then every byte as archived.
            out.annotations.insert(std::to_string(i) + " " + annotation->subtype() + " " +
                                   annotation->description() + kArchived +
                                   (data ? std::string(data->bytes().begin(), data->bytes().end()) : ""));
        }
    }
    return out;
}

// What left and what came into a set of annotations, each cut short.
std::string changes(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
    std::string out;
    auto list = [&](const std::multiset<std::string>& from, const std::multiset<std::string>& other, const char* sign) {
        std::multiset<std::string> only;
        std::set_difference(from.begin(), from.end(), other.begin(), other.end(), std::inserter(only, only.begin()));
        for (const auto& a : only) out += std::string("\n  ") + sign + " " + a.substr(0, std::min(a.find(kArchived), std::size_t(600)));
    };
    list(before, after, "-");
    list(after, before, "+");
    return out;
}

std::string differences(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                        const std::set<std::string>& allowed, std::set<std::string>* changed = nullptr) {
    std::string out;
    for (const auto& [name, value] : after) {
        const auto it = before.find(name);
        const std::string was = it == before.end() ? "(none)" : it->second;
        if (was == value) continue;
        if (changed) changed->insert(name);
        if (!allowed.count(name)) out += " " + name + ": \"" + was + "\" -> \"" + value + "\";";
    }
    return out;
}

// A value qpdf reads from the export, as valueOf writes it.
std::string exportedValue(const nlohmann::json& v) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s.rfind("u:", 0) == 0) return s.substr(2);
        if (s.rfind("/", 0) == 0) return s.substr(1);
        return s;
    }
    if (v.is_array()) {
        std::string out;
        for (const auto& item : v) out += (out.empty() ? "" : "|") + exportedValue(item);
        return out;
    }
    return "";
}

// The pixels of `area` (page space) of a page drawn whole into a picture of `pixels`, the page
// turned by `turn` degrees (0 or 90) as a reader shows it.
Rect pixelsOf(Rect area, graphics::Size page, int turn, Rect pixels) {
    if (turn == 90) {
        const float sx = pixels.width() / page.height, sy = pixels.height() / page.width;
        return {pixels.minX() + area.minY() * sx, pixels.minY() + area.minX() * sy, area.height() * sx, area.width() * sy};
    }
    return testsupport::PageInPicture{pixels, page}.pixelsOf(area);
}

// The share of dark pixels (text, a tick) of the inner part of `area` (page space) of a page in a
// picture: what a widget shows of its value, whatever its fill or frame.
double inkShare(const graphics::Image& picture, const testsupport::PageInPicture& page, Rect area) {
    const Rect inner = page.pixelsOf(area.inset(std::min(3.f, area.width() / 5), std::min(3.f, area.height() / 5)));
    int ink = 0, all = 0;
    for (int y = std::max(0, int(inner.minY())); y < std::min(picture.pixelHeight(), int(inner.maxY())); ++y)
        for (int x = std::max(0, int(inner.minX())); x < std::min(picture.pixelWidth(), int(inner.maxX())); ++x, ++all) {
            const auto p = picture.pixel(x, y);
            ink += std::max({p.red, p.green, p.blue}) < 0.45f;
        }
    return all ? double(ink) / all : 0;
}

// Below this mean channel difference over an area, two drawings show it alike.
constexpr double kAlike = 8;

class Walk : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
    }
    void TearDown() override {
        stopProbe();
        SDL_SetModState(KMOD_NONE);
        DesktopWindow::TearDown();
    }

    // --- the main thread's answers ---

    // A task posted to the main queue every 20 ms records how long it waited; waits while the
    // test itself holds the main thread (its checks) are left out.
    // Shared with the tasks, which may outlive the test in the queue.
    struct Probe {
        std::atomic<bool> on{false};
        std::atomic<int> epoch{0};
        std::atomic<double> longestWait{0};
    };
    void startProbe() {
        probe_->on = true;
        prober_ = std::thread([probe = probe_] {
            while (probe->on) {
                const auto posted = std::chrono::steady_clock::now();
                const int epoch = probe->epoch;
                foundation::DispatchQueue::mainQueue()->async([probe, posted, epoch] {
                    if (epoch != probe->epoch) return;
                    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count();
                    probe->longestWait = std::max(probe->longestWait.load(), waited);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void stopProbe() {
        probe_->on = false;
        if (prober_.joinable()) prober_.join();
        ++probe_->epoch;
    }

    // --- where things are ---

    Rect widgetOnScreen(const Widget& w) const {
        ZELPDFPageView* v = reader->pageViewForPageNumber(w.page);
        if (!v || !v->pageIsLoaded()) return {};
        return v->convertRectToView(v->convertPageRectToScreenRect(w.rect), nullptr);
    }
    static bool onScreen(Point p) {
        const Rect screen = ui::Screen::mainScreen().bounds();
        return p.x >= 1 && p.y >= 1 && p.x < screen.maxX() - 1 && p.y < screen.maxY() - 1;
    }
    // The page view a click at `p` reaches, if any.
    ZELPDFPageView* pageViewAt(Point p) const {
        ui::View* hit = reader->view()->window()->hitTest(p, nullptr);
        for (ZELPDFPageView* v : reader->visiblePageViews())
            if (hit && (hit == v || hit->isDescendantOfView(v))) return v;
        return nullptr;
    }
    // The fields whose widgets a click at `p` lands on, with what their scripts set.
    std::set<std::string> fieldsAt(Point p) const {
        std::set<std::string> out;
        ZELPDFPageView* v = pageViewAt(p);
        if (!v) return out;
        for (const Widget& w : kWidgets)
            if (w.page == v->pageNumber() && widgetOnScreen(w).contains(p)) withScript(out, w.field);
        return out;
    }
    // The fields a click at `p` aims at: none while an annotation editor is open, whose end
    // is all such a click does.
    std::set<std::string> clickReaches(Point p) const {
        return reader->activeAnnotationEditor() ? std::set<std::string>{} : fieldsAt(p);
    }
    // Whether a click at `p` lands on an annotation (which it would select).
    bool annotationAt(Point p) const {
        ZELPDFPageView* v = pageViewAt(p);
        if (!v || !v->page()) return false;
        return v->page()->annotationAtPoint(v->convertToPagePoint(v->convertPointFromView(p, nullptr))) != nullptr;
    }
    static void withScript(std::set<std::string>& fields, const std::string& name) {
        fields.insert(name);
        if (const auto it = kScriptSets.find(name); it != kScriptSets.end()) fields.insert(it->second);
    }
    // The field that holds the keys, "" for none.
    std::string heldField() const {
        ZELFormInteractive* filling = reader->formInteractive();
        if (!filling || !filling->isActive() || !filling->selectedWidget() || !filling->selectedWidget()->field()) return "";
        return filling->selectedWidget()->field()->fullName();
    }
    // Whether the held field's key spot (the caret in a text input, else the widget's middle)
    // is in the window and a click there would reach that input or its page.
    bool keySpotInSight() const {
        ZELFormInteractive* filling = reader->formInteractive();
        if (!filling || !filling->isActive() || !filling->selectedWidget()) return false;
        ui::View* input = nullptr;
        Rect spot;
        ui::Responder* first = ui::Responder::firstResponder();
        if (auto* field = dynamic_cast<ui::TextField*>(first)) {
            input = field;
            spot = field->convertRectToView(field->caretRect(), nullptr);
        } else if (auto* view = dynamic_cast<ui::TextView*>(first)) {
            input = view;
            spot = view->convertRectToView(view->caretRect(), nullptr);
        } else {
            ZELPDFPageView* v = filling->activePageView();
            if (!v) return false;
            spot = v->convertRectToView(v->convertPageRectToScreenRect(filling->selectedWidget()->Rect()), nullptr);
        }
        const Point centre{spot.midX(), spot.midY()};
        if (!onScreen(centre)) return false;
        ui::View* hit = reader->view()->window()->hitTest(centre, nullptr);
        if (!hit) return false;
        if (input && (hit == input || hit->isDescendantOfView(input))) return true;
        ZELPDFPageView* v = filling->activePageView();
        return v && (hit == v || hit->isDescendantOfView(v));
    }
    // What the text input holding the keys shows, if one does.
    static std::optional<std::string> inputText() {
        ui::Responder* first = ui::Responder::firstResponder();
        if (auto* field = dynamic_cast<ui::TextField*>(first)) return field->text();
        if (auto* view = dynamic_cast<ui::TextView*>(first)) return view->text();
        return std::nullopt;
    }
    static bool inputHoldsKeys() {
        ui::Responder* first = ui::Responder::firstResponder();
        return dynamic_cast<ui::TextField*>(first) || dynamic_cast<ui::TextView*>(first);
    }

    // --- doing ---

    void settle() {
        runFor(0.3);
        turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5);
    }
    void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        sdltest::pushKey(*sdl, code, mod);
        runFor(0.2);
    }
    void clickAt(Point p) {
        click(p);
        runFor(0.4);
    }
    Point centreOf(const ui::View& view) const {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    // A point of the current page at a share of its size, in window points.
    Point pagePoint(int xPercent, int yPercent) const {
        ZELPDFPageView* v = reader->currentPageView();
        if (!v) return {-1, -1};
        const graphics::Size size = kPageSizes[v->pageNumber()];
        const Rect r = v->convertRectToView(
            v->convertPageRectToScreenRect({size.width * xPercent / 100.f, size.height * yPercent / 100.f, 0, 0}), nullptr);
        return {r.minX(), r.minY()};
    }
    // The menu item whose action is `action`, clicked once the menu shows it.
    bool clickMenuItem(const std::string& action) {
        auto& menu = ui::MenuController::sharedMenuController();
        if (!turnUntil([&] { return menu.isMenuVisible(); }, 2)) return false;
        runFor(0.3);
        const auto items = menu.itemsToShow();
        const auto frames = menu.itemFrames();
        for (std::size_t i = 0; i < items.size() && i < frames.size(); ++i)
            if (items[i].action == action) {
                clickAt({frames[i].midX(), frames[i].midY()});
                return true;
            }
        return false;
    }
    bool pickPen() {
        ZELRightToolBarView* bar = reader->rightToolBar();
        if (!bar) return false;
        ui::Button* button = nullptr;
        for (const auto& b : bar->toolbarButtons())
            if (b->tag() == ZELAnnotationToolTagInk) button = b.get();
        if (!button) return false;
        if (!bar->isShow()) {
            clickAt(centreOf(*bar->grabber()));
            if (!turnUntil([&] { return bar->isShow(); }, 3)) return false;
        }
        if (!turnUntilHittable(*button, centreOf(*button), 3)) return false;
        clickAt(centreOf(*button));
        return turnUntil([&] { return reader->activeAnnotationEditor() != nullptr; }, 3);
    }
    bool pressEditorDone() {
        ZELAnnotationEditor* editor = reader->activeAnnotationEditor();
        auto* bar = editor ? dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar()) : nullptr;
        ui::View* done = bar ? bar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone) : nullptr;
        if (!done || !turnUntilHittable(*done, centreOf(*done), 3)) return false;
        clickAt(centreOf(*done));
        return turnUntil([&] { return !reader->activeAnnotationEditor(); }, 5);
    }
    // Ends an open annotation editor: Escape, or its bar's Done where Escape does not reach it
    // (a selected annotation's menu holds the keys).
    void closeEditor() {
        if (!reader->activeAnnotationEditor()) return;
        key(SDLK_ESCAPE);
        runFor(0.3);
        if (reader->activeAnnotationEditor()) pressEditorDone();
    }
    // Clicks a file annotation's middle (moved annotations are looked for where they are now
    // by the page's rows); the point clicked, or none when it is not on screen.
    std::optional<Point> selectAnnotation(int index) {
        const FileAnnotation& a = kFileAnnotations[index % kFileAnnotations.size()];
        ZELPDFPageView* v = reader->pageViewForPageNumber(a.page);
        if (!v || !v->pageIsLoaded()) return std::nullopt;
        const Rect r = v->convertRectToView(v->convertPageRectToScreenRect(a.rect), nullptr);
        const Point at{r.midX(), r.midY()};
        if (!onScreen(at) || pageViewAt(at) != v) return std::nullopt;
        clickAt(at);
        runFor(0.3);
        if (!reader->activeAnnotationEditor()) return std::nullopt;
        return at;
    }

    // The action menu's button, brought back by a click on a part of the page no field or
    // annotation covers when a tap on the page has hidden the bars; false when it does not come.
    bool showActionButton() {
        ui::View& button = *documentWindow()->actionButton();
        closeEditor();
        // The first click may only close a side panel. A part of the page no field or
        // annotation covers: one of a few spots of the page, else, zoomed in, the first such
        // point of a grid over the window clear of its top and bottom bands.
        const std::vector<std::pair<int, int>> candidates = {{85, 12}, {50, 10}, {90, 45}, {45, 45}, {15, 25}, {60, 30}};
        auto clear = [&](Point p) { return onScreen(p) && pageViewAt(p) && fieldsAt(p).empty() && !annotationAt(p); };
        for (int click = 0; click < 3; ++click) {
            if (turnUntilHittable(button, centreOf(button), 1)) return true;
            std::optional<Point> empty;
            for (const auto& [x, y] : candidates)
                if (!empty && clear(pagePoint(x, y))) empty = pagePoint(x, y);
            const Rect screen = ui::Screen::mainScreen().bounds();
            for (float y = screen.minY() + 100; !empty && y < screen.maxY() - 100; y += 41)
                for (float x = screen.minX() + 40; !empty && x < screen.maxX() - 40; x += 37)
                    if (clear({x, y})) empty = Point{x, y};
            if (!empty) {
                // A popover over the page (the long press's tools) takes the clicks: a click
                // beside it closes it.
                clickAt({screen.midX() / 2, screen.maxY() - 120});
                continue;
            }
            clickAt(*empty);
            closeEditor();
        }
        return turnUntilHittable(button, centreOf(button), 3);
    }

    // Does the step; false when it could not be done here (nothing on screen to aim at).
    bool perform(const Step& s, std::set<std::string>& aimedFields) {
        switch (s.what) {
        case Do::ClickField: {
            const Widget& w = kWidgets[s.a % kWidgets.size()];
            const Rect r = widgetOnScreen(w);
            const Point at{r.minX() + r.width() * (0.2f + 0.6f * (s.b % 10) / 10), r.midY()};
            if (r.isEmpty() || !onScreen(at)) return false;
            aimedFields = clickReaches(at);
            clickAt(at);
            return true;
        }
        case Do::ClickPage: {
            const Point at = pagePoint(s.a % 100, s.b % 100);
            if (!onScreen(at)) return false;
            aimedFields = clickReaches(at);
            clickAt(at);
            return true;
        }
        case Do::Type: sdltest::pushText(*sdl, kTyped[s.a % kTyped.size()].c_str()); runFor(0.2); return true;
        case Do::Key: key(kKeys[s.a % kKeys.size()].first, kKeys[s.a % kKeys.size()].second); return true;
        case Do::Undo: key(SDLK_z, KMOD_CTRL); return true;
        case Do::Redo: key(SDLK_z, KMOD_CTRL | KMOD_SHIFT); return true;
        case Do::EditKey: key(kEditKeys[s.a % kEditKeys.size()], KMOD_CTRL); return true;
        case Do::Wheel: {
            const Point at = pagePoint(50, 50);
            if (!onScreen(at)) return false;
            wheel(at, float(s.a % 7 - 3));
            runFor(0.3);
            return true;
        }
        case Do::ZoomWheel: {
            const Point at = pagePoint(s.b % 100, 50);
            if (!onScreen(at)) return false;
            SDL_SetModState(KMOD_LCTRL);
            for (int i = 0; i < 2; ++i) {
                wheel(at, s.a % 2 ? 1 : -1);
                runFor(0.05);
            }
            SDL_SetModState(KMOD_NONE);
            runFor(0.5);
            return true;
        }
        case Do::Thumbnails: {
            ZELLeftToolBarController* bar = reader->leftToolbarController();
            if (!bar || !bar->grabber()) return false;
            const bool shown = bar->isShow();
            const Point at = bar->grabber()->convertPointToView({7, 30}, nullptr);
            if (!onScreen(at)) return false;
            clickAt(at);
            turnUntil([&] { return bar->isShow() != shown; }, 3);
            runFor(0.4);
            return true;
        }
        case Do::Resize: {
            const int sizes[3][2] = {{768, 1024}, {1024, 768}, {700, 900}};
            SDL_SetWindowSize(sdl->sdlWindow(), sizes[s.a % 3][0], sizes[s.a % 3][1]);
            runFor(0.8);
            return true;
        }
        case Do::Pen: {
            if (!pickPen()) return false;
            const Point from = pagePoint(20 + s.a % 30, 20 + s.b % 30), to = pagePoint(60 + s.b % 30, 30 + s.a % 40);
            if (onScreen(from) && onScreen(to)) drag(from, to, 10, 0.02, 0.4);
            pressEditorDone();
            return true;
        }
        case Do::Move: {
            const auto at = selectAnnotation(s.a);
            if (!at) return false;
            const Point to{at->x + float(s.b % 60 - 30), at->y + float(s.b / 10 % 60 - 30)};
            if (onScreen(to)) drag(*at, to, 8, 0.02, 0.4);
            closeEditor();
            return true;
        }
        case Do::CopyPaste: {
            if (!selectAnnotation(s.a)) return false;
            const bool copied = clickMenuItem("copyAnnotation:");
            closeEditor();
            if (!copied) return true;
            const Point at = pagePoint(10 + s.b % 80, 10 + s.b / 10 % 30);
            if (!onScreen(at) || !pageViewAt(at)) return true;
            sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, at);
            runFor(1.0);
            sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, at);
            runFor(0.3);
            // The long press shows the tools' popover; its paste is not reached yet, so it is closed.
            clickMenuItem("pasteAnnotation:");
            runFor(0.3);
            if (!pageViewAt(at)) key(SDLK_ESCAPE);
            if (!pageViewAt(at)) clickAt({ui::Screen::mainScreen().bounds().midX() / 2, ui::Screen::mainScreen().bounds().maxY() - 120});
            closeEditor();
            return true;
        }
        case Do::ResetForm: {
            if (!showActionButton()) return false;
            pressMenuEntry("Reset Form");
            std::shared_ptr<ui::AlertView> confirm;
            turnUntil([&] {
                for (const auto& alert : ui::AlertView::visibleAlerts())
                    if (alert->message() == "Do you want to reset all fields?") confirm = alert;
                return confirm != nullptr;
            }, 5);
            if (!confirm) return false;
            runFor(0.3);
            clickWhenHittable(*confirm->buttonAtIndex(confirm->cancelButtonIndex()));  // "YES"
            turnUntil([&] { return !confirm->isVisible(); }, 5);
            for (const Widget& w : kWidgets) aimedFields.insert(w.field);
            return true;
        }
        case Do::kCount: break;
        }
        return false;
    }

    // Whether after the step the keys are where a click on a field put them: a click on a
    // field puts them there, typing, Tab, Space and the editing keys leave them; anything else
    // (a click elsewhere, Escape, Return, a key or wheel that moves the page, a tool) may end it.
    static bool keepsKeysWithField(const Step& s, const std::set<std::string>& aimed, bool before) {
        switch (s.what) {
        case Do::ClickField:
        case Do::ClickPage: return !aimed.empty();
        case Do::Type:
        case Do::EditKey:
        case Do::Undo:
        case Do::Redo: return before;
        case Do::Key: {
            const SDL_Keycode k = kKeys[s.a % kKeys.size()].first;
            return before && (k == SDLK_TAB || k == SDLK_SPACE);
        }
        default: return false;
        }
    }
    static bool isKey(Do what) {
        return what == Do::Type || what == Do::Key || what == Do::Undo || what == Do::Redo || what == Do::EditKey;
    }
    static bool isAnnotationStep(Do what) { return what == Do::Pen || what == Do::Move || what == Do::CopyPaste; }

    // Opens the form and walks the steps; each broken check is a failure naming the seed and
    // step, and ends the walk.
    void walk(unsigned seed, int length, const std::vector<int>& keep = {}) {
        const std::vector<Step> all = stepsOf(seed, length);
        std::vector<int> order = keep;
        if (order.empty())
            for (int i = 0; i < length; ++i) order.push_back(i);
        // The page-turning type is drawn from the seed too, before the document opens.
        foundation::UserDefaults::standardUserDefaults().setInteger(seed % 2 ? 2 : 1, settings::kZELSettingPageTurning);
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Walk.pdf", walkForm()));
        ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
        reader = openFromHome();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(turnUntil([&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(0);
            auto form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
            return v && v->pageIsLoaded() && v->page()->builtPageWidget() && form && form->documentScriptsDone();
        }, 30));
        runFor(0.5);
        storePath = reader->document()->filePath();
        SDL_GetWindowSize(sdl->sdlWindow(), &firstSize_[0], &firstSize_[1]);
        Snapshot shown = snapshotOf(*reader->document()), stored = storedSnapshot();
        // Since a click on a field no step has sent the keys elsewhere: that field should hold
        // them, whatever the app says.
        bool keysWithField = false;
        ASSERT_EQ(shown.fields.at("opened"), "1") << "the document's script ran once on open";
        ASSERT_EQ(stored.fields.at("opened"), "1") << "what the document's script set on open is stored";
        startProbe();
        for (int index : order) {
            const Step& step = all.at(index);
            const std::string said = "seed " + std::to_string(seed) + " step " + std::to_string(index) + " (" +
                                     describe(step) + ")";
            const std::string held = heldField();

            const bool inSight = !held.empty() && keySpotInSight();
            const std::optional<std::string> pending = held.empty() ? std::nullopt : inputText();
            // A field selected, or any input, holds the keys: Ctrl+Z is then theirs.
            const bool typing = inputHoldsKeys() || !held.empty();
            // An open annotation editor holds the keys: Escape is its Done, Ctrl+X its cut.
            const bool editorHoldsKeys = reader->activeAnnotationEditor() && !inputHoldsKeys();
            const ZELAnnotationEditor* editorBefore = reader->activeAnnotationEditor();
            ++probe_->epoch;  // what waited through the last checks is left out
            probe_->longestWait = 0;
            std::set<std::string> aimed;
            const bool done = perform(step, aimed);
            settle();
            ++probe_->epoch;
            const double waited = probe_->longestWait;
            std::cout << "WALK " << said << (done ? "" : " [nothing to aim at]") << "\n";

            // A key for a field out of sight may first bring it into sight, and then act on it.
            const bool broughtIntoSight = !inSight && !held.empty() && heldField() == held && keySpotInSight();
            std::set<std::string> allowed = aimed;
            // A step may commit what the held field's input holds.
            if (!held.empty() && (!isKey(step.what) || inSight || broughtIntoSight)) withScript(allowed, held);
            if (isKey(step.what) && !inSight && !broughtIntoSight) allowed.clear();
            // A key refused out of sight ends the filling, which keeps what the input held.
            if (isKey(step.what) && !inSight && pending && snapshotOf(*reader->document()).fields[held] == *pending)
                allowed.insert(held);
            // A step while an editor is open (a click beside it or on another page, another
            // tool, the walk's own Escape before a menu) may add what was drawn in it, and
            // changes nothing else.
            auto onlyAdded = [](const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
                return std::includes(after.begin(), after.end(), before.begin(), before.end());
            };
            const bool annotationsMayChange = isAnnotationStep(step.what) || (isKey(step.what) && editorHoldsKeys) ||
                                              ((step.what == Do::Undo || step.what == Do::Redo) && !typing && !keysWithField);
            keysWithField = keepsKeysWithField(step, aimed, keysWithField);

            const Snapshot shownNow = snapshotOf(*reader->document()), storedNow = storedSnapshot();
            std::string broken;
            if (const auto d = differences(shown.fields, shownNow.fields, allowed); !d.empty())
                broken += "open document's fields changed beyond the aim (held: \"" + held + "\"" +
                          (inSight ? ", in sight" : ", out of sight") + (broughtIntoSight ? ", then in sight" : "") + "):" + d + "\n";
            // The store may catch up with what the open document held before the step.
            std::set<std::string> storedAllowed = allowed;
            for (const auto& [name, value] : storedNow.fields)
                if (shown.fields.count(name) && shown.fields.at(name) == value) storedAllowed.insert(name);
            if (const auto d = differences(stored.fields, storedNow.fields, storedAllowed); !d.empty())
                broken += "stored fields changed beyond the aim (held: \"" + held + "\"):" + d + "\n";
            const bool added = editorBefore && onlyAdded(shown.annotations, shownNow.annotations) &&
                               onlyAdded(stored.annotations, storedNow.annotations);
            if (!annotationsMayChange && !added && shownNow.annotations != shown.annotations)
                broken += "the open document's annotations changed:" + changes(shown.annotations, shownNow.annotations) + "\n";
            if (!annotationsMayChange && !added && storedNow.annotations != stored.annotations)
                broken += "the stored annotation rows changed:" + changes(stored.annotations, storedNow.annotations) + "\n";
            if (waited > ZELForm::kMainThreadWaitSeconds)
                broken += "the main thread did not answer for " + std::to_string(waited) + " s\n";
            if (!broken.empty()) {
                ADD_FAILURE() << "WALK FAILURE " << said << ":\n" << broken;
                return;
            }
            shown = shownNow;
            stored = storedNow;
        }
        stopProbe();
        ASSERT_NO_FATAL_FAILURE(checkExports(seed));
    }

    Snapshot storedSnapshot() const {
        const std::string package = std::filesystem::path(storePath).parent_path();
        auto again = ZELPDFDocument::make(
            storePath, data::Context::makeWithStore(data::PersistentStore::open(
                           package + "/" + data::ManagedDocument::kStoreFileName, store::documentModel())));
        if (!again) return {};
        // Read as stored: a reading of ours runs no document script (which would store its work).
        again->setFormAsStored();
        return snapshotOf(*again);
    }

    // The document exported through the share screen in the form with the picture.
    std::string exportThroughShareScreen(const std::string& picture, const std::string& keepAs) {
        const std::string written = home + "/Documents/Walk.pdf";
        std::filesystem::remove(written);
        if (!showActionButton()) {
            if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) {
                sdl->redrawIfNeeded();
                sdl->readPixels()->writePNG(std::string(dir) + "/walk-no-menu.png");
            }
            return "";
        }
        pressMenuEntry("Save to iTunes");
        chooseExportForm(picture);
        uploadFromScreen();
        const std::string kept = testsupport::makeTempDirectory("walk") + "/" + keepAs;
        const bool there = foundation::fileExistsAtPath(written);
        if (there) std::filesystem::rename(written, kept);
        closeExportScreens();
        return there ? kept : "";
    }

    void checkExports(unsigned seed) {
        // The window at its first size: one scaled to fit blurs what it shows.
        SDL_SetWindowSize(sdl->sdlWindow(), firstSize_[0], firstSize_[1]);
        runFor(0.8);
        // Filling ends first, as a user would before sharing.
        if (reader->formInteractive() && reader->formInteractive()->isActive()) key(SDLK_ESCAPE);
        settle();
        const std::string annotated = exportThroughShareScreen("images/chooser-annotated", "annotated.pdf");
        ASSERT_FALSE(annotated.empty()) << "WALK FAILURE seed " << seed << " end: no annotated export";
        const std::string flattened = exportThroughShareScreen("images/chooser-flattened", "flattened.pdf");
        ASSERT_FALSE(flattened.empty()) << "WALK FAILURE seed " << seed << " end: no flattened export";
        // Read after the exports, which store what an input still held.
        const Snapshot stored = storedSnapshot();
        if (std::getenv("LUMORA_WALK_VERBOSE")) {
            const Snapshot shown = snapshotOf(*reader->document());
            for (const auto& [name, value] : stored.fields) std::cout << name << " stored \"" << value << "\" shown \"" << shown.fields.at(name) << "\"\n";
        }
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) {
            std::filesystem::copy_file(annotated, std::string(dir) + "/walk-annotated.pdf",
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(flattened, std::string(dir) + "/walk-flattened.pdf",
                                       std::filesystem::copy_options::overwrite_existing);
        }

        // Each field's value in the annotated export is the store's.
        const exportcheck::FormFields exported = exportcheck::formFields(annotated);
        std::string broken;
        for (const auto& [name, value] : stored.fields) {
            const auto it = exported.values.find(name);
            const std::string there = it == exported.values.end() ? "(none)" : exportedValue(it->second);
            const bool emptyAlike = (value == "Off" && there.empty()) || (value.empty() && there == "Off");
            if (there != value && !emptyAlike) broken += " " + name + ": stored \"" + value + "\", exported \"" + there + "\";";
        }
        if (!broken.empty()) ADD_FAILURE() << "WALK FAILURE seed " << seed << " end: export values differ:" << broken;

        // The flattened page shows each widget as the annotated export's appearance draws it.
        for (int page = 0; page < int(kPageSizes.size()); ++page) {
            const graphics::Size size = kPageSizes[page];
            const int w = kPageTurns[page] ? int(size.height) : int(size.width);
            const int h = kPageTurns[page] ? int(size.width) : int(size.height);
            const auto a = testsupport::peerPicture("pdftocairo", annotated, page + 1, w, h);
            const auto f = testsupport::peerPicture("pdftocairo", flattened, page + 1, w, h);
            ASSERT_TRUE(a && f);
            for (const Widget& widget : kWidgets) {
                if (widget.page != page) continue;
                const Rect area = pixelsOf(widget.rect, size, kPageTurns[page], {0, 0, float(w), float(h)});
                const double d = testsupport::meanDifferenceIn(*a, *f, area);
                if (d >= kAlike)
                    ADD_FAILURE() << "WALK FAILURE seed " << seed << " end: " << widget.field
                                  << " flattened differs from its appearance by " << d;
            }
        }

        // What the window shows of the current page against pdftocairo's drawing of the annotated export.
        ZELPDFPageView* v = reader->currentPageView();
        if (!v || kPageTurns[v->pageNumber()]) return;
        turnUntil([&] { return v->imageView()->tiledImage() && !v->isRenderingInBackground(); }, 10);
        runFor(0.5);
        sdl->redrawIfNeeded();
        const auto window = sdl->readPixels();
        const Rect r = v->imageView()->convertRectToView(v->imageView()->bounds(), nullptr);
        const Point pa = sdl->windowPosition(r.origin), pb = sdl->windowPosition({r.maxX(), r.maxY()});
        const graphics::Size size = kPageSizes[v->pageNumber()];
        const testsupport::PageInPicture inWindow{{pa.x, pa.y, pb.x - pa.x, pb.y - pa.y}, size};
        const int w = int(std::lround(inWindow.pixels.width())), h = int(std::lround(inWindow.pixels.height()));
        const auto cairo = testsupport::peerPicture("pdftocairo", annotated, v->pageNumber() + 1, w, h);
        ASSERT_TRUE(window && cairo);
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) {
            window->writePNG(std::string(dir) + "/walk-window.png");
            cairo->writePNG(std::string(dir) + "/walk-export.png");
        }
        const testsupport::PageInPicture inCairo{{0, 0, float(w), float(h)}, size};
        const Rect screen = ui::Screen::mainScreen().bounds();
        // On screen, with nothing over its middle or corners, and clear of the bands at the
        // window's top and bottom where the bars and the page number lie over the page without
        // taking clicks.
        auto wholly = [&](Rect pageRect) {
            const Rect s = v->convertRectToView(v->convertPageRectToScreenRect(pageRect), nullptr).inset(1, 1);
            if (!screen.inset(0, 64).contains(s)) return false;
            for (const Point p : {Point{s.midX(), s.midY()}, s.origin, Point{s.maxX(), s.minY()}, Point{s.minX(), s.maxY()},
                                  Point{s.maxX(), s.maxY()}})
                if (pageViewAt(p) != v) return false;
            return true;
        };
        std::vector<Rect> annotationRects;
        for (const auto& annotation : v->page()->annotations())
            if (!annotation->isWidget())
                annotationRects.push_back(
                    ZELRectFromPDFArray(std::dynamic_pointer_cast<foundation::Array>(annotation->objectForKey("Rect"))));
        for (const Widget& widget : kWidgets) {
            if (widget.page != v->pageNumber() || !wholly(widget.rect)) continue;
            // An annotation drawn over the widget is no part of its value.
            if (std::any_of(annotationRects.begin(), annotationRects.end(),
                            [&](const Rect& r) { return r.intersects(widget.rect); }))
                continue;
            // The window tints fields and draws its own frames, combo arrows and radio dots: a
            // text's ink is compared, a button's being on, a combo's text left of its arrow.
            if (widget.field == "bump") continue;
            const bool button = widget.field == "agree" || widget.field == "color" || widget.field == "land";
            Rect area = widget.rect;
            if (widget.field == "city" || widget.field == "ship") area.size.width -= 40;
            const double a = inkShare(*window, inWindow, area), b = inkShare(*cairo, inCairo, area);
            if (button ? (a > 0.1) != (b > 0.1) : (a == 0) != (b == 0) || std::abs(a - b) > 0.06)
                ADD_FAILURE() << "WALK FAILURE seed " << seed << " end: " << widget.field << " shows " << a
                              << " of ink in the window, " << b << " in its exported appearance";
        }
        for (const Rect& rect : annotationRects) {
            if (rect.isEmpty() || !wholly(rect)) continue;
            // Where annotations cross, their edges are smoothed each in its own order: each is
            // compared where it lies alone.
            if (std::count_if(annotationRects.begin(), annotationRects.end(),
                              [&](const Rect& other) { return other.intersects(rect); }) > 1)
                continue;
            // The window tints the fields an annotation may lie over.
            if (std::any_of(kWidgets.begin(), kWidgets.end(),
                            [&](const Widget& w) { return w.page == v->pageNumber() && w.rect.intersects(rect); }))
                continue;
            const double d = testsupport::meanDifferenceIn(*window, inWindow, rect, *cairo, inCairo, rect);
            if (d >= kAlike)
                ADD_FAILURE() << "WALK FAILURE seed " << seed << " end: the annotation at " << graphics::toString(rect)
                              << " in the window differs from pdftocairo's drawing of the export by " << d;
        }
    }

    ZELDocumentController* reader = nullptr;
    std::string storePath;
    int firstSize_[2] = {0, 0};
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    std::thread prober_;
};

// Fixed seeds, short enough for the suite.
class FixedWalk : public Walk, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FixedWalk, ChangesOnlyWhatEachStepAimsAt) { walk(GetParam(), 24); }

INSTANTIATE_TEST_SUITE_P(Seeds, FixedWalk, ::testing::Values(1u, 2u, 3u));

// Walks the seeds found failing, shortened by scripts/walk: a seed, its length and the steps kept.
struct Found {
    const char* name;
    unsigned seed;
    int length;
    std::vector<int> keep;
};
void PrintTo(const Found& found, std::ostream* out) { *out << found.name; }
class FoundWalk : public Walk, public ::testing::WithParamInterface<Found> {};

TEST_P(FoundWalk, ChangesOnlyWhatEachStepAimsAt) { walk(GetParam().seed, GetParam().length, GetParam().keep); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FoundWalk,
    ::testing::Values(
        // A pen stroke, a click on the check box, Ctrl+Z: the stroke was undone.
        Found{"CtrlZAfterACheckBoxClick", 8, 80, {68, 73, 74}},
        // A pen stroke, a click on the list, Ctrl+Z: the stroke was undone.
        Found{"CtrlZAfterAListClick", 8, 80, {35, 43, 74}},
        // Reset Form, then the exports: "count" (no default) kept the file's 0 in the annotated
        // export, and the document's script ran again in it.
        Found{"ResetFormThenExport", 1, 80, {12}},
        // The ink of another program on the turned page selected, then the editor ended by a
        // click on the thumbnail panel's grabber over that page: the ink took the page's turn, an
        // author and a date.
        Found{"SelectAndLeaveAFileInkOnATurnedPage", 18, 80, {22, 23, 24, 41, 42, 43, 50, 51, 52, 53}},
        // A pen stroke, Right, Ctrl+wheel beside the tool bar: the pinch's second finger pressed
        // its Undo and the stroke was undone.
        Found{"RightThenCtrlWheelAfterAStroke", 41, 80, {0, 1, 2}},
        // Page Down, then the exports: what the document's script set on open was in no export.
        Found{"OpenScriptValueThenExport", 18, 80, {22}},
        // Resized to landscape and back: the fields and annotations showed at the landscape
        // scale over the page drawn at the upright one.
        Found{"ResizeLandscapeAndBack", 408, 80, {28}},
        // The stamp moved, a pen stroke, two Ctrl+wheel zooms: the annotations' picture at the
        // new zoom was made a pixel wider and taller than its frame and drawn squeezed, the
        // stroke blurred and off its place in the export.
        Found{"MoveStrokeThenZoom", 269, 80, {22, 23, 53, 54}}),
    [](const auto& info) { return std::string(info.param.name); });

// One walk of the environment's seed, for scripts/walk.
TEST_F(Walk, SeedFromTheEnvironment) {
    const char* seed = std::getenv("LUMORA_WALK_SEED");
    if (!seed) GTEST_SKIP() << "LUMORA_WALK_SEED is not set";
    const char* length = std::getenv("LUMORA_WALK_LENGTH");
    std::vector<int> keep;
    if (const char* kept = std::getenv("LUMORA_WALK_KEEP")) {
        std::istringstream in(kept);
        for (int i; in >> i;) keep.push_back(i);
    }
    const int steps = length ? std::stoi(length) : 80;
    if (std::getenv("LUMORA_WALK_LIST")) {
        const auto all = stepsOf(unsigned(std::stoul(seed)), steps);
        for (std::size_t i = 0; i < all.size(); ++i) std::cout << i << " " << describe(all[i]) << "\n";
        return;
    }
    walk(unsigned(std::stoul(seed)), steps, keep);
}

}  // namespace
}  // namespace apptest
