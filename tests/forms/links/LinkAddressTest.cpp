/*
 * Runs address texts through ZELClassifyLinkAddress, which sorts them into web, mail or refused,
 * then checks ZELURLScheme alone.
 */
#include <gtest/gtest.h>

#include "forms/links/ZELLinkAddress.h"

TEST(LinkAddress, OnlyWebAndMailSchemesAsParsed) {
    using K = ZELLinkAddressKind;
    struct Case {
        const char* text;
        K kind;
        const char* url;
    } cases[] = {
        {"https://example.com/a?b=1", K::Web, "https://example.com/a?b=1"},
        {" HTTP://Example.com ", K::Web, "http://Example.com"},
        {"www.example.com/page", K::Web, "http://www.example.com/page"},
        {"MailTo:a@example.com?cc=b@example.com", K::Mail, "mailto:a@example.com?cc=b@example.com"},
        {"file:///etc/passwd", K::Refused, ""},
        {"javascript:alert(1)", K::Refused, ""},
        {" JavaScript:alert(1)", K::Refused, ""},
        {"httpx://example.com", K::Refused, ""},
        {"data:text/html,hi", K::Refused, ""},
        {"tel:+123", K::Refused, ""},
        {"http:///etc/passwd", K::Refused, ""},
        {"https://", K::Refused, ""},
        {"http://exa\nmple.com", K::Refused, ""},
        {"", K::Refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ZELLinkAddress address = ZELClassifyLinkAddress(c.text);
        EXPECT_EQ(address.kind, c.kind);
        // A refused row's url is not compared.
        if (c.kind != K::Refused) { EXPECT_EQ(address.url, c.url); }
    }
    // A digit may follow in a scheme but not open it, and without a colon there is none.
    EXPECT_EQ(ZELURLScheme("x-y+z.1:rest"), "x-y+z.1");
    EXPECT_EQ(ZELURLScheme("1abc:rest"), "");
    EXPECT_EQ(ZELURLScheme("no scheme here"), "");
}
