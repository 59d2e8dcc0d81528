// A field as scripts see it: its full name, its value read and written through the ID the
// engine gives each wrapper, and its text colour.
function Field(name) {
  this.name = name;
}

// Colour arrays: ["T"], ["G", g], ["RGB", r, g, b], ["CMYK", c, m, y, k].
var color = {
  transparent: ["T"], black: ["G", 0], white: ["G", 1], red: ["RGB", 1, 0, 0], green: ["RGB", 0, 1, 0],
  blue: ["RGB", 0, 0, 1], cyan: ["CMYK", 1, 0, 0, 0], magenta: ["CMYK", 0, 1, 0, 0], yellow: ["CMYK", 0, 0, 1, 0],
  dkGray: ["G", 0.25], gray: ["G", 0.5], ltGray: ["G", 0.75],
  equal: function (a, b) {
    if (!a || !b || a.length !== b.length || a[0] !== b[0]) return false;
    for (var i = 1; i < a.length; ++i) if (Number(a[i]) !== Number(b[i])) return false;
    return true;
  },
  // The default appearance's colour operator of a colour array, and back.
  __operator: function (c) {
    if (!c || typeof c.length !== "number") return "";
    var n = function (i) { var v = Number(c[i]); return isFinite(v) ? String(Math.max(0, Math.min(1, v))) : "0"; };
    if (c[0] === "G" && c.length >= 2) return n(1) + " g";
    if (c[0] === "RGB" && c.length >= 4) return n(1) + " " + n(2) + " " + n(3) + " rg";
    if (c[0] === "CMYK" && c.length >= 5) return n(1) + " " + n(2) + " " + n(3) + " " + n(4) + " k";
    return "";
  },
  __fromOperator: function (text) {
    var parts = String(text || "").split(/\s+/).filter(function (p) { return p !== ""; });
    var op = parts.pop(), values = parts.map(Number);
    if (op === "g" && values.length === 1) return ["G"].concat(values);
    if (op === "rg" && values.length === 3) return ["RGB"].concat(values);
    if (op === "k" && values.length === 4) return ["CMYK"].concat(values);
    return ["G", 0];
  }
};

Field.prototype = {
  constructor: Field,
  get value() { return fieldFuncCall("getValue", this.ID); },
  set value(v) { fieldFuncCall("setValue", this.ID, v === undefined || v === null ? "" : String(v)); },
  get valueAsString() {
    var v = fieldFuncCall("getValue", this.ID);
    return v === undefined || v === null ? "" : String(v);
  },
  getArray: function () { return fieldFuncCall("getArray", this.ID); },
  // Written into the default appearance (/DA) of every widget; "T" (transparent) leaves it.
  get textColor() { return color.__fromOperator(fieldFuncCall("getTextColor", this.ID)); },
  set textColor(c) {
    var op = color.__operator(c);
    if (op) fieldFuncCall("setTextColor", this.ID, op);
  }
};
