/*
 * Builds a settings screen from a JSON description: the rows are read in the constructor, turned
 * into controls in loadView and placed by layoutRows for the width at hand. A change made in a
 * control goes through setValueForKey, which checks it against its row, writes it to the user
 * defaults, posts a notification and refreshes the controls. The user defaults are the one source
 * of truth, with the description's default behind them, and refreshControls copies from there to
 * the screen. Rows, controls and stored values are tied together by key.
 */
#include "library/settings/ZELAppSettingsViewController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WidthLayoutView.h"

namespace {

constexpr float kMargin = 10;
constexpr float kFieldMinWidth = 120;  // a text field's least width beside its title
constexpr float kChoiceShare = 120;    // a choice's width per title where there is room
constexpr std::size_t kMaxTextBytes = 1024;

// A missing text comes back empty, so readDescription treats absent and empty alike: without a
// Type the row matches no kind, and without a Key a setting is dropped. The entry itself must not
// be null.
std::string textOf(const foundation::DictionaryPtr& entry, std::string_view key) {
    const std::string* text = entry->textForKey(key);
    return text ? *text : std::string();
}

// A setting's text: one line, bounded.
bool isAcceptableText(const std::string& text) {
    // The limit counts bytes, not characters, so text with multi-byte characters reaches it
    // sooner; 1024 bytes pass and 1025 do not. An empty text passes, which lets a setting be
    // cleared.
    if (text.size() > kMaxTextBytes) return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

}  // namespace

ZELAppSettingsViewController::ZELAppSettingsViewController(std::string descriptionPath) {
    // Read here rather than in loadView, so that valueForKey and setValueForKey know the rows
    // before the view is loaded. An empty path means the bundled description.
    readDescription(descriptionPath.empty() ? foundation::resourcesDirectory() + "/Settings.json" : descriptionPath);
    setTitle(foundation::localizedString("Settings"));
}

std::shared_ptr<ZELAppSettingsViewController> ZELAppSettingsViewController::initInAppSetting(
    ZELAppSettingsDelegate* delegate) {
    // The screen has to be owned by a shared pointer: loadView takes weak_from_this(), and without
    // an owner the width and defaults callbacks would find nothing to call.
    auto screen = std::make_shared<ZELAppSettingsViewController>();
    screen->setDelegate(delegate);
    screen->setShowCreditsFooter(false);
    return screen;
}

// The description is a bundle file, but read as outside input: unknown or malformed rows are
// left out.
void ZELAppSettingsViewController::readDescription(const std::string& path) {
    auto bytes = foundation::contentsOfFileAtPath(path);
    // A file that cannot be read, is not JSON or lacks the list leaves specifiers_ empty, and the
    // screen then comes up without rows.
    if (!bytes) return;
    auto root = foundation::cast<foundation::Dictionary>(
        foundation::jsonObjectFromString(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    auto rows = root ? root->objectForKeyAs<foundation::Array>("PreferenceSpecifiers") : nullptr;
    if (!rows) return;
    for (const auto& value : *rows) {
        auto entry = foundation::cast<foundation::Dictionary>(value);
        if (!entry) continue;
        Specifier row;
        const std::string type = textOf(entry, "Type");
        row.title = textOf(entry, "Title");
        row.key = textOf(entry, "Key");
        // Kept as it is, without a check against the row's kind. The casts in refreshControls deal
        // with a default of the wrong type: a toggle, for example, then shows off.
        row.defaultValue = entry->objectForKey("DefaultValue");
        if (type == "Group") {
            row.kind = Kind::Group;
        } else if (type == "Toggle") {
            row.kind = Kind::Toggle;
        } else if (type == "TextField") {
            row.kind = Kind::TextField;
        } else if (type == "MultiValue") {
            row.kind = Kind::MultiValue;
            auto titles = entry->objectForKeyAs<foundation::Array>("Titles");
            auto values = entry->objectForKeyAs<foundation::Array>("Values");
            // Titles and values are paired by position, so three titles with two values could not
            // be matched and the whole row is left out. So is a choice with nothing to choose.
            if (!titles || !values || titles->count() != values->count() || titles->count() == 0) continue;
            bool valid = true;
            for (std::size_t i = 0; i < titles->count() && valid; ++i) {
                auto title = titles->objectAtIndexAs<foundation::String>(i);
                auto number = values->objectAtIndexAs<foundation::Number>(i);
                // Values must be whole numbers because they are stored and compared as 64-bit
                // integers. One bad pair drops the row; skipping just that pair would offer an
                // incomplete choice.
                valid = title && number && number->isInteger();
                if (valid) {
                    row.titles.push_back(title->value());
                    row.values.push_back(number->longLongValue());
                }
            }
            if (!valid) continue;
        } else {
            continue;
        }
        // A group is only a heading and needs no key. Any other row is stored and looked up by its
        // key and would be unreachable without one.
        if (row.kind != Kind::Group && row.key.empty()) continue;
        specifiers_.push_back(std::move(row));
    }
}

const ZELAppSettingsViewController::Specifier* ZELAppSettingsViewController::specifierForKey(const std::string& key) const {
    // With duplicate keys the first row wins. The result points into specifiers_, so it must not
    // be kept across a change to that vector.
    for (const auto& row : specifiers_)
        if (row.kind != Kind::Group && row.key == key) return &row;
    return nullptr;
}

foundation::ObjectPtr ZELAppSettingsViewController::valueForKey(const std::string& key) const {
    // A stored value wins over the description's default, and is returned even for a key that has
    // no row. The result is null when there is neither.
    if (auto stored = foundation::UserDefaults::standardUserDefaults().objectForKey(key)) return stored;
    const Specifier* row = specifierForKey(key);
    return row ? row->defaultValue : nullptr;
}

bool ZELAppSettingsViewController::setValueForKey(const std::string& key, const foundation::ObjectPtr& value) {
    const Specifier* row = specifierForKey(key);
    if (!row || !value) return false;
    // The accepted value is built anew instead of storing the caller's object, so the defaults
    // hold one type per kind: a number 1 given to a toggle is stored as a boolean.
    foundation::ObjectPtr stored;
    switch (row->kind) {
        case Kind::Toggle: {
            auto number = foundation::cast<foundation::Number>(value);
            if (!number) return false;
            stored = foundation::boolean(number->boolValue());
            break;
        }
        case Kind::MultiValue: {
            auto number = foundation::cast<foundation::Number>(value);
            if (!number || !number->isInteger()) return false;
            const int64_t chosen = number->longLongValue();
            // Only a listed value is taken: with values 0, 1 and 2, a 5 is refused and the stored
            // value stays.
            if (std::find(row->values.begin(), row->values.end(), chosen) == row->values.end()) return false;
            stored = foundation::Number::numberWithLongLong(chosen);
            break;
        }
        case Kind::TextField: {
            auto text = foundation::cast<foundation::String>(value);
            if (!text || !isAcceptableText(text->value())) return false;
            stored = foundation::str(text->value());
            break;
        }
        // Not reached through specifierForKey, which passes over groups; it completes the switch.
        case Kind::Group: return false;
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stored before the notification goes out, so an observer that reads the defaults sees the new
    // value. The controls are refreshed last and so show what is stored after the observers have
    // run, even if one of them changed it again.
    defaults.setObject(stored, key);
    defaults.synchronize();
    auto name = foundation::String::make(key);
    foundation::NotificationCenter::defaultCenter().postNotificationName(settings::kAppSettingChanged, name.get(),
                                                                         foundation::Dictionary::make({{key, stored}}));
    refreshControls();
    return true;
}

// Null for a group, an unknown key, or before loadView has run. The screen keeps ownership, and
// the next loadView replaces the control.
ui::View* ZELAppSettingsViewController::controlForKey(const std::string& key) const {
    for (const auto& [rowKey, control] : controls_)
        if (rowKey == key) return control.get();
    return nullptr;
}

void ZELAppSettingsViewController::loadView() {
    const graphics::Rect screen = ui::Screen::mainScreen().bounds();
    // The scroll view belongs to this screen, so a strong pointer in its callback would be a
    // cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The rows are laid out again when the width changes.
    auto scroll = std::make_shared<ui::WidthLayoutView<ui::ScrollView>>(screen, [weak](float width) {
        if (auto self = weak.lock()) static_cast<ZELAppSettingsViewController&>(*self).layoutRows(width);
    });
    scroll->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    scroll->setBackgroundColor(graphics::Color::gray(0.93f));
    setView(scroll);
    // loadView may run again after the view was dropped; entries left from the earlier view would
    // be laid out and refreshed along with the new ones.
    controls_.clear();
    rows_.clear();

    for (const auto& row : specifiers_) {
        const std::string title = foundation::localizedString(row.title);
        if (row.kind == Kind::Group) {
            auto header = std::make_shared<ui::Label>();
            header->setText(title);
            header->setFont(graphics::Font::boldSystemFont(15));
            header->setTextColor(graphics::Color::gray(0.35f));
            header->setBackgroundColor(graphics::Color::clear());
            scroll->addSubview(header);
            // The header stands as both cell and label and there is no control, so layoutRows must
            // test for a group before it touches `control`.
            rows_.push_back({Kind::Group, header, header, nullptr});
            continue;
        }
        auto cell = std::make_shared<ui::View>();
        cell->setBackgroundColor(graphics::Color::white());
        cell->layer().setCornerRadius(6);
        scroll->addSubview(cell);
        auto label = std::make_shared<ui::Label>();
        label->setText(title);
        label->setFont(graphics::Font::boldSystemFont(16));
        label->setBackgroundColor(graphics::Color::clear());
        cell->addSubview(label);
        const std::string key = row.key;
        std::shared_ptr<ui::View> control;
        if (row.kind == Kind::Toggle) {
            auto toggle = std::make_shared<ui::Switch>(graphics::Rect(0, 0, 79, 27));
            toggle->addHandler(
                [this, key](ui::Control& sender) {
                    setValueForKey(key, foundation::boolean(static_cast<ui::Switch&>(sender).isOn()));
                },
                ui::ControlEventValueChanged);
            control = toggle;
        } else if (row.kind == Kind::MultiValue) {
            std::vector<std::string> titles;
            for (const auto& text : row.titles) titles.push_back(foundation::localizedString(text));
            auto choice = std::make_shared<ui::SegmentedControl>(titles);
            const std::vector<int64_t> values = row.values;
            choice->addHandler(
                [this, key, values](ui::Control& sender) {
                    const int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
                    // The segment index is the position in `values`: with values 10, 20 and 30,
                    // index 1 stores 20. A negative index means no selection and has to be ruled
                    // out before the conversion to an unsigned type.
                    if (index >= 0 && static_cast<std::size_t>(index) < values.size())
                        setValueForKey(key, foundation::Number::numberWithLongLong(values[static_cast<std::size_t>(index)]));
                },
                ui::ControlEventValueChanged);
            control = choice;
        } else {
            auto field = std::make_shared<ui::TextField>();
            field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
            field->setReturnKeyType(ui::ReturnKeyType::Done);
            field->addHandler(
                [this, key](ui::Control& sender) {
                    auto& text = static_cast<ui::TextField&>(sender);
                    auto current = foundation::cast<foundation::String>(valueForKey(key));
                    // Entering a field and leaving it unchanged neither writes to the defaults nor
                    // posts a notification. Without a stored or default text there is nothing to
                    // compare, and even an empty text is stored.
                    if (current && current->value() == text.text()) return;
                    // A refused text, too long or with a line break in it, is to give way to the
                    // stored one, which refreshControls writes into a field that no longer has the
                    // focus.
                    if (!setValueForKey(key, foundation::str(text.text()))) refreshControls();
                },
                ui::ControlEventEditingDidEnd);
            control = field;
        }
        cell->addSubview(control);
        controls_.emplace_back(key, control);
        rows_.push_back({row.kind, cell, label, control});
    }
    // layoutRows places the footer whenever this pointer is set, so a label from an earlier view
    // must not stay behind.
    credits_.reset();
    if (showCreditsFooter_) {
        credits_ = std::make_shared<ui::Label>();
        credits_->setText("Lumora Pro");
        credits_->setTextAlignment(graphics::TextAlignment::Center);
        credits_->setTextColor(graphics::Color::gray(0.5f));
        credits_->setBackgroundColor(graphics::Color::clear());
        scroll->addSubview(credits_);
    }
    layoutRows(screen.width());

    auto done = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
    done->setHandler([this](ui::BarButtonItem&) { doneAction(); });
    navigationItem().setRightBarButtonItem(done);
    refreshControls();

    // A value changed elsewhere (another screen, a switch that was put back) shows at once.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Shared by the observer and the block it queues, either of which may outlive this call. It
    // merges a burst of changes: while one refresh is waiting, further notifications return at
    // once.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    defaultsChanged_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        foundation::UserDefaultsDidChangeNotification, &defaults, [weak, pending](const foundation::Notification&) {
            if (pending->exchange(true)) return;
            foundation::DispatchQueue::mainQueue()->async([weak, pending] {
                // Cleared before the refresh, so a change that arrives during it queues another
                // one instead of being lost.
                pending->store(false);
                if (auto self = weak.lock()) static_cast<ZELAppSettingsViewController&>(*self).refreshControls();
            });
        });
}

// A title and its control share the row when both fit whole at this width; otherwise the
// title takes the row's width (wrapping when it must) and the control goes under it.
void ZELAppSettingsViewController::layoutRows(float width) {
    float y = kMargin;
    for (const Row& row : rows_) {
        if (row.kind == Kind::Group) {
            // A heading takes 44 points in all: 10 above, 24 for the text and 10 below. It is
            // indented by 20, in line with the titles inside the cells.
            row.cell->setFrame({2 * kMargin, y + kMargin, width - 4 * kMargin, 24});
            y += 24 + 2 * kMargin;
            continue;
        }
        const float cellWidth = width - 2 * kMargin;
        // At a width of 320 the cell is 300 wide and 280 remain inside its margins. The lower
        // bound keeps a very narrow view from giving negative widths.
        const float inner = std::max(0.f, cellWidth - 2 * kMargin);
        // Rounded up, so that a fraction of a point does not cut the title short.
        const float titleWidth = std::ceil(row.label->font().sizeOfString(row.label->text()).width);
        const graphics::Size controlSize = row.control->bounds().size;
        // The least width the control can do with: its own size for a toggle, its natural width
        // for a choice, a fixed minimum for a text field.
        float need = kFieldMinWidth;
        if (row.kind == Kind::Toggle) need = controlSize.width;
        if (row.kind == Kind::MultiValue) need = std::ceil(row.control->sizeThatFits({}).width);
        float height = kRowHeight;
        // With 280 inside, a title of 100 beside a text field needs 100 + 10 + 120 = 230 and
        // shares the row; a title of 160 needs 290, so the field goes under it.
        if (titleWidth + kMargin + need <= inner) {
            row.label->setNumberOfLines(1);
            row.label->setFrame({kMargin, 0, titleWidth, kRowHeight});
            const float room = inner - titleWidth - kMargin;
            if (row.kind == Kind::Toggle) {
                row.control->setFrame({cellWidth - kMargin - controlSize.width, std::floor((kRowHeight - controlSize.height) / 2),
                                       controlSize.width, controlSize.height});
            } else if (row.kind == Kind::MultiValue) {
                auto& choice = static_cast<ui::SegmentedControl&>(*row.control);
                // Aims at 120 per segment, but not less than the titles need nor more than the
                // room left. Three segments that need 200 get 360 in a room of 400, and 250 in a
                // room of 250.
                const float choiceWidth = std::min(room, std::max(need, kChoiceShare * static_cast<float>(choice.numberOfSegments())));
                row.control->setFrame({cellWidth - kMargin - choiceWidth, 6, choiceWidth, kRowHeight - 12});
            } else {
                row.control->setFrame({cellWidth - kMargin - room, 7, room, kRowHeight - 14});
            }
        } else {
            // Zero lines means as many as needed. It is set before the measuring below, which
            // would otherwise size the title for the line limit of an earlier pass; the huge
            // height leaves the width as the only bound.
            row.label->setNumberOfLines(0);
            const float titleHeight = std::max(24.f, row.label->sizeThatFits({inner, 100000}).height);
            row.label->setFrame({kMargin, 6, inner, titleHeight});
            // A title one line high takes 24, so the control starts at 6 + 24 + 4 = 34. A toggle
            // 27 high then makes the row 34 + 27 + 8 = 69.
            const float top = 6 + titleHeight + 4;
            if (row.kind == Kind::Toggle) {
                row.control->setFrame({cellWidth - kMargin - controlSize.width, top, controlSize.width, controlSize.height});
                height = top + controlSize.height + 8;
            } else {
                row.control->setFrame({kMargin, top, inner, kRowHeight - 12});
                height = top + kRowHeight - 12 + 6;
            }
        }
        row.cell->setFrame({kMargin, y, cellWidth, height});
        // The extra point leaves a thin gap between neighbouring cells.
        y += height + 1;
    }
    if (credits_) {
        credits_->setFrame({2 * kMargin, y + kMargin, width - 4 * kMargin, 24});
        y += 24 + kMargin;
    }
    // By now y is the lower end of the last row, so the content height follows the wrapping at
    // this width.
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(view())) scroll->setContentSize({width, y + kMargin});
}

void ZELAppSettingsViewController::viewWillAppear(bool) { refreshControls(); }

void ZELAppSettingsViewController::refreshControls() {
    // Before loadView the list is empty and this does nothing, which is why setValueForKey can
    // call it at any time.
    for (const auto& [key, control] : controls_) {
        const Specifier* row = specifierForKey(key);
        if (!row) continue;
        auto value = valueForKey(key);
        if (auto* toggle = dynamic_cast<ui::Switch*>(control.get())) {
            auto number = foundation::cast<foundation::Number>(value);
            toggle->setOn(number && number->boolValue());
        } else if (auto* choice = dynamic_cast<ui::SegmentedControl*>(control.get())) {
            auto number = foundation::cast<foundation::Number>(value);
            // A missing value, or one that is not a number, counts as 0 and selects the segment
            // whose value is 0, if there is one. With values 0, 1 and 2, a stored 7 matches
            // nothing and leaves no segment selected.
            const int64_t current = number ? number->longLongValue() : 0;
            auto at = std::find(row->values.begin(), row->values.end(), current);
            choice->setSelectedSegmentIndex(at == row->values.end() ? -1 : static_cast<int>(at - row->values.begin()));
        } else if (auto* field = dynamic_cast<ui::TextField*>(control.get())) {
            auto text = foundation::cast<foundation::String>(value);
            // A field being typed in is left alone; otherwise a change to some other setting would
            // overwrite the unfinished text.
            if (!field->isFirstResponder()) field->setText(text ? text->value() : std::string());
        }
    }
}

void ZELAppSettingsViewController::doneAction() {
    // A text being typed is kept first.
    for (const auto& [key, control] : controls_)
        if (control->isFirstResponder()) control->resignFirstResponder();
    // Told last, since giving up the focus ends the editing and the field's handler then stores
    // its text. The delegate may close the screen in this call.
    if (delegate_) delegate_->settingsViewControllerDidEnd(*this);
}
