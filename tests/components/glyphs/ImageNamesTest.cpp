// Every image name the application's code asks for has a picture, found by reading the sources:
// the literal names handed to the image look-ups and to the screens' small helpers that hand
// theirs on, the tables the screens build their buttons from, and every "images/..." literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "components/glyphs/ZELDrawnImages.h"
#include "components/glyphs/ZELNamedImage.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"

namespace fs = std::filesystem;

namespace {

const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// The look-ups themselves: any argument.
const char* const kLookups[] = {"ZELBundleImage", "ZELNamedImage", "ZELLibraryImages::named", "ZELSetButtonImage"};

// A function whose argument at `index` is an image name; `file` empty for every file.
struct CallRule {
    const char* file;
    const char* function;
    int index;
};
const CallRule kCalls[] = {
    {"", "ZELBundleImage", 0},
    {"", "ZELNamedImage", 0},
    {"", "ZELLibraryImages::named", 0},
    {"", "ZELSetButtonImage", 1},
    {"", "iconRectOnPage", 1},
    {"viewer/document/ZELRightToolBarView.cpp", "newButton", 1},
    {"viewer/document/ZELDocumentController.cpp", "smallButton", 1},
    {"tools/toolbar/ZELRecentToolViewController.cpp", "fixedButton", 0},
    {"tools/toolbar/ZELAnnotToolbarController.cpp", "addButton", 0},
    {"editing/signature/ZELSignatureController.cpp", "imageItem", 0},
    {"pageview/soundui/ZELRecordingOptionController.cpp", "addButton", 1},
    {"library/bar/ZELDocumentToolbar.cpp", "imageButton", 0},
    {"library/ZELHomeVC.cpp", "makeButton", 1},
    {"library/names/ZELRenameVC.cpp", "bundleImage", 0},
    {"app/storage/ZELStorageOptionVC.cpp", "makePanel", 2},
};

// Tables of a file whose entries name images (each group of the pattern one name).
struct TableRule {
    const char* file;
    const char* entry;
};
const TableRule kTables[] = {
    {"viewer/document/ZELAnnotationToolTag.cpp", R"re(\{\s*-?\d+,\s*"([^"]+)")re"},
    {"viewer/panels/ZELLeftToolBarController.cpp", R"re(\{ZELLeftPanel\w+,\s*"([^"]+)",\s*"([^"]+)")re"},
    {"tools/zoomin/ZELZoomInManager.cpp", R"re(\{\w+,\s*"([^"]+)",\s*&ZELZoomInManager::)re"},
    {"tools/annotlist/ZELAnnotationController.cpp", R"re(\{"\w+",\s*"([^"]+)"\})re"},
    {"tools/toolbar/ZELAnnotToolbarController.cpp", R"re(Swap\{\w+,\s*\w+,\s*"([^"]+)"\})re"},
    {"editing/ZELFreeTextAnnotationEditor.cpp", R"re("(text_align_\w+)")re"},
    {"", R"re("(images/[\w.-]+)")re"},
};

// The look-ups' own files, read by none of the rules.
const char* const kLookupFiles[] = {"components/glyphs/", "pageview/drawers/ZELBundleImage.", "library/images/"};
// Files whose look-ups take a name handed to them by a function whose callers the rules read.
const char* const kPassedOn[] = {"editing/ZELAnnotationEditor.cpp"};

struct Found {
    std::string name;
    std::string where;
};

std::string withoutComments(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'') {  // a literal, copied whole
            const char quote = text[i];
            out += text[i++];
            while (i < text.size() && text[i] != quote) {
                if (text[i] == '\\' && i + 1 < text.size()) out += text[i++];
                out += text[i++];
            }
            if (i < text.size()) out += text[i];
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The top-level arguments of the call whose "(" is at `open`.
std::vector<std::string> arguments(const std::string& text, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            args.back() += text.substr(start, i - start + 1);
            continue;
        }
        if (depth == 0 && c == ')') return args;
        if (depth == 0 && c == ',') {
            args.emplace_back();
            continue;
        }
        if (c == '(' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '}' || c == ']') --depth;
        args.back() += c;
    }
    return {};
}

// The whole literals of the text; a fragment joined to others with "+", or an empty one, names nothing.
std::vector<std::string> literals(const std::string& text) {
    static const std::regex literal(R"lit("((?:[^"\\]|\\.)*)")lit");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        const size_t start = static_cast<size_t>(it->position()), stop = start + static_cast<size_t>(it->length());
        const size_t before = start == 0 ? std::string::npos : text.find_last_not_of(' ', start - 1);
        const size_t after = text.find_first_not_of(' ', stop);
        if ((before != std::string::npos && text[before] == '+') || (after != std::string::npos && text[after] == '+') ||
            it->length() == 2)
            continue;
        out.push_back((*it)[1]);
    }
    return out;
}

// A declaration or definition of the function rather than a call.
bool declares(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg.find("std::string") != std::string::npos || arg.find("char*") != std::string::npos) return true;
    return false;
}

int lineOf(const std::string& text, size_t at) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Each call of `function` (a whole word) in the text: where its "(" is.
std::vector<size_t> callsOf(const std::string& text, const std::string& function) {
    std::vector<size_t> out;
    for (size_t at = text.find(function + "("); at != std::string::npos; at = text.find(function + "(", at + 1)) {
        const char before = at > 0 ? text[at - 1] : ' ';
        if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == ':') continue;
        out.push_back(at + function.size());
    }
    return out;
}

struct Scan {
    std::vector<Found> names;
    std::vector<std::string> unfollowed;  // look-ups of a name the scan cannot read
    std::set<std::string> rulesUsed;
};

Scan scanSources() {
    Scan scan;
    const fs::path root = LUMORA_SOURCE_DIR;
    const std::set<std::string> outside = {"tests", "bench", "fuzz", "build", "docs", "resources", "scripts", ".git"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory() && (outside.count(rel.substr(0, rel.find('/'))) || rel.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        bool lookup = false;
        for (const char* file : kLookupFiles) lookup = lookup || rel.rfind(file, 0) == 0;
        if (lookup) continue;
        std::ifstream in(it->path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = withoutComments(buffer.str());
        bool fileHasRule = false;
        for (const CallRule& rule : kCalls) {
            if (*rule.file && rel != rule.file) continue;
            fileHasRule = fileHasRule || *rule.file;
            for (size_t open : callsOf(text, rule.function)) {
                const auto args = arguments(text, open);
                if (static_cast<int>(args.size()) <= rule.index || declares(args)) continue;
                for (const auto& name : literals(args[static_cast<size_t>(rule.index)])) {
                    scan.names.push_back({name, rel + ":" + std::to_string(lineOf(text, open))});
                    scan.rulesUsed.insert(std::string(rule.file) + " " + rule.function);
                }
            }
        }
        for (const TableRule& rule : kTables) {
            if (*rule.file && rel != rule.file) continue;
            const std::regex entry(rule.entry);
            for (std::sregex_iterator m(text.begin(), text.end(), entry), end; m != end; ++m) {
                fileHasRule = true;
                for (size_t g = 1; g < m->size(); ++g)
                    scan.names.push_back({(*m)[g], rel + ":" + std::to_string(lineOf(text, static_cast<size_t>(m->position(g))))});
                scan.rulesUsed.insert(std::string(rule.file) + " " + rule.entry);
            }
        }
        for (const char* passed : kPassedOn) fileHasRule = fileHasRule || rel.rfind(passed, 0) == 0;
        if (fileHasRule) continue;
        for (const char* lookup : kLookups) {
            for (size_t open : callsOf(text, lookup)) {
                const auto args = arguments(text, open);
                const size_t index = std::string(lookup) == "ZELSetButtonImage" ? 1 : 0;
                if (!declares(args) && args.size() > index && literals(args[index]).empty())
                    scan.unfollowed.push_back(rel + ":" + std::to_string(lineOf(text, open)) + " " + lookup);
            }
        }
    }
    return scan;
}

float largestAlpha(const graphics::Image& image) {
    auto context = graphics::Context::makeBitmap(image.size(), image.scale(), true);
    context->drawImageTopDown(graphics::Rect({0, 0}, image.size()), image);
    float most = 0;
    for (int y = 0; y < context->pixelHeight(); ++y)
        for (int x = 0; x < context->pixelWidth(); ++x) most = std::max(most, context->pixel(x, y).alpha);
    return most;
}

}  // namespace

TEST(ImageNames, EveryNameTheCodeAsksForHasAPicture) {
    const Scan scan = scanSources();
    EXPECT_TRUE(scan.unfollowed.empty()) << "image look-ups whose names this test cannot read; add a rule for them:\n"
                                         << testing::PrintToString(scan.unfollowed);
    // A rule that finds nothing has gone stale with its code.
    for (const CallRule& rule : kCalls)
        if (*rule.file) EXPECT_TRUE(scan.rulesUsed.count(std::string(rule.file) + " " + rule.function)) << rule.file;
    for (const TableRule& rule : kTables)
        EXPECT_TRUE(scan.rulesUsed.count(std::string(rule.file) + " " + rule.entry)) << rule.file << " " << rule.entry;

    std::set<std::string> names;
    for (const Found& found : scan.names) {
        names.insert(found.name);
        auto image = ZELNamedImage(found.name);
        EXPECT_TRUE(image && image->size().width > 0 && image->size().height > 0)
            << "no picture for \"" << found.name << "\" asked for at " << found.where;
    }
    // The screens' buttons alone ask for well over a hundred; a scan that stopped reading finds few.
    EXPECT_GT(names.size(), 100u);
    EXPECT_TRUE(names.count("hilite_toolbar") && names.count("arrow_down_button") && names.count("page_close") &&
                names.count("images/chooser-original") && names.count("left-search-selected"));
}

TEST(ImageNames, AMissingNameHasNoPicture) {
    EXPECT_EQ(ZELNamedImage("no-such-picture"), nullptr);
    EXPECT_EQ(ZELNamedImage("no-such-picture", ZELImageLook::Disabled), nullptr);
    ui::Button button({0, 0, 34, 34});
    EXPECT_FALSE(ZELSetButtonImage(button, "no-such-picture"));
    EXPECT_EQ(button.imageForState(ui::ControlStateNormal), nullptr);
}

TEST(ImageNames, EveryDrawingHasInkAtTwiceItsPointSize) {
    for (const auto& name : ZELDrawnImageNames()) {
        auto image = ZELDrawImage(name, 2);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->scale(), 2) << name;
        EXPECT_GT(largestAlpha(*image), 0.5f) << name << " draws nothing";
    }
}

TEST(ImageNames, ButtonsShowTheirPictureFadedWhenDisabledAndDarkerWhenTouched) {
    ui::Button button({0, 0, 34, 34});
    ASSERT_TRUE(ZELSetButtonImage(button, "undo_toolbar"));
    auto normal = button.imageForState(ui::ControlStateNormal);
    auto disabled = button.imageForState(ui::ControlStateDisabled);
    auto touched = button.imageForState(ui::ControlStateHighlighted);
    ASSERT_TRUE(normal && disabled && touched);
    EXPECT_EQ(disabled->size(), normal->size());
    EXPECT_LT(largestAlpha(*disabled), 0.5f * largestAlpha(*normal));
    // Darker where the glyph has ink, nothing added where it has none.
    auto pixelsOf = [](const graphics::Image& image) {
        auto context = graphics::Context::makeBitmap(image.size(), image.scale(), true);
        context->drawImageTopDown(graphics::Rect({0, 0}, image.size()), image);
        return context;
    };
    auto n = pixelsOf(*normal), t = pixelsOf(*touched);
    int darker = 0;
    for (int y = 0; y < n->pixelHeight(); ++y)
        for (int x = 0; x < n->pixelWidth(); ++x) {
            const auto a = n->pixel(x, y), b = t->pixel(x, y);
            EXPECT_NEAR(a.alpha, b.alpha, 0.02f);
            if (a.alpha > 0.9f && b.red < a.red - 0.05f) ++darker;
        }
    EXPECT_GT(darker, 20);
}
