#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "library/grid/ZELThumbView.h"

namespace {

struct Report {
    bool root;
    std::string title;
    int count;
    friend bool operator==(const Report&, const Report&) = default;
};

class List : public gridtest::Home, public ZELThumbViewDelegate {
protected:
    void SetUp() override {
        Home::SetUp();
        work = makeFolder(root, "Work", 30);
        deep = makeFolder(work, "Deep", 20);
        makeFolder(root, "Private", 10);
        makeDocument(root, "annual report", std::nullopt, 300);
        makeDocument(root, "Budget", std::nullopt, 100);
        makeDocument(work, "Report draft", std::nullopt, 50);
        makeDocument(deep, "old REPORT", std::nullopt, 40);
        const std::string broken = makeDocument(root, "Broken", std::nullopt, 500);
        ASSERT_TRUE(foundation::writeFileAtomically(broken + "/Document.pdf", std::vector<uint8_t>{'%', 'P', 'D', 'F'}));
        setAge(broken, 500);
        setAge(work, 30);  // its contents made it new again
    }
    std::shared_ptr<ZELThumbView> make(int type = ZELLibraryListDocuments) {
        auto view = ZELThumbView::make(graphics::Rect(0, 0, 768, 980), type);
        view->setDelegate(this);
        return view;
    }
    static std::vector<std::string> names(const std::vector<ZELEntityFilePtr>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f->fileName());
        return out;
    }
    void settle(ZELThumbView& view) {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view.isLoadingData(); }));
        clock->advance(0.5);  // the slide
    }
    void ZELThumbViewOnGoingFolder(ZELThumbView&, bool root, const std::string& title, int count) override {
        reports.push_back({root, title, count});
    }
    void ZELThumbViewOnReadingPDFFile(ZELThumbView*, const ZELEntityFilePtr& file) override { opened.push_back(file); }
    void ZELThumbViewUpdateNumberOfSelectedFiles(int count) override { selected = count; }

    std::string work, deep;
    std::vector<Report> reports;
    std::vector<ZELEntityFilePtr> opened;
    int selected = -1;
};

TEST_F(List, FolderStackSlidesInAndOut) {
    auto view = make();
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"annual report", "Broken", "Budget", "Private", "Work"}));
    EXPECT_EQ(view->gridView()->numberOfItems(), 5);
    view->goBackFolder();  // at the root: nothing
    EXPECT_TRUE(reports.empty());

    view->goNextDocumentListWithRootID(work, "Work");
    EXPECT_EQ(view->subviews().size(), 2u);  // both grids while the new one slides in
    view->goNextDocumentListWithRootID(deep, "Deep");  // ignored while listing
    settle(*view);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Deep", "Report draft"}));
    view->goNextDocumentListWithRootID(deep, "Deep");
    settle(*view);
    EXPECT_EQ(view->getCurrentRootTitle(), "Deep");
    EXPECT_EQ(view->getPreviousFolderTitle(), "Work");
    view->goBackFolder();
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Deep", "Report draft"}));  // restored at once
    settle(*view);
    view->goBackFolder();
    settle(*view);
    EXPECT_TRUE(view->isRootFolder());
    EXPECT_EQ(reports, (std::vector<Report>{{false, "Work", 0}, {false, "Deep", 0}, {false, "Work", 2}, {true, "Documents", 5}}));
    EXPECT_EQ(view->subviews().size(), 1u);  // the grids slid out are gone
}

TEST_F(List, AStaleListingIsDropped) {
    auto view = make();
    view->goNextDocumentListWithRootID(work, "Work");
    view->resetData();  // before the listing of Work arrived
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    clock->advance(0.5);
    EXPECT_TRUE(view->isRootFolder());
    EXPECT_EQ(view->getCountOfFiles(), 5);
    EXPECT_EQ(reports.back(), (Report{true, "Documents", 5}));
    // And navigation works again afterwards.
    view->goNextDocumentListWithRootID(work, "Work");
    settle(*view);
    EXPECT_EQ(view->getCountOfFiles(), 2);
}

TEST_F(List, SortAndSearchFollowTheStore) {
    auto view = make();
    view->changeSortType(ZELSortOrderLastModified);
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Private", "Work", "Budget", "annual report", "Broken"}));
    view->filterDocumentBySearchString("  report\n");
    EXPECT_EQ(names(view->data()), names(manager->searchFilesWithKeyword("report", root, ZELSortOrderLastModified)));
    EXPECT_EQ(view->getCountOfFiles(), 3);
    view->cancelSearching();
    EXPECT_EQ(view->getCountOfFiles(), 5);
}

TEST_F(List, OpeningChecksRecordsAndReorders) {
    auto view = make();
    auto find = [&](const std::string& name) {
        for (const auto& f : view->data())
            if (f->fileName() == name) return f;
        return ZELEntityFilePtr();
    };
    view->openFile(find("Broken"), nullptr);  // its PDF does not open
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), "The PDF file is invalid or corrupted");
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(manager->getAllRecentFiles().empty());

    view->openFile(find("Budget"), nullptr);
    view->openFile(find("annual report"), nullptr);
    ASSERT_EQ(opened.size(), 2u);
    auto recent = make(ZELLibraryListRecent);
    EXPECT_EQ(names(recent->data()), (std::vector<std::string>{"annual report", "Budget"}));
    recent->openFile(recent->data()[1], nullptr);
    EXPECT_EQ(names(recent->data()), (std::vector<std::string>{"Budget", "annual report"}));
    EXPECT_EQ(opened.back()->fileName(), "Budget");
    view->clearAllRecentFiles();  // the Documents list ignores it
    EXPECT_EQ(manager->getAllRecentFiles().size(), 2u);
    recent->clearAllRecentFiles();
    EXPECT_EQ(recent->getCountOfFiles(), 0);
    EXPECT_TRUE(manager->getAllRecentFiles().empty());
}

TEST_F(List, SelectionModeMarksAndCounts) {
    auto view = make();
    view->setEditing(true);
    view->gridView()->layoutIfNeeded();
    auto content = [&](int i) {
        return dynamic_cast<ZELThumbItemView*>(view->gridView()->cellForItemAtIndex(i)->contentView().get());
    };
    view->thumbItemViewOnSelect(*content(1), 1);
    view->thumbItemViewOnSelect(*content(2), 2);
    EXPECT_EQ(selected, 2);
    EXPECT_FALSE(content(1)->imageSelect()->isHidden());
    view->thumbItemViewOnSelect(*content(1), 1);
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(content(1)->imageSelect()->isHidden());
    view->didTapOnItemAtIndex(*view->gridView(), 2);  // selection mode opens nothing
    clock->advance(0.5);
    EXPECT_TRUE(opened.empty());
    view->setEditing(false);
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(content(2)->imageSelect()->isHidden());
}

}  // namespace
