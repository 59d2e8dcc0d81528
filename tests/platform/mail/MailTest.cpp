#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/mail/EMLWriter.h"
#include "platform/mail/MailHandoff.h"
#include "platform/mail/MailMessage.h"
#include "support/FakeProgram.h"
#include "support/TestSupport.h"

namespace {

// Runs Python's email package over the file; answers what it prints.
std::string pythonReads(const std::string& emlPath, const std::string& attachmentOut) {
    std::string script =
        "import email, email.policy, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "print('to=' + str(m['To']))\n"
        "print('cc=' + str(m['Cc']))\n"
        "print('bcc=' + str(m['Bcc']))\n"
        "print('subject=' + repr(str(m['Subject'])))\n"
        "parts = list(m.iter_parts())\n"
        "print('body=' + parts[0].get_content())\n"
        "print('type=' + parts[1].get_content_type())\n"
        "print('name=' + parts[1].get_filename())\n"
        "open(sys.argv[2], 'wb').write(parts[1].get_payload(decode=True))\n";
    std::string scriptPath = testsupport::makeTempDirectory("py") + "/read.py";
    std::ofstream(scriptPath) << script;
    std::string command = "python3 '" + scriptPath + "' '" + emlPath + "' '" + attachmentOut + "'";
    return testsupport::commandOutput(command);
}

std::string binaryFile(const std::string& folder) {
    std::string path = folder + "/data.pdf";
    std::string bytes = "%PDF-1.4\n";
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 131) & 0xFF));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(MailMessageTest, OutsideTextIsMadeSafe) {
    struct Address {
        const char* text;
        bool valid;
    } addresses[] = {
        {"a@x", true}, {"first.last+tag@example.org", true}, {"-a@x", false}, {"a@-x", false},
        {"a b@x", false}, {"a@x\r\nBcc: d@w", false}, {"<a@x>", false}, {"a@x,b@y", false},
        {"@x", false}, {"a@", false}, {"a..b@x", true}, {"a@x..y", false}, {"\"q\"@x", false},
    };
    for (const auto& a : addresses) EXPECT_EQ(mail::isValidAddress(a.text), a.valid) << a.text;

    EXPECT_EQ(mail::headerSafe(std::string("Hi\r\nBcc: d@w\0x", 15)), "HiBcc: d@wx");
    EXPECT_EQ(mail::splitAddresses(" a@x, b@y;;c@z ,"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_EQ(mail::htmlEscape("<img src=\"x\">&'\nnext"), "&lt;img src=&quot;x&quot;&gt;&amp;&#39;<br>next");
    EXPECT_EQ(mail::htmlToText("&lt;img src=http://t&gt;<br>Sent from <b>Lumora</b> &#174; &amp;c&unknown;"),
              "<img src=http://t>\nSent from Lumora \xC2\xAE &c&unknown;");
}

TEST(MailMessageTest, EMLFileParsesAndHoldsTheAttachmentByteForByte) {
    std::string folder = testsupport::makeTempDirectory("eml");
    mail::Message message;
    message.to = {"a@x", "not an address"};
    message.cc = {"b@y"};
    message.bcc = {"c@z"};
    message.subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 a long subject that needs more than one encoded word to hold it\r\nBcc: d@w";
    message.htmlBody = "&lt;b&gt;text&lt;/b&gt;<br>Sent from Lumora Pro";
    message.attachments = {{binaryFile(folder), "R\xC3\xA9sum\xC3\xA9 \"final\".pdf", "application/pdf"}};
    std::string eml = folder + "/out.eml";
    ASSERT_TRUE(mail::writeEML(message, eml));
    std::string text = testsupport::readFile(eml);
    EXPECT_EQ(text.find("\nBcc: d@w"), std::string::npos);
    EXPECT_EQ(text.find("not an address"), std::string::npos);

    std::string out = pythonReads(eml, folder + "/attachment");
    EXPECT_NE(out.find("to=a@x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cc=b@y\n"), std::string::npos);
    EXPECT_NE(out.find("bcc=c@z\n"), std::string::npos);
    EXPECT_NE(out.find("subject='Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 a long subject that needs more than one encoded word "
                       "to hold itBcc: d@w'\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("body=&lt;b&gt;text&lt;/b&gt;<br>Sent from Lumora Pro"), std::string::npos);
    EXPECT_NE(out.find("type=application/pdf\nname=R\xC3\xA9sum\xC3\xA9 \"final\".pdf\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(folder + "/attachment"), testsupport::readFile(message.attachments[0].path));

    message.attachments[0].path = folder + "/missing.pdf";
    EXPECT_FALSE(mail::writeEML(message, folder + "/none.eml"));
    EXPECT_FALSE(foundation::fileExistsAtPath(folder + "/none.eml"));
}

TEST(MailHandoffTest, SendsThroughXdgEmailOrSavesAMessageFile) {
    testsupport::ManualClock clock;
    std::string folder = testsupport::makeTempDirectory("handoff");
    mail::Message message;
    message.to = {"a@x"};
    message.cc = {"b@y"};
    message.bcc = {"c@z"};
    message.subject = "Report";
    message.htmlBody = "Body &lt;1&gt;<br>line";
    message.attachments = {{binaryFile(folder), "data.pdf", "application/pdf"}};
    {
        testsupport::FakeProgram xdgEmail("xdg-email", 0);
        std::optional<mail::HandoffResult> result;
        mail::handOff(message, [&](const mail::HandoffResult& r) { result = r; });
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->handedToMailProgram);
        EXPECT_TRUE(result->savedPath.empty());
        EXPECT_EQ(xdgEmail.arguments(),
                  (std::vector<std::string>{"--utf8", "--cc", "b@y", "--bcc", "c@z", "--subject", "Report", "--body",
                                            "Body <1>\nline", "--attach", message.attachments[0].path, "a@x"}));
    }
    {
        testsupport::FakeProgram xdgEmail("xdg-email", 3);  // no mail program set up
        std::optional<mail::HandoffResult> result;
        mail::handOff(message, [&](const mail::HandoffResult& r) { result = r; });
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->handedToMailProgram);
        EXPECT_EQ(result->savedPath, foundation::documentsDirectory() + "/Report.eml");
        EXPECT_TRUE(foundation::fileExistsAtPath(result->savedPath));
        EXPECT_EQ(mail::freeMessagePath(foundation::documentsDirectory(), "Report"),
                  foundation::documentsDirectory() + "/Report (1).eml");
        EXPECT_EQ(mail::freeMessagePath(folder, "../../x/y"), folder + "/_.._x_y.eml");
    }
}
