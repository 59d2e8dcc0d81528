/*
 * Checks which drawer the factory picks for an annotation, by building small dictionaries and
 * comparing the class name that the returned drawer reports, with null expected for kinds that get
 * no drawer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageview/drawers/DrawerTestSupport.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"

using drawertest::annot;

TEST(DrawerFactoryTest, PicksTheDrawerOfEachKind) {
    struct Case {
        const char* dict;
        const char* drawer;  // null: none
    };
    // Subtype alone does not decide: a Text annotation gets the sticky note drawer, but the same
    // one with an IRT entry is a reply and gets none.
    const Case cases[] = {
        {"<< /Subtype /Ink >>", "ZELInkDrawer"},
        {"<< /Subtype /Square >>", "ZELSquareAndCycleDrawer"},
        {"<< /Subtype /Circle >>", "ZELSquareAndCycleDrawer"},
        {"<< /Subtype /Highlight >>", "ZELTextMarkUpDrawer"},
        {"<< /Subtype /Squiggly >>", "ZELTextMarkUpDrawer"},
        {"<< /Subtype /Line >>", "ZELLineDrawer"},
        {"<< /Subtype /Polygon >>", "ZELPolygonAndPolylineDrawer"},
        {"<< /Subtype /PolyLine >>", "ZELPolygonAndPolylineDrawer"},
        {"<< /Subtype /FreeText >>", "ZELFreeTextDrawer"},
        {"<< /Subtype /Text >>", "ZELStickyNoteDrawer"},
        {"<< /Subtype /Stamp >>", "ZELStampDrawer"},
        {"<< /Subtype /Sound >>", "ZELSoundDrawer"},
        {"<< /Subtype /Link >>", "ZELLinkDrawer"},
        {"<< /Subtype /Text /IRT 5 >>", nullptr},
        {"<< /Subtype /Popup >>", nullptr},
        {"<< /Subtype /Caret >>", nullptr},
        {"<< /Subtype /Widget >>", nullptr},
        {"<< /Subtype /FileAttachment >>", nullptr},
    };
    for (const Case& c : cases) {
        auto drawer = ZELDrawerFactory::drawerForAnnot(annot(c.dict));
        // The early continue keeps the null drawer from being dereferenced below.
        if (!c.drawer) {
            EXPECT_FALSE(drawer) << c.dict;
            continue;
        }
        ASSERT_TRUE(drawer) << c.dict;
        // Compares the characters of the two C strings, not their addresses.
        EXPECT_STREQ(drawer->className(), c.drawer) << c.dict;
    }
    // A null annotation is accepted and gives no drawer.
    EXPECT_FALSE(ZELDrawerFactory::drawerForAnnot(nullptr));
}
