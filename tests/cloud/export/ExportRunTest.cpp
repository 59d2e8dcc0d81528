/*
 * Takes the export sheet from a choice to its result, then checks the files written, their names
 * and the alerts raised. A typical test imports small PDFs, presents a sheet for a service, calls
 * one of its choose methods and spins the main run loop until recorder.results fills. Questions
 * and password prompts have to be answered before that wait, since the run stands still at them. A
 * document that fails is left out and named in an alert, while the result still arrives with
 * whatever could be written. The recorder is shared between rounds, so loops clear it before
 * presenting the next sheet. The last test checks file naming alone, without a sheet.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "ExportScreensTest.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "cloud/ZELSharing.h"
#include "cloud/export/ZELExportRun.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "platform/foundation/UserDefaults.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELManagedDocument.h"
#include "support/PDFObjects.h"

namespace {

using namespace exporttest;

// A red square annotation 200 points wide and 150 high. It carries no appearance stream, and its
// top edge at y 650 stays below the text that annotatedPDF puts at y 700.
const std::string kSquare = "<< /Type /Annot /Subtype /Square /Rect [100 500 300 650] /C [1 0 0] >>";

// One page with both page content and an annotation, so that annotated and flattened exports have
// something beyond the plain text to carry over.
std::string annotatedPDF(const std::string& text) {
    return testpdf::build({{.content = testpdf::textAt(72, 700, text), .annots = {kSquare}}});
}

class ExportRun : public Screens {};

// The test answers in the order of the items: the question for Locked, its password twice, then
// the question for NoPrint. The two named Same ask nothing, and Missing shows up as an alert at
// the end.
TEST_F(ExportRun, FiveDocumentsGiveTheStoresExportsAndNameTheOnesLeftOut) {
    // One locked with a password, one that forbids printing, two of one name, one without its PDF.
    std::string folder = testsupport::makeTempDirectory("five");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", annotatedPDF("Plain")));
    ASSERT_TRUE(shell("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/Locked.pdf"));
    // An empty user password lets the file open without a prompt while its permissions still
    // forbid printing. This document therefore raises a question but no password prompt, unlike
    // Locked.pdf, which needs "user" to open.
    ASSERT_TRUE(shell("qpdf --encrypt '' owner 256 --print=none -- " + folder + "/plain.pdf " + folder + "/NoPrint.pdf"));
    auto locked = importFile(folder + "/Locked.pdf");
    auto noPrint = importFile(folder + "/NoPrint.pdf");
    auto same1 = importBytes("Same", annotatedPDF("first"));
    auto same2 = importBytes("Same", annotatedPDF("second"));
    auto missing = importBytes("Missing", annotatedPDF("gone"));
    ASSERT_TRUE(locked && noPrint && same1 && same2 && missing);
    // The clash of names has to exist at export time, because the target names come from the
    // display names.
    same2->setFileName("Same");  // both show the same display name
    // The PDF is removed after the import, so the record is still valid when the sheet gets it and
    // the failure comes up inside the run.
    ASSERT_TRUE(foundation::removeItemAtPath(missing->pdfFilePath()));

    auto sheet = presentSheet(ZELSharingServiceOpenIn, {locked, noPrint, same1, same2, missing});
    sheet->annotatedChoose();
    ASSERT_TRUE(sheet->progressPanel() && sheet->progressPanel()->isShowing());

    auto restricted = waitForAlert("Locked");
    ASSERT_TRUE(restricted);
    EXPECT_EQ(restricted->message(), foundation::localizedString("PDF is encrypted. Exporting file may be unsuccessful.\n") +
                                         foundation::localizedString("Do you want to continue exporting this file?"));
    restricted->selectButtonAtIndex(0);  // YES
    ASSERT_TRUE(answerPrompt("wrong"));
    ASSERT_TRUE(answerPrompt("user"));   // asked again for the same document
    auto noPrintAlert = waitForAlert("NoPrint");
    ASSERT_TRUE(noPrintAlert);
    noPrintAlert->selectButtonAtIndex(0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
    ASSERT_TRUE(waitForAlert("Missing"));
    EXPECT_NE(waitForAlert("Missing")->message().find("could not be exported"), std::string::npos);

    const ZELSharingResult& result = recorder.results.front();
    // Five documents went in and one had no PDF, which leaves four. One failure neither stops the
    // run nor holds back its result.
    ASSERT_EQ(result.files.size(), 4u);
    const std::string runFolder = sheet->run()->folder();
    std::vector<std::string> expected{"Locked.pdf", "NoPrint.pdf", "Same.pdf", "Same (1).pdf"};
    std::vector<std::string> written;
    // The files are compared in item order, which also fixes who gets the suffix: same1 takes
    // Same.pdf and same2, coming later, gets Same (1).pdf.
    for (const auto& file : result.files) written.push_back(ZELLibraryPath::lastPathComponent(file->filePath()));
    EXPECT_EQ(written, expected);
    // The listing is in name order, not item order: a space sorts before a full stop, so "Same
    // (1).pdf" precedes "Same.pdf". A folder that can't be read gives an empty list and fails
    // here.
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(runFolder).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"Locked.pdf", "NoPrint.pdf", "Same (1).pdf", "Same.pdf"}))
        << "nothing else is written";
    EXPECT_NE(runFolder.find("/tmp/ExportingTmp/"), std::string::npos);

    // Each file is the store's own annotated export of its document.
    std::vector<std::pair<ZELEntityFilePtr, std::optional<std::string>>> sources{
        {locked, "user"}, {noPrint, std::nullopt}, {same1, std::nullopt}, {same2, std::nullopt}};
    // The sources are in item order without the missing one, so index i means the same document in
    // sources, result.files and expected.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::string direct = testsupport::makeTempDirectory("direct") + "/direct.pdf";
        // 99 stands for "not returned yet". The wait below relies on the export not using it as a
        // status.
        std::atomic<int> status = 99;
        std::thread worker([&] {
            status = ZELFileManagerExport::exportPDFFileWithID(*manager, sources[i].first->path(), direct,
                                                               sources[i].second, nullptr);
        });
        // The export runs on a worker while this thread keeps its run loop turning. Joining
        // straight away would block the main thread, and with it any work that is handed to it.
        testsupport::spinMainRunLoopUntil([&] { return status != 99; }, 60);
        // The join comes before the assertion, because a failed ASSERT returns from the test and
        // destroying a thread that is still joinable ends the process.
        worker.join();
        ASSERT_EQ(status, ZELFileManagerExport::kWritten);
        // Two exports of one document differ in their IDs and dates, so those are taken out and
        // the remaining bytes must match exactly.
        EXPECT_EQ(withoutIDsAndDates(testsupport::readFile(result.files[i]->filePath())),
                  withoutIDsAndDates(testsupport::readFile(direct)))
            << expected[i];
    }
    // files[0] is Locked.pdf, and it must still open with the password the source had.
    EXPECT_TRUE(shell("qpdf --check --password=user '" + result.files[0]->filePath() + "'"));
    EXPECT_EQ(sheet->run()->password(), "") << "forgotten when the sheet closed";
}

// Only a flattened copy of an encrypted document loses its password, and only its question says so.
TEST_F(ExportRun, TheQuestionOfAFlattenedEncryptedCopySaysItLosesItsPassword) {
    std::string folder = testsupport::makeTempDirectory("enc");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", annotatedPDF("Plain")));
    ASSERT_TRUE(shell("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/Locked.pdf"));
    auto locked = importFile(folder + "/Locked.pdf");
    ASSERT_TRUE(locked);
    const std::string unprotected = "The flattened copy will not be password-protected.";
    // The same record goes through both forms, so the form chosen is the one thing that can change
    // the wording of the question.
    for (const bool flattened : {false, true}) {
        SCOPED_TRACE(flattened ? "flattened" : "annotated");
        // Without this the second round would find the first round's result and stop waiting at
        // once.
        recorder.results.clear();
        auto sheet = presentSheet(ZELSharingServiceOpenIn, {locked});
        if (flattened) sheet->flattenedChoose();
        else sheet->annotatedChoose();
        auto question = waitForAlert("Locked");
        ASSERT_TRUE(question);
        // Both sides are booleans, so this checks that the sentence is there for the flattened
        // copy and also that it is absent for the annotated one.
        EXPECT_EQ(question->message().find(unprotected) != std::string::npos, flattened) << question->message();
        question->selectButtonAtIndex(1);  // NO
        // Declining the sole document still ends the run with a result, so this wait finishes
        // although nothing was exported.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 60));
        hostController->dismissViewControllerAnimated(false);
    }
}

TEST_F(ExportRun, FormsAndSkips) {
    // With a umask of 022 a file created with mode 0666 ends up as 0644, and Alpha's stored file
    // is set to 0644 as well. The 0600 checked below must then come from the export itself, not
    // from the environment or a copied mode. The destructor restores the old mask even when an
    // ASSERT leaves the test early.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask022;
    auto a = importBytes("Alpha.PDF", annotatedPDF("A"));
    auto b = importBytes("Beta", annotatedPDF("B"));
    ASSERT_TRUE(a && b);
    ::chmod(a->pdfFilePath().c_str(), 0644);
    // A display name that already ends in .PDF keeps its spelling, while Beta has no extension and
    // becomes Beta.pdf.
    a->setFileName("Alpha.PDF");
    std::string folder = testsupport::makeTempDirectory("np");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", annotatedPDF("Plain")));
    ASSERT_TRUE(shell("qpdf --encrypt '' owner 256 --print=none -- " + folder + "/plain.pdf " + folder + "/NoPrint.pdf"));
    auto noPrint = importFile(folder + "/NoPrint.pdf");
    ASSERT_TRUE(noPrint);

    // The files are listed in item order. The name also picks the extra steps in the loop, so
    // renaming a case means changing the comparisons there too.
    struct Case {
        const char* name;
        std::function<void(ZELSharingOptionController&)> choose;
        std::vector<std::string> files;
        const char* alert;  // the alert that names the one left out; empty for none
    } cases[] = {
        // Original: a plain copy, no questions even for the protected file.
        {"original", [](ZELSharingOptionController& s) { s.originalChoose(); }, {"Alpha.PDF", "Beta.pdf", "NoPrint.pdf"}, ""},
        // Flattened: the protected file is confirmed, then refused and named.
        {"flattened", [](ZELSharingOptionController& s) { s.flattenedChoose(); }, {"Alpha.PDF", "Beta.pdf"}, "is not allowed to flatten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.results.clear();
        auto sheet = presentSheet(ZELSharingServicePrint, {a, b, noPrint});
        c.choose(*sheet);
        // The original form asks no question, so waiting for one in that round would fail the
        // test.
        if (std::string(c.name) == "flattened") {
            auto restricted = waitForAlert("NoPrint");
            ASSERT_TRUE(restricted);
            // Saying yes doesn't lift the restriction. NoPrint is still missing from the expected
            // files and is named in a second alert.
            restricted->selectButtonAtIndex(0);
        }
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
        std::vector<std::string> names;
        for (const auto& file : recorder.results[0].files) names.push_back(ZELLibraryPath::lastPathComponent(file->filePath()));
        EXPECT_EQ(names, c.files);
        for (const auto& file : recorder.results[0].files) {  // the user's alone
            struct stat st {};
            ASSERT_EQ(::stat(file->filePath().c_str(), &st), 0);
            // The mask 07777 strips the file type bits that stat returns and keeps the permission
            // and special bits, so 0600 also rules out setuid, setgid and sticky.
            EXPECT_EQ(st.st_mode & 07777, 0600u) << file->filePath();
        }
        if (std::string(c.name) == "original") {  // a byte copy of the stored file
            EXPECT_TRUE(librarytest::sameBytes(recorder.results[0].files[0]->filePath(), a->pdfFilePath()));
        }
        // An empty string starts with its terminating zero, so this is false for the original
        // form.
        if (*c.alert) {
            auto alert = waitForAlert(c.alert);
            ASSERT_TRUE(alert);
            EXPECT_NE(alert->message().find("NoPrint"), std::string::npos);
        }
        // Alerts left on screen could be picked up by a later waitForAlert that looks for the same
        // text.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        hostController->dismissViewControllerAnimated(false);
        ui::HeadlessHost::advance(1);
    }
}

// A flattened file that does not read back (an object of a page lost) is named with the reason
// and left out.
TEST_F(ExportRun, FlattenedFileThatDoesNotReadBackIsNamedWithTheReason) {
    auto damaged = importBytes("Damaged", annotatedPDF("D"));
    ASSERT_TRUE(damaged);
    // The source imports undamaged; the hook spoils the flattened file instead. It rewrites the
    // file just when blankFirstContents reports that it changed the bytes.
    ZELFileManagerExport::setFlattenedFileHookForTesting([](const std::string& path) {
        std::string bytes = testsupport::readFile(path);
        if (testpdf::blankFirstContents(bytes)) testpdf::write(path, bytes);
    });
    auto sheet = presentSheet(ZELSharingServicePrint, {damaged});
    sheet->flattenedChoose();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
    // The hook is static and would go on damaging later flattened exports, so it is taken out as
    // soon as the run has delivered its result.
    ZELFileManagerExport::setFlattenedFileHookForTesting(nullptr);
    // A result without files still arrives when the sole document fails, so callers have to cope
    // with an empty list.
    EXPECT_TRUE(recorder.results[0].files.empty());
    auto alert = waitForAlert("Damaged");
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("could not be exported"), std::string::npos) << alert->message();
    EXPECT_NE(alert->message().find("is missing"), std::string::npos) << alert->message();
}

// A file whose page tree lists one node under two parents; the reader's guard drops the second
// listing, so the document shows two pages and the writer, which sees that tree, cannot mend the
// listing it does not see. With a page deleted, the annotated file would show the kept page twice
// to readers that walk the tree: it does not read back, so it is named with the reason and left out.
TEST_F(ExportRun, AnnotatedFileWhoseTreeDoesNotReadBackIsNamedWithTheReason) {
    const auto text = [](const char* words) {
        return pdfobjects::stream("", std::string("BT /F1 24 Tf 72 700 Td (") + words + ") Tj ET");
    };
    // Objects are numbered by their place in this list: 1 is the catalog, 2 the root, 3 and 4 the
    // inner nodes, 5 and 6 the pages, 7 and 8 their contents, 9 the font. Node 3 is a kid of both
    // 2 and 4. The root's count of 4 adds up as 2 + 2, yet just two distinct pages exist.
    auto twice = importBytes(
        "Twice", pdfobjects::assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /MediaBox [0 0 612 792] "
                                       "/Resources << /Font << /F1 9 0 R >> >> >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 2 >>",
                                       "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
                                       "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>", text("Kept"), text("Deleted"),
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    ASSERT_TRUE(twice);
    // -1 means the worker is still busy, 0 that the document could not be opened, and a positive
    // number is its page count.
    std::atomic<int> pages = -1;
    std::thread worker([&] {
        auto document = manager->documentForReader(twice->path(), nullptr);
        if (document->synchronousOpen())
            if (auto pdf = document->openPDFFile()) {
                // The count is read before the deletion, so the test expects 2 although one page
                // is left afterwards. Page index 1 is the second page, the one reading "Deleted".
                const int count = pdf->pageCount();
                pdf->deletePage(1);
                pages = count;
            }
        document->closePDFFile();
        document->synchronousClose();
        // A failed open is turned into 0, which ends the wait at once and lets the check for 2
        // fail with a clear value instead of a timeout.
        if (pages < 0) pages = 0;
    });
    testsupport::spinMainRunLoopUntil([&] { return pages >= 0; }, 60);
    // The page count is stored before the document is closed, so the wait can end early. The join
    // makes sure the closing is done before the sheet exports the same record.
    worker.join();
    ASSERT_EQ(pages, 2);

    auto sheet = presentSheet(ZELSharingServiceOpenIn, {twice});
    sheet->annotatedChoose();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
    EXPECT_TRUE(recorder.results[0].files.empty());
    auto alert = waitForAlert("Twice");
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("could not be exported"), std::string::npos) << alert->message();
    EXPECT_NE(alert->message().find("page tree lists an object twice"), std::string::npos) << alert->message();
    // The fallback "?" differs from the expected empty list, so a folder that can't be read isn't
    // mistaken for an empty one.
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(sheet->run()->folder()).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});
}

// Files whose catalog leads to no page (/Pages null, missing, or an array) import, but no
// export can be made of them: both kinds are refused with the reason, and nothing is written.
TEST_F(ExportRun, AFileWithNoPageTheReaderFindsIsRefusedWithTheReason) {
    // This becomes object 2 and its content object 3. The page itself is well formed; what changes
    // between the cases is how the catalog refers to it. In PagesArray the reference is there, but
    // inside an array where a page tree node belongs.
    const std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /Contents 3 0 R >>";
    const std::string content = pdfobjects::stream("", "BT /F1 24 Tf 72 700 Td (Lost) Tj ET");
    const struct {
        const char* name;
        std::string catalog;
    } cases[] = {{"PagesNull", "<< /Type /Catalog /Pages null >>"},
                 {"PagesMissing", "<< /Type /Catalog >>"},
                 {"PagesArray", "<< /Type /Catalog /Pages [2 0 R] >>"}};
    for (const auto& c : cases) {
        auto record = importBytes(c.name, pdfobjects::assemble({c.catalog, page, content}));
        ASSERT_TRUE(record) << c.name;
        for (const bool flattened : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (flattened ? ", flattened" : ", annotated"));
            recorder.results.clear();
            auto sheet = presentSheet(ZELSharingServiceOpenIn, {record});
            if (flattened) sheet->flattenedChoose();
            else sheet->annotatedChoose();
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
            EXPECT_TRUE(recorder.results[0].files.empty());
            auto alert = waitForAlert(c.name);
            ASSERT_TRUE(alert);
            const std::string message = alert->message();
            // The line break belongs to the expected text: the reason follows the general sentence
            // on a line of its own.
            EXPECT_NE(message.find("could not be exported\n"), std::string::npos) << message;
            EXPECT_NE(message.find("no page"), std::string::npos) << message;
            // The next round waits for an alert with the same document name and would otherwise
            // find this one.
            alert->dismissWithClickedButtonIndex(0, false);
            EXPECT_EQ(foundation::contentsOfDirectoryAtPath(sheet->run()->folder()).value_or(std::vector<std::string>{"?"}),
                      std::vector<std::string>{});
            hostController->dismissViewControllerAnimated(false);
        }
    }
}

TEST_F(ExportRun, NoRecordsNoRunAndHandOffsWriteNothing) {
    auto sheet = presentSheet(ZELSharingServiceEmail, {});
    // With no items the choice starts nothing: there is no run, the panel exists but stays hidden,
    // and no result is recorded.
    sheet->annotatedChoose();
    EXPECT_FALSE(sheet->run());
    EXPECT_FALSE(sheet->progressPanel()->isShowing());
    EXPECT_TRUE(recorder.results.empty());
    hostController->dismissViewControllerAnimated(false);

    auto item = importBytes("Doc", annotatedPDF("x"));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // For these services the sheet passes the records on instead of writing files. The result is
    // there as soon as the choose call returns, which is why no run loop is spun before it is
    // checked.
    for (int service : {ZELSharingServiceITunes, ZELSharingServiceDropbox, ZELSharingServiceBox}) {
        recorder.results.clear();
        auto upload = presentSheet(service, {item});
        // The option is set to false before the choice, so the check further down shows whether
        // originalChoose switched it on.
        defaults.setBool(false, settings::kZELOutlineExportOption);
        upload->originalChoose();
        ASSERT_EQ(recorder.results.size(), 1u);
        EXPECT_EQ(recorder.results[0].items, std::vector<ZELEntityFilePtr>{item});
        EXPECT_EQ(recorder.results[0].sharingOption, 2);
        EXPECT_TRUE(recorder.results[0].files.empty());
        EXPECT_FALSE(upload->run());
        EXPECT_FALSE(defaults.boolForKey(settings::kZELOutlineExportOption)) << "Original leaves the option alone";
        // The sheet has closed itself by now, so the loop can present the next one without
        // dismissing anything.
        EXPECT_FALSE(hostController->presentedViewController()) << "dismissed";
    }
    auto titled = presentSheet(ZELSharingServiceGoogleDrive, {item});
    EXPECT_EQ(titled->title(), "Upload to Google Drive");
}

TEST_F(ExportRun, CancelStopsBetweenDocumentsAndKeepsTheSheet) {
    std::vector<ZELEntityFilePtr> items;
    for (int i = 0; i < 3; ++i) items.push_back(importBytes("Doc" + std::to_string(i), annotatedPDF("x")));
    auto sheet = presentSheet(ZELSharingServiceOpenIn, items);
    sheet->annotatedChoose();
    ASSERT_TRUE(sheet->run());
    // Cancelling comes straight after the choice, with no spin between. The document in hand may
    // still be finished, so zero or one file is accepted, but a second must not be started.
    sheet->cancelRun();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return sheet->run()->isFinished(); }, 60));
    EXPECT_LE(sheet->run()->written().size(), 1u);
    EXPECT_FALSE(sheet->progressPanel()->isShowing());
    // A cancelled run delivers no result. Its end shows in isFinished, and the sheet keeps the run
    // so that it can still be asked.
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_TRUE(hostController->presentedViewController()) << "the sheet stays up";

    // A new choice starts a new run in a folder of its own; the old one is removed.
    std::string oldFolder = sheet->run()->folder();
    // The old folder's path was copied beforehand, because after this call run() returns the new
    // run.
    sheet->originalChoose();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 60));
    EXPECT_EQ(recorder.results[0].files.size(), 3u);
    EXPECT_FALSE(foundation::fileExistsAtPath(oldFolder));
}

// A flattened export for Open-In, mail or printing, cancelled while it draws a page that takes
// minutes: the run ends at once, its drawing stops (the shared queue runs the next job), its folder
// holds no part of a file, and the next choice runs.
TEST_F(ExportRun, CancelStopsAFlattenedExportsDrawingAndTheNextRunStarts) {
    auto item = importBytes("Endless", testpdf::endlessDrawing());
    ASSERT_TRUE(item);
    auto sheet = presentSheet(ZELSharingServiceOpenIn, {item});
    sheet->flattenedChoose();
    ASSERT_TRUE(sheet->run());
    // The annotated half is done: the page is being drawn.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return sheet->progressPanel()->value() >= 0.5f; }, 60));
    sheet->cancelRun();
    // The limit is far shorter than the drawing would take, so finishing within it shows that the
    // run didn't wait for the page.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return sheet->run()->isFinished(); }, 20))
        << "the drawing goes on";
    // The block may run after the test has given up waiting. It holds its own share of the flag,
    // so it doesn't write to a local that is gone.
    auto queueFree = std::make_shared<std::atomic<bool>>(false);
    // This job gets its turn once the cancelled drawing has let go of the queue, which a finished
    // run alone would not prove.
    ZELOperationQueue::queueNormalPriorityBlock([queueFree] { *queueFree = true; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return queueFree->load(); }, 20));
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(sheet->run()->folder()).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});
    EXPECT_TRUE(recorder.results.empty());

    sheet->originalChoose();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 60));
    EXPECT_EQ(recorder.results[0].files.size(), 1u);
}

// A form no window has shown: its document script (an alert, a value put in) runs neither when
// the export worker builds its form nor later on the main thread; the field is written with its
// value as stored, in the text its own format script shows for it, as a window shows it.
TEST_F(ExportRun, TheExportRunsNoScriptOfTheDocument) {
    // The script would leave two traces: an alert text and the value 99 in the field. The doubled
    // backslashes reach the PDF as single ones, which escape the parentheses inside its literal
    // string.
    const std::string opened = "app.alert\\('opened'\\); getField\\('amount'\\).value = '99';";
    // By place in the list, 3 is the form, 4 the page, 5 the field with its widget, and 6 the
    // font. The field has a stored value but no appearance, so its text must be made during the
    // export. Its format script asks for two decimals, comma grouping and a leading dollar sign,
    // which turns 1234.5 into $1,234.50.
    auto item = importBytes(
        "Amount", pdfobjects::assemble({
                      "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R "
                      "/Names << /JavaScript << /Names [(open) << /S /JavaScript /JS (" + opened + ") >>] >> >> >>",
                      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                      "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 18 Tf 0 g) >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1234.5) /Rect [72 500 312 540] /P 4 0 R "
                      "/DA (/Helv 18 Tf 0 g) /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\);) >> >> >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  }));
    ASSERT_TRUE(item);
    std::vector<std::string> alerts;
    ZELFormJavaScriptEngine::setAlertHandler([&alerts](const std::string& message) { alerts.push_back(message); });
    auto sheet = presentSheet(ZELSharingServiceOpenIn, {item});
    sheet->annotatedChoose();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !recorder.results.empty(); }, 120));
    // The condition is never true, so this spins for the full time and gives a late alert the
    // chance to show up.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);  // anything queued on the main thread
    // The handler refers to the local list of alerts and must not outlive it.
    ZELFormJavaScriptEngine::setAlertHandler(nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{});
    ASSERT_EQ(recorder.results[0].files.size(), 1u);
    const std::string exported = recorder.results[0].files[0]->filePath();
    // Two separate readers extract the text, so the check doesn't hang on how one of them treats
    // form fields.
    for (const std::string& read : {capture("mutool draw -q -F txt -o - '" + exported + "'"), capture("pdftotext '" + exported + "' -")}) {
        EXPECT_NE(read.find("$1,234.50"), std::string::npos) << read;
        // The digits 99 don't occur in $1,234.50, so finding them would mean the script had
        // replaced the value.
        EXPECT_EQ(read.find("99"), std::string::npos) << read;
    }
}

TEST(ExportRunNames, TargetNames) {
    std::string folder = testsupport::makeTempDirectory("names");
    // The rules under test: an existing .pdf ending is kept whatever its case, a slash becomes an
    // underscore so that the name stays inside the folder, ".." gives way to Document, and another
    // extension is kept with .pdf added.
    struct Case {
        const char* display;
        const char* file;
    } cases[] = {{"Report", "Report.pdf"}, {"Report.PDF", "Report.PDF"}, {"a/b", "a_b.pdf"},
                 {"..", "Document.pdf"}, {"Notes.txt", "Notes.txt.pdf"}};
    // targetPathFor doesn't create the file, so the folder stays empty and no case here gets a
    // number.
    for (const auto& c : cases)
        EXPECT_EQ(ZELExportRun::targetPathFor(folder, c.display), folder + "/" + c.file) << c.display;
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next name is asked for.
    std::ofstream(folder + "/Report.pdf") << "x";
    std::ofstream(folder + "/Report (1).pdf") << "x";
    // Report.pdf and Report (1).pdf are both taken, so the first free number is 2.
    EXPECT_EQ(ZELExportRun::targetPathFor(folder, "Report"), folder + "/Report (2).pdf");
}

}  // namespace
