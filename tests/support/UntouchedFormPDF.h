#pragma once
// A one-page form written as other programs write theirs: button widgets whose normal
// appearances hold only their on state (the Off look is in /D alone), PDFDocEncoded accents in
// /TU, /V and a push button's /MK /CA, a signed signature field that is not read-only, and a list
// box with /I. Objects:
//   5 radio group "choix" (/V /Off, kids 6 "Oui" and 7 "Non", both Off); 8 check box "case" (on,
//   a field that is its widget, /N without Off); 9 text "nom" (/TU, /V accented); 10 its ASCII twin
//   "name"; 11 push button "reset" (/MK /CA accented, grey background and border, blue /DA); 12
//   signature "sig" (/V 21); 13 list box "liste" (/V (b) /I [1], /DV (a)); 14 Helvetica;
//   15 on look (a black square), 16 Off look (nothing), 17 down look (grey); 18, 19, 20, 22, 23
//   the other widgets' looks; 21 the signature dictionary.
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "support/PDFObjects.h"

namespace untouchedform {

inline const graphics::Rect kOui{72, 700, 20, 20}, kNon{122, 700, 20, 20}, kCase{172, 700, 20, 20},
    kNom{72, 640, 200, 24}, kName{300, 640, 200, 24}, kReset{72, 580, 120, 30}, kSig{300, 560, 200, 50},
    kListe{72, 440, 120, 60};

inline std::string rectOf(graphics::Rect r) {
    const auto n = [](float v) { return std::to_string(int(v)); };
    return "[" + n(r.minX()) + " " + n(r.minY()) + " " + n(r.maxX()) + " " + n(r.maxY()) + "]";
}

// `withPushLook`: the push button has its own appearance; without it readers and the flattened
// export draw one of their own.
inline std::string pdf(bool withPushLook = true) {
    const auto form = [](float w, float h, const std::string& content) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(int(w)) + " " +
                                      std::to_string(int(h)) + "] /Resources << /Font << /Helv 14 0 R >> >>",
                                  content);
    };
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /P 4 0 R ";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R] /SigFlags 3 "
        "/DR << /Font << /Helv 14 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R] >>",
        "<< /FT /Btn /Ff 49152 /T (choix) /V /Off /Kids [6 0 R 7 0 R] >>",
        "<< " + widget + "/Parent 5 0 R /Rect " + rectOf(kOui) +
            " /AS /Off /AP << /N << /Oui 15 0 R >> /D << /Off 16 0 R /Oui 17 0 R >> >> >>",
        "<< " + widget + "/Parent 5 0 R /Rect " + rectOf(kNon) +
            " /AS /Off /AP << /N << /Non 15 0 R >> /D << /Off 16 0 R /Non 17 0 R >> >> >>",
        "<< " + widget + "/FT /Btn /T (case) /V /Oui /AS /Oui /Rect " + rectOf(kCase) +
            " /AP << /N << /Oui 15 0 R >> /D << /Off 16 0 R /Oui 17 0 R >> >> >>",
        "<< " + widget + "/FT /Tx /T (nom) /TU (Pr\\351nom) /V (Ren\\351e) /DA (/Helv 12 Tf 0 g) /Rect " +
            rectOf(kNom) + " /MK << /BC [0 0 1] >> /AP << /N 18 0 R >> >>",
        "<< " + widget + "/FT /Tx /T (name) /TU (First name) /V (Renee) /DA (/Helv 12 Tf 0 g) /Rect " +
            rectOf(kName) + " /MK << /BC [0 0 1] >> /AP << /N 19 0 R >> >>",
        "<< " + widget + "/FT /Btn /Ff 65536 /T (reset) /DA (/Helv 12 Tf 0 0 1 rg) /Rect " + rectOf(kReset) +
            " /MK << /CA (R\\351initialiser) /BG [0.8 0.8 0.8] /BC [0.8 0.8 0.8] >> /A << /S /ResetForm >>" +
            (withPushLook ? " /AP << /N 20 0 R >>" : "") + " >>",
        "<< " + widget + "/FT /Sig /T (sig) /V 21 0 R /Rect " + rectOf(kSig) + " /AP << /N 23 0 R >> >>",
        "<< " + widget + "/FT /Ch /T (liste) /Opt [(a) (b) (c)] /V (b) /I [1] /DV (a) /DA (/Helv 10 Tf 0 g) /Rect " +
            rectOf(kListe) + " /AP << /N 22 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        form(20, 20, "0 g 4 4 12 12 re f"),
        form(20, 20, ""),
        form(20, 20, "0.5 g 0 0 20 20 re f"),
        form(200, 24, "0 0 1 RG 0.5 0.5 199 23 re S BT /Helv 12 Tf 0 g 2 7 Td (Ren\\351e) Tj ET"),
        form(200, 24, "0 0 1 RG 0.5 0.5 199 23 re S BT /Helv 12 Tf 0 g 2 7 Td (Renee) Tj ET"),
        form(120, 30, "0.8 g 0 0 120 30 re f BT /Helv 12 Tf 0 0 1 rg 20 10 Td (R\\351initialiser) Tj ET"),
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] "
        "/Contents <3082000a0102030405060708> /M (D:20240101000000Z) >>",
        form(120, 60, "BT /Helv 10 Tf 0 g 2 48 Td (a) Tj 0 -12 Td (b) Tj 0 -12 Td (c) Tj ET"),
        form(200, 50, "0 0 1 RG 1 1 198 48 re S"),
    });
}

// A form as XFA generators write it, with an outline: objects 1 catalog (/Outlines 6), 3 AcroForm
// (/XFA datasets 9), 4 page, 5 "form1" (a field that only groups, /V ()), 6 and 7 the outline
// and its item, 8 the text field "name" (/V and /DV "x", no appearance), 9 the datasets, 10
// Helvetica, 11 the text field "total" (no value, no appearance, a format script that shows text
// for a value).
inline const graphics::Rect kNameWithout{72, 640, 200, 24};
inline std::string withOutlineAndDatasets() {
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Outlines 6 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 11 0 R] /XFA [(datasets) 9 0 R] /DR << /Font << /Helv 10 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 11 0 R] >>",
        "<< /T (form1) /V () /Kids [8 0 R] >>",
        "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
        "<< /Title (Start) /Parent 6 0 R /Dest [4 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Widget /F 4 /P 4 0 R /Parent 5 0 R /FT /Tx /T (name) /V (x) /DV (x) /DA (/Helv 12 Tf 0 g) /Rect " +
            rectOf(kNameWithout) + " >>",
        pdfobjects::stream("", "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
                               "<name>x</name></form1></xfa:data></xfa:datasets>"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Annot /Subtype /Widget /F 4 /P 4 0 R /FT /Tx /T (total) /DA (/Helv 12 Tf 0 g) /Rect [72 560 272 584] "
        "/AA << /F << /S /JavaScript /JS (event.value = 'formatted ' + event.value;) >> >> >>",
    });
}

}  // namespace untouchedform
