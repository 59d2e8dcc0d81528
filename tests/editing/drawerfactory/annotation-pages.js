// Writes pages rotated 0, 90, 180 and 270 degrees holding one of each annotation kind the drawers
// paint, made by mutool's own annotation code: <out>/full.pdf with appearance streams,
// <out>/noap.pdf without them and <out>/plain.pdf without annotations.
//   mutool run annotation-pages.js <out>
var out = scriptArgs[0];
var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var resources = doc.addObject({Font: {F1: font}});
var text = "BT /F1 14 Tf 40 520 Td (Highlight this text) Tj 0 -30 Td (Underline this text) Tj " +
           "0 -30 Td (Strike out this text) Tj 0 -30 Td (Squiggle this text) Tj ET";

// mutool's setters take coordinates with y down from the page's top; these take page space.
var H = 560;
function P(x, y) { return [x, H - y]; }
function R(x0, y0, x1, y1) { return [x0, H - y1, x1, H - y0]; }
function Q(q) { return [q[0], H - q[1], q[2], H - q[3], q[4], H - q[5], q[6], H - q[7]]; }

function nums(list) {
  var a = doc.newArray();
  for (var i = 0; i < list.length; ++i) a.push(list[i]);
  return a;
}
function names(list) {
  var a = doc.newArray();
  for (var i = 0; i < list.length; ++i) a.push(doc.newName(list[i]));
  return a;
}
function border(o, w, style, dash) {
  var bs = doc.newDictionary();
  bs.put("W", w);
  if (style) bs.put("S", doc.newName(style));
  if (dash) bs.put("D", nums(dash));
  o.put("BS", bs);
}

var endings = ["Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "None", "Butt", "ROpenArrow",
               "RClosedArrow", "Slash"];

function fill(page) {
  var a, o, i;
  var quads = [[38, 535, 178, 535, 38, 515, 178, 515], [38, 505, 178, 505, 38, 485, 178, 485],
               [38, 475, 172, 475, 38, 455, 172, 455], [38, 445, 168, 445, 38, 425, 168, 425]];
  var markups = [["Highlight", [1, 1, 0]], ["Underline", [0, 0, 1]], ["StrikeOut", [1, 0, 0]], ["Squiggly", [0, 0.6, 0]]];
  for (i = 0; i < 4; ++i) {
    a = page.createAnnotation(markups[i][0]);
    a.setColor(markups[i][1]);
    a.setQuadPoints([Q(quads[i])]);
    a.update();
  }

  a = page.createAnnotation("Ink");
  a.setColor([0, 0, 1]);
  // Sampled densely, as pens write: smoothing changes the line by less than its width.
  var wave = [];
  for (i = 0; i <= 70; ++i) wave.push(P(230 + 2 * i, 480 + 40 * Math.sin(i / 70 * 2 * Math.PI * 1.5)));
  a.setInkList([wave, [P(240, 420), P(370, 430)]]);
  border(a.getObject(), 3);
  a.update();

  for (i = 0; i < endings.length; ++i) {
    a = page.createAnnotation("Line");
    var y = 404 - 34 * i;
    a.setLine(P(50, y), P(170, y - 6));
    a.setColor([0, 0, 0]);
    a.setInteriorColor([1, 0, 0]);
    a.setLineEndingStyles(endings[i], endings[i]);
    border(a.getObject(), 2);
    a.update();
  }

  a = page.createAnnotation("Square");
  a.setRect(R(220, 330, 300, 400));
  a.setColor([0.8, 0, 0]);
  a.setInteriorColor([0, 0.6, 0]);
  border(a.getObject(), 2, "D", [6, 3]);
  a.update();

  a = page.createAnnotation("Square");
  a.setRect(R(310, 330, 390, 400));
  a.setColor([0, 0, 0.8]);
  border(a.getObject(), 2);
  o = a.getObject();
  var be = doc.newDictionary();
  be.put("S", doc.newName("C"));
  be.put("I", 1);
  o.put("BE", be);
  a.update();

  a = page.createAnnotation("Circle");
  a.setRect(R(220, 240, 300, 310));
  a.setColor([0, 0, 0.8]);
  a.setInteriorColor([1, 0.8, 0]);
  a.setOpacity(0.5);
  border(a.getObject(), 3);
  a.update();

  a = page.createAnnotation("Polygon");
  a.setColor([0.8, 0, 0]);
  a.setInteriorColor([0.6, 0.8, 1]);
  a.setVertices([P(310, 240), P(390, 250), P(370, 310), P(320, 300)]);
  border(a.getObject(), 2);
  a.update();

  a = page.createAnnotation("PolyLine");
  a.setColor([0, 0.5, 0]);
  a.setVertices([P(210, 120), P(250, 92), P(290, 120), P(330, 92)]);
  a.setLineEndingStyles("OpenArrow", "ClosedArrow");
  border(a.getObject(), 2);
  a.update();

  a = page.createAnnotation("Stamp");
  a.setRect(R(200, 130, 380, 190));
  a.getObject().put("Name", doc.newName("Approved"));
  a.update();

  a = page.createAnnotation("Text");
  a.setRect(R(320, 40, 340, 60));
  a.setColor([1, 1, 0]);
  a.update();

  a = page.createAnnotation("Sound");
  a.setRect(R(360, 40, 380, 60));
  var sound = doc.newDictionary();
  sound.put("Type", doc.newName("Sound"));
  sound.put("R", 8000);
  a.getObject().put("Sound", doc.addStream("\u0000\u0000\u0000\u0000", sound));
  a.update();

  a = page.createAnnotation("Link");
  o = a.getObject();
  o.put("Rect", nums([200, 30, 300, 80]));
  o.put("Border", nums([0, 0, 2]));
  o.put("C", nums([0, 0, 1]));
}

var rotations = [0, 90, 180, 270];
for (var r = 0; r < rotations.length; ++r) {
  doc.insertPage(-1, doc.addPage([0, 0, 400, 560], 0, resources, text));
  fill(doc.loadPage(r));
  doc.findPage(r).put("Rotate", rotations[r]);
}
doc.save(out + "/full.pdf");
for (r = 0; r < rotations.length; ++r) {
  var annots = doc.findPage(r).get("Annots");
  for (var i = 0; i < annots.length; ++i) annots.get(i).delete("AP");
}
doc.save(out + "/noap.pdf");
for (r = 0; r < rotations.length; ++r) doc.findPage(r).delete("Annots");
doc.save(out + "/plain.pdf");
